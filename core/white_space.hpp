#pragma once
// Unicode white space (the characters with the White_Space property) in
// UTF-8 text. An ill-formed stretch is never white space.
//
// Pure functions; any thread.

#include <string_view>

namespace morvane {

constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

// Whether `text` is empty or white space only.
bool is_blank(std::string_view text) noexcept;

}  // namespace morvane
