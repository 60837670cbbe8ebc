#include "core/white_space.hpp"

#include "core/utf8.hpp"

namespace morvane {

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar scalar = decode_utf8(text, i);
    if (!is_white_space(scalar.value)) {
      if (begin == text.size()) begin = i;
      end = i + scalar.length;
    }
    i += scalar.length;
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) noexcept { return trim_white_space(text).empty(); }

}  // namespace morvane
