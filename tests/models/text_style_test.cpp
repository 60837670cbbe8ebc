#include "models/text_style.hpp"

#include <gtest/gtest.h>

#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::read_json;
using testing::to_json;

TEST(TextCaseApply, FullUnicodeMappings) {
  struct Case {
    TextCase text_case;
    const char* input;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {TextCase::Title, "hello wORLD", "Hello World", "first letter of each word up, the rest down"},
      {TextCase::Title, "", "", "empty stays empty"},
      {TextCase::Title, "don't stop-me now\tÉCOLE", "Don't Stop-me Now\tÉcole", "punctuation is inside words"},
      {TextCase::Title, "ßa\u2028ﬁx", "SSa\u2028FIx", "per-character full mapping; a line separator starts a word"},
      {TextCase::Upper, "straße", "STRASSE", "sharp s becomes two letters"},
      {TextCase::Lower, "ΟΔΟΣ ΟΔΟΣ", "οδος οδος", "final sigma at the end of a word"},
      {TextCase::Title, "ΟΔΟΣ", "Οδοσ", "title case maps one character at a time: no final form"},
      {TextCase::Normal, "MiXeD", "MiXeD", "unchanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.text_case, c.input), c.expected) << c.why;
}

TEST(TextStyleJson, EmptyObjectIsTheDefaultStyle) {
  auto style = read_json("{}", TextStyle::from_json);
  ASSERT_TRUE(style);
  EXPECT_EQ(*style, TextStyle{});
  EXPECT_EQ(style->size, 90.0f);
  EXPECT_EQ(style->line_spacing, 1.2f);
  EXPECT_EQ(style->fill, (Rgba{255, 255, 255, 255}));

  const std::string text = to_json(TextStyle{});
  EXPECT_EQ(text,
            "{\n  \"font\": \"\",\n  \"size\": 90.0,\n  \"bold\": false,\n  \"italic\": false,\n"
            "  \"underline\": false,\n  \"case\": \"Normal\",\n  \"fill\": [\n    255,\n    255,\n    255,\n"
            "    255\n  ],\n  \"letter_spacing\": 0.0,\n  \"line_spacing\": 1.2,\n  \"align_h\": \"Center\",\n"
            "  \"align_v\": \"Middle\",\n  \"wrap\": true,\n  \"stroke\": null,\n  \"background\": null,\n"
            "  \"shadow\": null\n}");
  EXPECT_EQ(*read_json(text, TextStyle::from_json), TextStyle{});
}

TEST(TextStyleJson, KeyKindsAndOptionalRecords) {
  struct Case {
    const char* input;
    const char* expected_error;
  };
  const Case cases[] = {
      {R"({"size": null})", "invalid type: null, expected f32"},
      {R"({"stroke": null, "effect_preset": null, "Size": "x"})", "<no error>"},
      {R"({"case": "upper"})", "unknown variant `upper`, expected one of `Normal`, `Upper`, `Lower`, `Title`"},
      {R"({"case": {"Upper": null}})", "<no error>"},
      {R"({"align_h": {"Center": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"align_v": {}})", "invalid value: map, expected map with a single key"},
      {R"({"fill": [1, 2, 3]})", "invalid length 3, expected an array of length 4"},
      {R"({"fill": [1, 2, 3, 256]})", "invalid value: integer `256`, expected u8"},
      {R"({"stroke": {"rgba": [0, 0, 0, 255]}})", "missing field `width`"},
      {R"({"shadow": [[0, 0, 0, 255], 1]})", "invalid length 2, expected struct TextShadow with 3 elements"},
      {R"({"background": [[0, 0, 0, 255], 1, 2]})", "invalid length 3, expected fewer elements in array"},
      {R"({"effect_preset": 4})", "invalid type: integer `4`, expected a string"},
      {R"("bold")", "invalid type: string \"bold\", expected struct TextStyle"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(read_json(c.input, TextStyle::from_json)), c.expected_error) << c.input;

  auto stroke = read_json(R"([[1, 2, 3, 4], 2])", TextStroke::from_json);
  ASSERT_TRUE(stroke);
  EXPECT_EQ(*stroke, (TextStroke{{1, 2, 3, 4}, 2.0f}));
  auto upper = read_json(R"({"case": "Upper"})", TextStyle::from_json);
  EXPECT_EQ(upper->text_case, TextCase::Upper);
}

TEST(TextStyleJson, ArrayFormByPosition) {
  auto two = read_json(R"(["Serif", 40])", TextStyle::from_json);
  ASSERT_TRUE(two);
  TextStyle expected;
  expected.font = "Serif";
  expected.size = 40.0f;
  EXPECT_EQ(*two, expected);

  auto full = read_json(R"(["Sans", 12, true, true, true, "Title", [1, 2, 3, 4], 1.5, 2, "Right", "Bottom", false,
                             [[9, 9, 9, 9], 3], [[8, 8, 8, 8], 4], [[7, 7, 7, 7], 5, 6], "neon"])",
                        TextStyle::from_json);
  ASSERT_TRUE(full) << error_text(full);
  EXPECT_EQ(full->align_v, TextAlignV::Bottom);
  EXPECT_EQ(full->shadow, (TextShadow{{7, 7, 7, 7}, 5, 6}));
  EXPECT_EQ(full->effect_preset, "neon");

  EXPECT_EQ(error_text(read_json(R"(["", 1, false, false, false, "Normal", [0, 0, 0, 0], 0, 0, "Left", "Top",
                                     true, null, null, null, null, 17])",
                                 TextStyle::from_json)),
            "invalid length 17, expected fewer elements in array");
}

}  // namespace
}  // namespace morvane::models
