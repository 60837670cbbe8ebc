#include "desktop/cache_registry/messages.hpp"

#include <cstddef>

namespace morvane::cache_registry {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead`; 1 for a stray byte.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8) length = 4;
  else if (lead >= 0xE0) length = lead < 0xF0 ? 3 : 1;
  else if (lead >= 0xC0) length = 2;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace

std::string truncate_chars_240(std::string_view text) {
  constexpr std::size_t limit = 240;
  std::size_t at = 0;
  std::size_t chars = 0;
  while (at < text.size() && chars < limit) {
    at += sequence_length(text, at);
    ++chars;
  }
  if (at >= text.size()) return std::string(text);
  std::string cut(text.substr(0, at));
  cut += "…";
  return cut;
}

std::string error_with_detail(std::string_view message, std::string_view detail) {
  std::string text(message);
  text += ": ";
  text += truncate_chars_240(detail);
  return text;
}

}  // namespace morvane::cache_registry
