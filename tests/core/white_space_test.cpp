#include "core/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view expected;
    const char* why;
  } cases[] = {
      {"\u3000\u2028 ramp_up\u00A0\n", "ramp_up", "ideographic, line separator, no-break space"},
      {"\u200Bnone", "\u200Bnone", "a zero-width space is not white space"},
      {"\uFEFFx", "\uFEFFx", "nor is the byte-order mark"},
      {"  ", "", "white space only"},
      {"", "", "empty"},
      {"\t a  b \v", "a  b", "inner white space stays"},
      {"\xC2\x85x\xE2\x80\x8A", "x", "U+0085 and U+200A are white space"},
      {"\xC0\xA0x", "\xC0\xA0x", "an overlong space is ill-formed, not white space"},
      {" x\xE2\x80", "x\xE2\x80", "a cut-short tail is kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.expected) << c.why;
}

TEST(WhiteSpace, BlankMeansNothingButWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\u3000\u00A0"));
  EXPECT_FALSE(is_blank(" . "));
  EXPECT_FALSE(is_blank("\xFF"));
  EXPECT_FALSE(is_blank("\u200B"));
}

}  // namespace
}  // namespace morvane
