#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace morvane {

bool is_valid_utf8(std::string_view text) noexcept {
  // Eight ASCII bytes at a time: most text we check is mostly ASCII.
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & high_bits) == 0) {
        i += 8;
        continue;
      }
    }
    const Utf8Scalar scalar = decode_utf8(text, i);
    if (!scalar.valid) return false;
    i += scalar.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar scalar = decode_utf8(text, i);
    if (scalar.valid)
      out.append(text.substr(i, scalar.length));
    else
      append_utf8(out, kReplacementCharacter);
    i += scalar.length;
  }
  return out;
}

std::size_t count_chars(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) i += decode_utf8(text, i).length;
  return count;
}

std::size_t utf16_length(std::string_view text) noexcept {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar scalar = decode_utf8(text, i);
    units += scalar.value > 0xFFFF ? 2 : 1;
    i += scalar.length;
  }
  return units;
}

}  // namespace morvane
