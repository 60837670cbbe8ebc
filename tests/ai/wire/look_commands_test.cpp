#include <gtest/gtest.h>

#include "tests/ai/wire/wire_test_support.hpp"

namespace morvane::ai::wire {
namespace {

using namespace wire_testing;

class LookLines : public ::testing::TestWithParam<Case> {};

TEST_P(LookLines, GiveTheExactLine) {
  const Case& c = GetParam();
  EXPECT_EQ(outcome(c.tool, c.arguments), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LookLines,
    ::testing::Values(
        Case{"set_clip_stabilize", "[7]",
             "invalid arguments for set_clip_stabilize: invalid length 1, expected struct SetClipStabilize with 2 "
             "elements",
             "an optional without default needs its element"},
        Case{"set_clip_mask", "[7]",
             "invalid arguments for set_clip_mask: invalid length 1, expected struct SetClipMask with 2 elements", "same"},
        Case{"set_clip_chroma", "[7]",
             "invalid arguments for set_clip_chroma: invalid length 1, expected struct SetClipChroma with 2 elements",
             "same"},
        Case{"set_clip_filter", "[7]",
             "invalid arguments for set_clip_filter: invalid length 1, expected struct SetClipFilter with 2 elements",
             "same"},
        Case{"set_clip_animation", R"([7,"in"])",
             "invalid arguments for set_clip_animation: invalid length 2, expected struct SetClipAnimation with 3 "
             "elements",
             "same"},
        Case{"set_clip_animation", R"({"clip":7})", "invalid arguments for set_clip_animation: missing field `slot`",
             "slot is required"},
        Case{"set_clip_stabilize", R"({"clip":7,"level":"max-smooth"})",
             "invalid arguments for set_clip_stabilize: unknown variant `max-smooth`, expected one of `recommended`, "
             "`smooth`, `max_smooth`",
             "exact names"},
        Case{"set_clip_mask", R"({"clip":7,"mask":{"kind":"Rectangle"}})",
             "invalid arguments for set_clip_mask: unknown variant `Rectangle`, expected one of `linear`, `band`, "
             "`circle`, `rectangle`, `heart`, `star`",
             "mask kinds"},
        Case{"set_clip_mask", R"({"clip":7,"mask":"circle"})",
             "invalid arguments for set_clip_mask: invalid type: string \"circle\", expected struct WireMask",
             "nested record kind"},
        Case{"set_clip_mask", R"({"clip":7,"mask":["circle",0.5,false,1]})",
             "invalid arguments for set_clip_mask: invalid length 4, expected fewer elements in array", "nested long"},
        Case{"set_clip_mask", R"({"clip":7,"mask":{"feather":1}})",
             "invalid arguments for set_clip_mask: missing field `kind`", "nested missing"},
        Case{"set_clip_filter", R"({"clip":7,"filter":{"intensity":1}})",
             "invalid arguments for set_clip_filter: missing field `id`", "filter needs an id"},
        Case{"set_clip_filter", R"({"clip":7,"filter":{"id":3}})",
             "invalid arguments for set_clip_filter: invalid type: integer `3`, expected a string", "id kind"},
        Case{"set_clip_filter", R"({"clip":7,"filter":[]})",
             "invalid arguments for set_clip_filter: invalid length 0, expected struct WireFilter with 2 elements",
             "nested array text"},
        Case{"set_clip_chroma", R"({"clip":7,"chroma":{"rgb":[0,256,0]}})",
             "invalid arguments for set_clip_chroma: invalid value: integer `256`, expected u8", "channel range"},
        Case{"set_clip_chroma", R"({"clip":7,"chroma":{"rgb":[0,255]}})",
             "invalid arguments for set_clip_chroma: invalid length 2, expected an array of length 3", "short colour"},
        Case{"set_clip_chroma", R"({"clip":7,"chroma":{"rgb":[0,255,0,0]}})",
             "invalid arguments for set_clip_chroma: invalid length 4, expected fewer elements in array", "long colour"},
        Case{"set_clip_chroma", R"({"clip":7,"chroma":{"rgb":[0.0,255,0]}})",
             "invalid arguments for set_clip_chroma: invalid type: floating point `0.0`, expected u8", "float channel"},
        Case{"set_clip_transform", R"({"clip":7,"scale":"2"})",
             "invalid arguments for set_clip_transform: invalid type: string \"2\", expected f64", "float kind"},
        Case{"set_clip_transform", R"({"clip":7,"opacity":-3,"bogus":1})", "ok", "no range at reading"},
        Case{"set_clip_crop", R"({"clip":7,"left":1.5,"flip_h":1})",
             "invalid arguments for set_clip_crop: invalid type: integer `1`, expected a boolean", "flag kind"}));

TEST(LookCommands, ReadAbsenceAndValues) {
  EXPECT_EQ(parsed<SetClipTransform>("set_clip_transform", R"({"clip":7})"), (SetClipTransform{.clip = 7}));
  EXPECT_EQ(parsed<SetClipTransform>("set_clip_transform", "[7]"), (SetClipTransform{.clip = 7}));
  EXPECT_EQ(parsed<SetClipTransform>("set_clip_transform", "[7,null,0.25]"),
            (SetClipTransform{.clip = 7, .position_y = 0.25}));
  EXPECT_EQ(parsed<SetClipTransform>("set_clip_transform", R"({"clip":7,"position_x":null,"scale":2})"),
            (SetClipTransform{.clip = 7, .scale = 2.0}));
  EXPECT_EQ(parsed<SetClipCrop>("set_clip_crop", R"({"clip":7,"left":0.25,"flip_v":true})"),
            (SetClipCrop{.clip = 7, .left = 0.25, .flip_v = true}));
  EXPECT_EQ(parsed<SetClipAdjustments>("set_clip_adjustments", R"({"clip":7,"exposure":-0.5})"),
            (SetClipAdjustments{.clip = 7, .exposure = -0.5}));
  EXPECT_EQ(parsed<SetClipStabilize>("set_clip_stabilize", R"({"clip":7})"), (SetClipStabilize{7, std::nullopt}));
  EXPECT_EQ(parsed<SetClipStabilize>("set_clip_stabilize", "[7,null]"), (SetClipStabilize{7, std::nullopt}));
  EXPECT_EQ(parsed<SetClipStabilize>("set_clip_stabilize", R"([7,"max_smooth"])"),
            (SetClipStabilize{7, WireStabilizeLevel::MaxSmooth}));
  EXPECT_EQ(parsed<SetClipMask>("set_clip_mask", R"({"clip":7,"mask":{"kind":"rectangle"}})"),
            (SetClipMask{7, WireMask{WireMaskKind::Rectangle, std::nullopt, std::nullopt}}));
  EXPECT_EQ(parsed<SetClipMask>("set_clip_mask", R"([7,["star",0.5,true]])"),
            (SetClipMask{7, WireMask{WireMaskKind::Star, 0.5, true}}));
  EXPECT_EQ(parsed<SetClipChroma>("set_clip_chroma", R"({"clip":7,"chroma":{"rgb":[0,255,0],"shadow":1}})"),
            (SetClipChroma{7, WireChromaKey{{0, 255, 0}, std::nullopt, 1.0}}));
  EXPECT_EQ(parsed<SetClipFilter>("set_clip_filter", R"({"clip":7,"filter":{"id":"noir"}})"),
            (SetClipFilter{7, WireFilter{"noir", std::nullopt}}));
  EXPECT_EQ(parsed<SetClipFilter>("set_clip_filter", R"({"clip":7,"filter":["noir",1]})"),
            (SetClipFilter{7, WireFilter{"noir", 1.0}}));
  EXPECT_EQ(parsed<SetClipFilter>("set_clip_filter", "[7,null]"), (SetClipFilter{7, std::nullopt}));
  EXPECT_EQ(parsed<SetClipAnimation>("set_clip_animation", R"({"clip":7,"slot":"in"})"),
            (SetClipAnimation{7, WireAnimationSlot::In, std::nullopt}));
  EXPECT_EQ(parsed<SetClipAnimation>("set_clip_animation", R"([7,{"combo":null},"pulse"])"),
            (SetClipAnimation{7, WireAnimationSlot::Combo, "pulse"}));
}

TEST(LookCommands, OptionalNestedRecordKeepsItsInnerRequiredList) {
  const auto filter = wire_parameters_schema(26)["properties"]["filter"];
  EXPECT_EQ(filter["type"], parse_json(R"(["object", "null"])"));
  EXPECT_EQ(filter["required"], parse_json(R"(["id"])"));
  EXPECT_EQ(filter["description"], "Filter preset. `null` clears the filter.");
  EXPECT_EQ(wire_parameters_schema(26)["required"], parse_json(R"(["clip"])"));
  const auto level = wire_parameters_schema(25)["properties"]["level"];
  EXPECT_EQ(level["enum"], parse_json(R"(["recommended", "smooth", "max_smooth", null])"));
  const auto mask_kind = wire_parameters_schema(23)["properties"]["mask"]["properties"]["kind"];
  EXPECT_EQ(mask_kind["description"], "Mask shape kinds (the presets of the Mask tool).")
      << "a member without text shows its type's description";
}

}  // namespace
}  // namespace morvane::ai::wire
