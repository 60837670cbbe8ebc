#pragma once
// UTF-8 text read one Unicode scalar value at a time, validated, repaired and
// written.
//
// `decode_utf8` is the one reader. A well-formed sequence (shortest form, no
// surrogate, nothing above U+10FFFF, nothing cut short) reads as its scalar;
// an ill-formed stretch reads as one U+FFFD covering its maximal subpart: the
// longest run of bytes that could still have begun a well-formed sequence,
// and at least one byte ("\xE2\x82" followed by "x" is one stretch, "\xC0\xAF"
// two). Validation, the lossy conversion, the character cuts and every walk
// over text that may be broken go through it, so they all agree on where
// characters start and how many there are.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct Utf8Scalar {
  char32_t value = kReplacementCharacter;  // U+FFFD for an ill-formed stretch
  std::size_t length = 1;                  // bytes read, at least one
  bool valid = false;                      // false for an ill-formed stretch
};

// The scalar starting at byte `at`, which must be below text.size().
constexpr Utf8Scalar decode_utf8(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  // The second byte's range narrows where the shortest form, the surrogates
  // or the U+10FFFF bound rule out part of the usual 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return {kReplacementCharacter, k, false};
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < low || next > high) return {kReplacementCharacter, k, false};
    value = (value << 6) | (next & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {value, length, true};
}

// The character at `pos` as `decode_utf8` reads it (U+FFFD for an ill-formed
// stretch), moving `pos` past it.
constexpr char32_t next_char(std::string_view text, std::size_t& pos) noexcept {
  const Utf8Scalar scalar = decode_utf8(text, pos);
  pos += scalar.length;
  return scalar.value;
}

bool is_valid_utf8(std::string_view text) noexcept;

// `text` with every ill-formed stretch replaced by one U+FFFD.
std::string utf8_lossy(std::string_view text);

// Characters as `decode_utf8` reads them: an ill-formed stretch counts one.
std::size_t count_chars(std::string_view text) noexcept;

// UTF-16 code units of the text: two for a scalar above U+FFFF, one for
// every other scalar and for every ill-formed stretch.
std::size_t utf16_length(std::string_view text) noexcept;

// Appends the UTF-8 form of `cp`, which the caller has checked is a code
// point (at most U+10FFFF).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace morvane
