#pragma once
// Walking user text one Unicode scalar value at a time, for the diagram
// texts: a byte that does not start a well-formed UTF-8 sequence reads as
// U+FFFD and is skipped on its own, so a broken name still draws (as '?')
// and the walk always advances.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane::desktop {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The scalar starting at `pos`, which is moved past it; `pos` must be below
// text.size().
inline char32_t next_scalar_lossy(std::string_view text, std::size_t& pos) noexcept {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  if ((lead >> 5) == 0x6) {
    len = 2;
    cp = lead & 0x1f;
  } else if ((lead >> 4) == 0xe) {
    len = 3;
    cp = lead & 0x0f;
  } else if ((lead >> 3) == 0x1e) {
    len = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return kReplacementCharacter;
  }
  if (text.size() - pos < len) {
    ++pos;
    return kReplacementCharacter;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto next = static_cast<unsigned char>(text[pos + k]);
    if ((next >> 6) != 0x2) {
      ++pos;
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (next & 0x3f);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
      (cp >= 0xd800 && cp <= 0xdfff)) {
    ++pos;
    return kReplacementCharacter;
  }
  pos += len;
  return cp;
}

}  // namespace morvane::desktop
