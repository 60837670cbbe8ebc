#include "core/text_cut.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TextCut, TruncateCountsCharactersAndMarksOnlyACut) {
  const std::string e160 = repeat("\xC3\xA9", 160);  // two bytes each
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
    const char* why;
  } cases[] = {
      {"", 160, "", "empty stays empty"},
      {"", 0, "", "nothing to cut at 0"},
      {"a", 0, "\u2026", "a limit of 0 keeps only the mark"},
      {e160, 160, e160, "exactly at the limit: unchanged"},
      {e160 + "x", 160, e160 + "\u2026", "one over: cut and marked"},
      {std::string(161, 'a'), 160, std::string(160, 'a') + "\u2026", "ASCII one over"},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9\u2026", "a cut after a two-byte character keeps it whole"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80\u2026", "four-byte characters are never split"},
      {"\xFF\xFEzz", 2, "\xFF\xFE\u2026", "ill-formed bytes count one each and are kept"},
      {"\xE2\x82" "abc", 1, "\xE2\x82\u2026", "a cut-short sequence counts one"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_chars(c.text, c.limit), c.expected) << c.why;
}

TEST(TextCut, FirstCharsKeepsWholeCharactersWithoutAMark) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::string_view expected;
  } cases[] = {
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"ab", 5, "ab"},
      {"ab", 2, "ab"},
      {"ab", 0, ""},
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_chars(c.text, c.count), c.expected) << c.text;
}

TEST(TextCut, WholeCharsWithinNeverEndsInsideACharacter) {
  struct Case {
    std::string_view text;
    std::size_t max_bytes;
    std::string_view expected;
    const char* why;
  } cases[] = {
      {"abc", 3, "abc", "fits exactly"},
      {"abc", 10, "abc", "fits with room"},
      {"abc", 0, "", "no room"},
      {"ab\xC3\xA9", 3, "ab", "the two-byte character straddles the bound"},
      {"ab\xC3\xA9", 4, "ab\xC3\xA9", "the bound falls just after it"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC", "the second euro sign does not fit"},
      {"a\xE2\x82" "bc", 2, "a", "an ill-formed stretch is not split either"},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_chars_within(c.text, c.max_bytes), c.expected) << c.why;
}

}  // namespace
}  // namespace morvane
