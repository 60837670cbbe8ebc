#include "desktop/cache_registry/messages.hpp"

#include "core/text_cut.hpp"

namespace morvane::cache_registry {

std::string error_with_detail(std::string_view message, std::string_view detail) {
  std::string text(message);
  text += ": ";
  text += truncate_chars(detail, message_chars);
  return text;
}

}  // namespace morvane::cache_registry
