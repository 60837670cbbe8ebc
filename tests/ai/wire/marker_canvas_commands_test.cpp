#include <gtest/gtest.h>

#include "tests/ai/wire/wire_test_support.hpp"

namespace morvane::ai::wire {
namespace {

using namespace wire_testing;

class MarkerCanvasLines : public ::testing::TestWithParam<Case> {};

TEST_P(MarkerCanvasLines, GiveTheExactLine) {
  const Case& c = GetParam();
  EXPECT_EQ(outcome(c.tool, c.arguments), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MarkerCanvasLines,
    ::testing::Values(
        Case{"set_marker", R"({"marker":1,"color":"Teal"})",
             "invalid arguments for set_marker: unknown variant `Teal`, expected one of `teal`, `blue`, `purple`, "
             "`pink`, `red`, `orange`, `yellow`, `green`",
             "colours match case-sensitively"},
        Case{"set_marker", R"({"marker":1,"color":{}})",
             "invalid arguments for set_marker: invalid value: map, expected map with a single key", "empty map"},
        Case{"set_marker", R"({"marker":1,"color":{"teal":1}})",
             "invalid arguments for set_marker: invalid type: integer `1`, expected unit", "data on a unit value"},
        Case{"set_marker", R"({"marker":1,"color":[]})",
             "invalid arguments for set_marker: invalid type: sequence, expected string or map", "enum kind"},
        Case{"set_canvas", R"({"background":[18,18,18,255]})",
             "invalid arguments for set_canvas: invalid length 4, expected fewer elements in array", "RGB only"},
        Case{"set_canvas", R"({"background":[0,0,300]})",
             "invalid arguments for set_canvas: invalid value: integer `300`, expected u8", "channel range"},
        Case{"set_canvas", R"({"background":[0,0]})",
             "invalid arguments for set_canvas: invalid length 2, expected an array of length 3", "short colour"},
        Case{"set_canvas", R"({"aspect":"16:10"})",
             "invalid arguments for set_canvas: unknown variant `16:10`, expected one of `auto`, `16:9`, `9:16`, "
             "`1:1`, `4:5`, `21:9`",
             "unknown preset"},
        Case{"set_canvas", R"({"aspect":"AUTO"})",
             "invalid arguments for set_canvas: unknown variant `AUTO`, expected one of `auto`, `16:9`, `9:16`, "
             "`1:1`, `4:5`, `21:9`",
             "case matters"},
        Case{"set_canvas", "[null,null,null]",
             "invalid arguments for set_canvas: invalid length 3, expected fewer elements in array", "long"},
        Case{"add_marker", R"({"at":null})", "invalid arguments for add_marker: invalid type: null, expected f64",
             "required member given null"},
        Case{"add_marker", "[]", "invalid arguments for add_marker: invalid length 0, expected struct AddMarker with 3 elements",
             "at is required"},
        Case{"add_marker", R"({"at":1,"color":"Teal"})",
             "invalid arguments for add_marker: unknown variant `Teal`, expected one of `teal`, `blue`, `purple`, "
             "`pink`, `red`, `orange`, `yellow`, `green`",
             "case matters"},
        Case{"remove_marker", R"({"marker":7.0})",
             "invalid arguments for remove_marker: invalid type: floating point `7.0`, expected u64", "float id"},
        Case{"remove_marker", "[]",
             "invalid arguments for remove_marker: invalid length 0, expected struct RemoveMarker with 1 element",
             "singular element text"},
        Case{"set_marker", "[]", "invalid arguments for set_marker: invalid length 0, expected struct SetMarker with 4 elements",
             "marker is required"},
        Case{"set_marker", R"({"name":5,"at":"x"})", "invalid arguments for set_marker: invalid type: string \"x\", expected f64",
             "at is visited first"}));

TEST(MarkerCanvasCommands, ReadAbsenceAndValues) {
  EXPECT_EQ(parsed<AddMarker>("add_marker", R"({"at":12})"), (AddMarker{12.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<AddMarker>("add_marker", R"({"at":-1,"name":null,"color":"teal"})"),
            (AddMarker{-1.0, std::nullopt, WireMarkerColor::Teal}));
  EXPECT_EQ(parsed<AddMarker>("add_marker", R"([3,"Drop"])"), (AddMarker{3.0, "Drop", std::nullopt}));
  EXPECT_EQ(parsed<RemoveMarker>("remove_marker", "[7]"), (RemoveMarker{7}));
  EXPECT_EQ(parsed<SetMarker>("set_marker", R"({"marker":1})"), (SetMarker{1, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetMarker>("set_marker", R"({"marker":1,"name":"","color":{"red":null}})"),
            (SetMarker{1, std::nullopt, "", WireMarkerColor::Red}));
  EXPECT_EQ(parsed<SetCanvas>("set_canvas", "{}"), (SetCanvas{std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetCanvas>("set_canvas", "[]"), (SetCanvas{std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetCanvas>("set_canvas", R"({"aspect":null,"background":null})"), (SetCanvas{std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetCanvas>("set_canvas", R"(["9:16",[18,18,18]])"),
            (SetCanvas{WireCanvasAspect::Vertical9x16, Rgb{18, 18, 18}}));
}

}  // namespace
}  // namespace morvane::ai::wire
