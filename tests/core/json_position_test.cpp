#include "core/json_position.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvane::json {
namespace {

// The text of the error nlohmann's own parser throws for `text`.
std::string thrown_text(std::string_view text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    return parsed.dump();
  } catch (const nlohmann::json::exception& error) {
    return parse_error_text(error);
  }
}

TEST(JsonParseErrorText, KeepsWhatWentWrongWithoutNlohmannsPrefixOrPosition) {
  struct Case {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"[1,]", "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"nulL", "syntax error while parsing value - invalid literal; last read: 'nulL'"},
      {"[1]x", "syntax error while parsing value - invalid literal; last read: '1]x'; expected end of input"},
      {"1e400", "number out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown_text(c.text), c.expected) << c.text;
}

TEST(JsonParseErrorText, LeavesATextWithoutTheUsualPrefixWhole) {
  const auto error = nlohmann::json::type_error::create(302, "type must be string, but is null", nullptr);
  EXPECT_EQ(parse_error_text(error), "type must be string, but is null");
}

TEST(JsonTextPosition, CountsLinesAndBytesBeforeTheConsumedByte) {
  EXPECT_EQ(text_position("", 0), "line 1 column 0");
  EXPECT_EQ(text_position("abc", 2), "line 1 column 2");
  EXPECT_EQ(text_position("a\nbc", 3), "line 2 column 1");
  EXPECT_EQ(text_position("a\n", 2), "line 2 column 0");
}

}  // namespace
}  // namespace morvane::json
