#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace morvane {
namespace {

// One step of a walk: the scalar read, its length and whether it was well formed.
struct Step {
  char32_t value;
  std::size_t length;
  bool valid;
  friend bool operator==(const Step&, const Step&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Step& s) {
    return out << "{U+" << std::hex << static_cast<std::uint32_t>(s.value) << std::dec << ", " << s.length << ", "
               << s.valid << "}";
  }
};

std::vector<Step> walk(std::string_view text) {
  std::vector<Step> steps;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Scalar s = decode_utf8(text, at);
    steps.push_back({s.value, s.length, s.valid});
    at += s.length;
  }
  return steps;
}

constexpr char32_t R = kReplacementCharacter;

TEST(Utf8Decode, ReadsScalarsAndTellsIllFormedStretchesApart) {
  struct Case {
    std::string text;
    std::vector<Step> steps;
    const char* why;
  } cases[] = {
      {"a", {{U'a', 1, true}}, "ASCII"},
      {std::string(1, '\0'), {{0, 1, true}}, "NUL is a character"},
      {"\xC2\x80", {{0x80, 2, true}}, "smallest two-byte form"},
      {"\xDF\xBF", {{0x7FF, 2, true}}, "largest two-byte form"},
      {"\xE0\xA0\x80", {{0x800, 3, true}}, "smallest three-byte form"},
      {"\xED\x9F\xBF", {{0xD7FF, 3, true}}, "just below the surrogates"},
      {"\xEE\x80\x80", {{0xE000, 3, true}}, "just above the surrogates"},
      {"\xEF\xBF\xBD", {{0xFFFD, 3, true}}, "a real U+FFFD is well formed"},
      {"\xF0\x90\x80\x80", {{0x10000, 4, true}}, "smallest four-byte form"},
      {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}, "the last code point"},
      {"\xC0\xAF", {{R, 1, false}, {R, 1, false}}, "overlong '/': C0 never starts a sequence"},
      {"\xC1\xBF", {{R, 1, false}, {R, 1, false}}, "overlong: C1 never starts a sequence"},
      {"\xE0\x80\xAF", {{R, 1, false}, {R, 1, false}, {R, 1, false}}, "overlong three-byte form"},
      {"\xF0\x8F\xBF\xBF", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}, "overlong four-byte form"},
      {"\xED\xA0\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}}, "a surrogate (U+D800)"},
      {"\xED\xBF\xBF", {{R, 1, false}, {R, 1, false}, {R, 1, false}}, "a surrogate (U+DFFF)"},
      {"\xF4\x90\x80\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}, "above U+10FFFF"},
      {"\xF5\x80", {{R, 1, false}, {R, 1, false}}, "F5 never starts a sequence"},
      {"\xFF", {{R, 1, false}}, "FF never appears"},
      {"\x80", {{R, 1, false}}, "a stray continuation byte"},
      {"\xE2\x82", {{R, 2, false}}, "cut short at the end: one stretch"},
      {"\xE2\x82x", {{R, 2, false}, {U'x', 1, true}}, "cut short before ASCII: one stretch, then the ASCII"},
      {"\xF0\x9F\x98", {{R, 3, false}}, "a four-byte form missing its last byte"},
      {"\xC3(", {{R, 1, false}, {U'(', 1, true}}, "the lead byte alone; the next byte is read again"},
      {"a\xE2\x82\xAC" "b", {{U'a', 1, true}, {0x20AC, 3, true}, {U'b', 1, true}}, "mixed text"},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.text), c.steps) << c.why;
}

TEST(Utf8Decode, NextCharWalksTheSameSteps) {
  const std::string text = "a\xE2\x82\xAC\xE2\x82" "b\xFF";
  std::vector<char32_t> seen;
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < text.size();) {
    seen.push_back(next_char(text, pos));
    ends.push_back(pos);
  }
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', 0x20AC, R, U'b', R}));
  EXPECT_EQ(ends, (std::vector<std::size_t>{1, 4, 6, 7, 8}));
}

TEST(Utf8Validate, AcceptsExactlyTheWellFormedTexts) {
  const std::string ascii = "0123456789abcdefghij";  // longer than two fast-path words
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {ascii, true},
      {ascii + "\xc3\xa9" + ascii, true},
      {ascii + "\xc3", false},
      {ascii + "\xa9" + ascii, false},
      {ascii + "\xed\xa0\x80", false},
      {ascii + "\xf4\x90\x80\x80", false},
      {ascii + "\xc0\xaf", false},
      {"\xf0\x9f\x98\x80" + ascii, true},
      {ascii.substr(0, 7) + "\xff", false},
      {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6", true},
      {"", true},
      {"plain ASCII longer than eight bytes", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"0123456789abcdef\xC3\xA9", true},          // after the eight-byte fast path
      {"0123456789abcdef\xC0\xAF", false},         // overlong after the fast path
      {"01234567\xED\xA0\x80" "89abcdef", false},  // a surrogate between two fast words
      {"\xF4\x90\x80\x80", false},
      {"abc\xE2\x82", false},
      {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8Lossy, ReplacesEachIllFormedStretchWithOneReplacementCharacter) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"a\xE2\x82" "b", "a\uFFFD" "b"},                      // one stretch, one replacement
      {"\xC0\xAF", "\uFFFD\uFFFD"},                          // two bytes that start nothing
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},                // a surrogate: three
      {"\xF0\x9F\x98", "\uFFFD"},                            // cut short at the end
      {"\x80\x80x", "\uFFFD\uFFFDx"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                      // a real U+FFFD stays
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.text), c.expected) << c.text;
}

TEST(Utf8Counts, CharactersAndUtf16UnitsAgreeWithTheDecoder) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::size_t utf16;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"h\xC3\xA9llo", 5, 5},
      {"\xF0\x9F\x98\x80", 1, 2},     // above U+FFFF: a surrogate pair
      {"a\xE2\x82", 2, 2},            // the cut-short stretch is one
      {"\xC0\xAF", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_chars(c.text), c.chars) << c.text;
    EXPECT_EQ(utf16_length(c.text), c.utf16) << c.text;
  }
}

TEST(Utf8Append, WritesTheShortestFormOfEveryLength) {
  const char32_t points[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  for (const char32_t cp : points) {
    std::string out;
    append_utf8(out, cp);
    const Utf8Scalar back = decode_utf8(out, 0);
    EXPECT_TRUE(back.valid) << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(static_cast<std::uint32_t>(back.value), static_cast<std::uint32_t>(cp));
    EXPECT_EQ(back.length, out.size());
  }
}

}  // namespace
}  // namespace morvane
