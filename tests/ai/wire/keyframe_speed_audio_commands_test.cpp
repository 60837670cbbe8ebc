#include <gtest/gtest.h>

#include "tests/ai/wire/wire_test_support.hpp"

namespace morvane::ai::wire {
namespace {

using namespace wire_testing;

class KeyframeSpeedAudioLines : public ::testing::TestWithParam<Case> {};

TEST_P(KeyframeSpeedAudioLines, GiveTheExactLine) {
  const Case& c = GetParam();
  EXPECT_EQ(outcome(c.tool, c.arguments), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KeyframeSpeedAudioLines,
    ::testing::Values(
        Case{"set_param_keyframe", R"([7,"position"])",
             "invalid arguments for set_param_keyframe: invalid length 2, expected struct SetParamKeyframe with 6 "
             "elements",
             "at is required"},
        Case{"set_param_keyframe", R"([7,"position",1.5,null,null,null,1])",
             "invalid arguments for set_param_keyframe: invalid length 7, expected fewer elements in array", "long"},
        Case{"set_param_keyframe", R"({"clip":7,"param":"position","at":1,"position":[0.5]})",
             "invalid arguments for set_param_keyframe: invalid length 1, expected an array of length 2", "short pair"},
        Case{"set_param_keyframe", R"({"clip":7,"param":"position","at":1,"position":[0.5,0.5,0.5]})",
             "invalid arguments for set_param_keyframe: invalid length 3, expected fewer elements in array", "long pair"},
        Case{"set_param_keyframe", R"({"clip":7,"param":"Scale","at":1})",
             "invalid arguments for set_param_keyframe: unknown variant `Scale`, expected one of `position`, `scale`, "
             "`rotation`, `opacity`, `volume`",
             "case matters"},
        Case{"set_param_keyframe", R"({"clip":7,"param":" scale","at":1})",
             "invalid arguments for set_param_keyframe: unknown variant ` scale`, expected one of `position`, "
             "`scale`, `rotation`, `opacity`, `volume`",
             "no trimming"},
        Case{"remove_param_keyframe", R"({"clip":7,"param":"scale"})",
             "invalid arguments for remove_param_keyframe: missing field `at`", "missing at"},
        Case{"remove_param_keyframe", R"({"at":1})", "invalid arguments for remove_param_keyframe: missing field `clip`",
             "first missing"},
        Case{"set_param_constant", R"({"clip":7,"param":"position","value":1})", "ok",
             "the missing pair is validation's"},
        Case{"set_clip_speed", R"({"clip":7,"speed":500})", "ok", "range is validation's"},
        Case{"set_clip_speed", R"({"clip":7,"reversed":"true"})",
             "invalid arguments for set_clip_speed: invalid type: string \"true\", expected a boolean", "flag"},
        Case{"set_clip_pitch", R"({"clip":7})", "invalid arguments for set_clip_pitch: missing field `preserve_pitch`",
             "required flag"},
        Case{"set_clip_pitch", "[7]",
             "invalid arguments for set_clip_pitch: invalid length 1, expected struct SetClipPitch with 2 elements",
             "short"},
        Case{"set_denoise", R"({"clip":7})", "invalid arguments for set_denoise: missing field `denoise`", "required"},
        Case{"set_audio_role", "[7]",
             "invalid arguments for set_audio_role: invalid length 1, expected struct SetAudioRole with 2 elements",
             "role needs its element"},
        Case{"set_audio_role", R"({"clip":7,"role":"SFX"})",
             "invalid arguments for set_audio_role: unknown variant `SFX`, expected one of `music`, `sfx`, "
             "`voiceover`, `extracted`",
             "case matters"},
        Case{"set_clip_audio", R"({"clip":7,"fade_in":0,"gain":3})", "ok", "extra member skipped"}));

TEST(KeyframeSpeedAudioCommands, ReadAbsenceAndValues) {
  EXPECT_EQ(parsed<SetParamKeyframe>("set_param_keyframe", R"({"clip":7,"param":"scale","at":2,"value":1})"),
            (SetParamKeyframe{7, WireClipParam::Scale, 2.0, 1.0, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetParamKeyframe>("set_param_keyframe", R"([7,"position",1.5])"),
            (SetParamKeyframe{7, WireClipParam::Position, 1.5, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetParamKeyframe>("set_param_keyframe", R"([7,"position",1.5,null,[0.25,-0.1],"ease_out"])"),
            (SetParamKeyframe{7, WireClipParam::Position, 1.5, std::nullopt, Pair{0.25, -0.1}, WireEasing::EaseOut}));
  EXPECT_EQ(parsed<SetParamKeyframe>("set_param_keyframe", R"({"clip":7,"param":{"scale":null},"at":1,"easing":null})"),
            (SetParamKeyframe{7, WireClipParam::Scale, 1.0, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<RemoveParamKeyframe>("remove_param_keyframe", R"([7,"volume",3])"),
            (RemoveParamKeyframe{7, WireClipParam::Volume, 3.0}));
  EXPECT_EQ(parsed<SetParamConstant>("set_param_constant", R"([7,"rotation",90])"),
            (SetParamConstant{7, WireClipParam::Rotation, 90.0, std::nullopt}));
  EXPECT_EQ(parsed<SetClipSpeed>("set_clip_speed", R"({"clip":7})"), (SetClipSpeed{7, std::nullopt, std::nullopt}));
  EXPECT_EQ(parsed<SetClipSpeed>("set_clip_speed", "[7,0.5,true]"), (SetClipSpeed{7, 0.5, true}));
  EXPECT_EQ(parsed<SetSpeedCurve>("set_speed_curve", R"({"clip":7,"preset":"Ramp_Up"})"), (SetSpeedCurve{7, "Ramp_Up"}));
  EXPECT_EQ(parsed<SetSpeedCurve>("set_speed_curve", R"({"clip":7,"preset":null})"), (SetSpeedCurve{7, std::nullopt}));
  EXPECT_EQ(parsed<SetClipPitch>("set_clip_pitch", "[7,false]"), (SetClipPitch{7, false}));
  EXPECT_EQ(parsed<SetClipAudio>("set_clip_audio", R"({"clip":7,"fade_in":0})"),
            (SetClipAudio{7, std::nullopt, 0.0, std::nullopt}));
  EXPECT_EQ(parsed<SetDenoise>("set_denoise", R"({"clip":7,"denoise":false})"), (SetDenoise{7, false}));
  EXPECT_EQ(parsed<SetAudioRole>("set_audio_role", "[7,null]"), (SetAudioRole{7, std::nullopt}));
  EXPECT_EQ(parsed<SetAudioRole>("set_audio_role", R"({"clip":7})"), (SetAudioRole{7, std::nullopt}));
  EXPECT_EQ(parsed<SetAudioRole>("set_audio_role", R"({"clip":7,"role":"voiceover"})"),
            (SetAudioRole{7, WireAudioRole::Voiceover}));
}

TEST(KeyframeSpeedAudioCommands, SchemasFollowTheirTables) {
  const auto keyframe = wire_parameters_schema(15);
  EXPECT_EQ(keyframe["required"], parse_json(R"(["clip", "param", "at"])"));
  EXPECT_FALSE(keyframe["properties"]["clip"].contains("description"));
  EXPECT_EQ(keyframe["properties"]["param"]["description"],
            "An animatable clip property the keyframe commands can address.");
  EXPECT_EQ(keyframe["properties"]["param"]["oneOf"].size(), 5u);
  EXPECT_EQ(keyframe["properties"]["easing"]["enum"],
            parse_json(R"(["linear", "ease_in", "ease_out", "ease_in_out", null])"));
  EXPECT_EQ(keyframe["properties"]["position"]["type"], parse_json(R"(["array", "null"])"));
  EXPECT_EQ(wire_parameters_schema(19)["properties"]["preset"]["type"], parse_json(R"(["string", "null"])"));
  EXPECT_EQ(wire_parameters_schema(20)["required"], parse_json(R"(["clip", "preserve_pitch"])"));
  EXPECT_EQ(wire_parameters_schema(29)["required"], parse_json(R"(["clip"])"));
  for (std::size_t tool : {18u, 19u, 20u, 21u, 22u})
    EXPECT_TRUE(wire_parameters_schema(tool)["properties"]["clip"].contains("description")) << tool;
}

}  // namespace
}  // namespace morvane::ai::wire
