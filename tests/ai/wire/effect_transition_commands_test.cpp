#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ai/wire/wire_test_support.hpp"

namespace morvane::ai::wire {
namespace {

using namespace wire_testing;

class EffectTransitionLines : public ::testing::TestWithParam<Case> {};

TEST_P(EffectTransitionLines, GiveTheExactLine) {
  const Case& c = GetParam();
  EXPECT_EQ(outcome(c.tool, c.arguments), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, EffectTransitionLines,
    ::testing::Values(
        Case{"remove_effect", R"({"clip":1,"index":4294967295})", "ok", "largest position"},
        Case{"remove_effect", R"({"clip":1,"index":4294967296})",
             "invalid arguments for remove_effect: invalid value: integer `4294967296`, expected u32", "too large"},
        Case{"remove_effect", R"({"clip":1,"index":-1})",
             "invalid arguments for remove_effect: invalid value: integer `-1`, expected u32", "negative"},
        Case{"remove_effect", R"({"clip":1,"index":1.0})",
             "invalid arguments for remove_effect: invalid type: floating point `1.0`, expected u32", "float"},
        Case{"set_effect_param", "[1,0,\"radius\"]",
             "invalid arguments for set_effect_param: invalid length 3, expected struct SetEffectParam with 4 elements",
             "short array"},
        Case{"add_effect", R"({"clip":1,"effect":""})", "ok", "empty id reads; the catalogue is validation's"},
        Case{"add_effect", R"({"clip":1,"effect":3})",
             "invalid arguments for add_effect: invalid type: integer `3`, expected a string", "id kind"},
        Case{"add_transition", R"({"clip":1})", "invalid arguments for add_transition: missing field `transition`",
             "missing member"},
        Case{"add_transition", "{}", "invalid arguments for add_transition: missing field `clip`", "first missing"},
        Case{"set_transition", R"({"clip":1,"seconds":-2})", "ok", "sign is validation's"},
        Case{"remove_transition", "[1,2]",
             "invalid arguments for remove_transition: invalid length 2, expected fewer elements in array", "long"},
        Case{"remove_transition", "7",
             "invalid arguments for remove_transition: invalid type: integer `7`, expected struct RemoveTransition",
             "not a record"},
        Case{"move_effect", R"({"clip":1,"from_index":2,"to_index":2,"note":"x"})", "ok", "extra member skipped"}));

TEST(EffectTransitionCommands, ReadBothForms) {
  EXPECT_EQ(parsed<SetEffectParam>("set_effect_param", R"([1,0,"radius",2])"),
            (SetEffectParam{1, 0, "radius", 2.0}));
  EXPECT_EQ(parsed<SetEffectParam>("set_effect_param", R"({"clip":1,"index":0,"param":"radius","value":2})"),
            (SetEffectParam{1, 0, "radius", 2.0}));
  EXPECT_EQ(parsed<MoveEffect>("move_effect", "[1,2,2]"), (MoveEffect{1, 2, 2}));
  EXPECT_EQ(parsed<AddEffect>("add_effect", R"({"clip":4,"effect":"vignette"})"), (AddEffect{4, "vignette"}));
  EXPECT_EQ(parsed<AddTransition>("add_transition", R"([4,"crossfade"])"), (AddTransition{4, "crossfade"}));
  EXPECT_EQ(parsed<RemoveTransition>("remove_transition", R"({"clip":4})"), (RemoveTransition{4}));
  EXPECT_EQ(parsed<SetTransition>("set_transition", R"({"clip":4,"seconds":0})"), (SetTransition{4, 0.0}));
  EXPECT_EQ(parsed<RemoveEffect>("remove_effect", R"({"clip":4,"index":3})"), (RemoveEffect{4, 3}));
}

TEST(EffectTransitionCommands, SchemasDescribeEveryMemberButTheClip) {
  for (const char* tool : {"add_effect", "remove_effect", "move_effect", "set_effect_param", "add_transition",
                           "remove_transition", "set_transition"}) {
    const auto it = std::find(wire_tool_names.begin(), wire_tool_names.end(), tool);
    const auto schema = wire_parameters_schema(static_cast<std::size_t>(it - wire_tool_names.begin()));
    EXPECT_FALSE(schema["properties"]["clip"].contains("description")) << tool;
    EXPECT_EQ(schema["required"].size(), schema["properties"].size()) << tool;
    for (const auto& [name, member] : schema["properties"].items()) {
      if (name != "clip") {
        EXPECT_TRUE(member.contains("description")) << tool << "." << name;
      }
    }
  }
}

}  // namespace
}  // namespace morvane::ai::wire
