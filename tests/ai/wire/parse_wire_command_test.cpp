#include "ai/wire/parse_wire_command.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/ai/wire/wire_test_support.hpp"

namespace morvane::ai::wire {
namespace {

using namespace wire_testing;

const std::string generator_hint =
    " ('generator' must be a tagged object: {\"type\": \"text\", \"content\": \"Hello\"} or {\"type\": \"solid\", "
    "\"rgba\": [0, 0, 0, 255]} or {\"type\": \"shape\", \"shape\": \"ellipse\", \"rgba\": [255, 0, 0, 255]})";

const std::string all_tools =
    "add_track, add_clip, extract_audio, duplicate_clip, add_generated, set_generator, set_clip_transform, "
    "set_clip_crop, add_effect, remove_effect, move_effect, set_effect_param, add_transition, remove_transition, "
    "set_transition, set_param_keyframe, remove_param_keyframe, set_param_constant, set_clip_speed, "
    "set_speed_curve, set_clip_pitch, set_clip_audio, set_denoise, set_clip_mask, set_clip_chroma, "
    "set_clip_stabilize, set_clip_filter, set_clip_adjustments, set_clip_animation, set_audio_role, split_clip, "
    "trim_clip, move_clip, remove_clip, remove_track, set_track_enabled, set_track_muted, set_track_locked, "
    "ripple_delete, shift_clips, ripple_insert, link_clips, unlink_clips, add_marker, remove_marker, set_marker, "
    "set_canvas";


class RefusalLines : public ::testing::TestWithParam<Case> {};

TEST_P(RefusalLines, GiveTheExactLine) {
  const Case& c = GetParam();
  EXPECT_EQ(outcome(c.tool, c.arguments), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RefusalLines,
    ::testing::Values(
        Case{"add_text", "{}", "unknown tool 'add_text'; available tools: " + all_tools, "no such tool"},
        Case{"", R"({"x":[1,{}]})", "unknown tool ''; available tools: " + all_tools, "empty name"},
        Case{"Add_Marker", "null", "unknown tool 'Add_Marker'; available tools: " + all_tools,
             "names match case-sensitively; arguments are not looked at"},
        Case{"add_track ", "{}", "unknown tool 'add_track '; available tools: " + all_tools, "no trimming"},
        Case{"bad\ntool", "{}", "unknown tool 'bad\\u{a}tool'; available tools: " + all_tools,
             "the line stays one line"},
        Case{"remove_track", "null", "invalid arguments for remove_track: invalid type: null, expected struct RemoveTrack",
             "arguments must be an object or array"},
        Case{"remove_clip", "\"{\\\"clip\\\":7}\"",
             "invalid arguments for remove_clip: invalid type: string \"{\\\"clip\\\":7}\", expected struct RemoveClip",
             "text inside a string is never parsed"},
        Case{"add_generated", "null",
             "invalid arguments for add_generated: invalid type: null, expected struct AddGenerated" + generator_hint,
             "the hint goes with every refusal of the generator tools"},
        Case{"add_generated", R"({"generator":{"type":"text","content":"Hello"},"start":0,"duration":2})",
             "invalid arguments for add_generated: missing field `track`" + generator_hint, "hint on a missing track"},
        Case{"set_generator", "[1]",
             "invalid arguments for set_generator: invalid length 1, expected struct SetGenerator with 2 elements" +
                 generator_hint,
             "short array"},
        Case{"set_generator", R"([1, ["text", "a"], 3])",
             "invalid arguments for set_generator: invalid length 3, expected fewer elements in array" + generator_hint,
             "long array"},
        Case{"set_generator", R"({"clip":1,"generator":"text"})",
             "invalid arguments for set_generator: invalid type: string \"text\", expected internally tagged enum "
             "WireGenerator" + generator_hint,
             "generator must be tagged"},
        Case{"set_generator", R"({"clip":1,"generator":{"type":0}})",
             "invalid arguments for set_generator: invalid type: integer `0`, expected variant identifier" +
                 generator_hint,
             "tag must be a string"},
        Case{"set_generator", R"({"clip":1,"generator":{"type":"Text","content":5}})",
             "invalid arguments for set_generator: unknown variant `Text`, expected one of `text`, `solid`, `shape`" +
                 generator_hint,
             "a bad tag is reported before the members"},
        Case{"set_generator", R"({"clip":1,"generator":{"content":"x"}})",
             "invalid arguments for set_generator: missing field `type`" + generator_hint, "missing tag"},
        Case{"set_generator", R"({"clip":1,"generator":[]})",
             "invalid arguments for set_generator: missing field `type`" + generator_hint, "empty array lacks the tag"},
        Case{"set_generator", R"({"clip":1,"generator":{"type":"solid","rgba":[0,0,0]}})",
             "invalid arguments for set_generator: invalid length 3, expected an array of length 4" + generator_hint,
             "colour of four"},
        Case{"set_generator", R"({"clip":1,"generator":{"type":"solid","rgba":[0,0,256,0]}})",
             "invalid arguments for set_generator: invalid value: integer `256`, expected u8" + generator_hint,
             "channel range"},
        Case{"set_generator", R"({"clip":1,"generator":{"type":"solid","rgba":[0,1.5,0,0]}})",
             "invalid arguments for set_generator: invalid type: floating point `1.5`, expected u8" + generator_hint,
             "channel kind"},
        Case{"set_generator", R"({"clip":1,"generator":{"type":"shape","shape":"circle","rgba":[0,0,0,0]}})",
             "invalid arguments for set_generator: unknown variant `circle`, expected `rectangle` or `ellipse`" +
                 generator_hint,
             "two names read 'a or b'"},
        Case{"set_generator", R"({"clip":1,"generator":["shape","ellipse",[1,2,3,4],1,2,3]})",
             "invalid arguments for set_generator: invalid length 5, expected fewer elements in array" +
                 generator_hint,
             "no variant takes more elements than it has members"},
        Case{"set_generator", R"({"clip":1,"generator":["shape","ellipse"]})",
             "invalid arguments for set_generator: invalid length 1, expected struct variant WireGenerator::Shape with "
             "4 elements" + generator_hint,
             "variant array text"},
        Case{"add_generated", R"({"track":1,"generator":{"type":"bad"},"start":0,"duration":"2"})",
             "invalid arguments for add_generated: invalid type: string \"2\", expected f64" + generator_hint,
             "of two bad values the smaller name (duration) is reported"},
        Case{"add_marker", "{}", "invalid arguments for add_marker: missing field `at`",
             "empty argument text reads as {}"},
        Case{"remove_marker", R"({"marker":"7"})",
             "invalid arguments for remove_marker: invalid type: string \"7\", expected u64", "id from a string"},
        Case{"remove_clip", R"({"clip":7.0})",
             "invalid arguments for remove_clip: invalid type: floating point `7.0`, expected u64", "whole float"},
        Case{"remove_clip", R"({"clip":1e21})",
             "invalid arguments for remove_clip: invalid type: floating point `1e21`, expected u64", "exponent form"},
        Case{"remove_clip", R"({"clip":-1})", "invalid arguments for remove_clip: invalid value: integer `-1`, expected u64",
             "negative id"},
        Case{"remove_clip", R"({"clip":18446744073709551615})", "ok", "largest id"},
        Case{"remove_clip", R"({"clip":true})",
             "invalid arguments for remove_clip: invalid type: boolean `true`, expected u64", "boolean id"},
        Case{"remove_clip", R"({"clip":7,"note":{"deep":[1]}})", "ok", "extra members are skipped unread"},
        Case{"remove_clip", R"({"clip":null})", "invalid arguments for remove_clip: invalid type: null, expected u64",
             "required member given null"},
        Case{"remove_clip", R"({"Clip":7})", "invalid arguments for remove_clip: missing field `clip`",
             "names match case-sensitively"},
        Case{"split_clip", "[7]",
             "invalid arguments for split_clip: invalid length 1, expected struct SplitClip with 2 elements", "short"},
        Case{"split_clip", "[7,2.5,1]", "invalid arguments for split_clip: invalid length 3, expected fewer elements in array",
             "long"},
        Case{"split_clip", "[-1,2.5,1]", "invalid arguments for split_clip: invalid value: integer `-1`, expected u64",
             "a bad element is reported before the surplus"},
        Case{"split_clip", R"({"at":"x","clip":"y"})",
             "invalid arguments for split_clip: invalid type: string \"x\", expected f64",
             "at sorts before clip"},
        Case{"split_clip", R"({"clip":"y"})", "invalid arguments for split_clip: invalid type: string \"y\", expected u64",
             "a bad value wins over a missing member"},
        Case{"trim_clip", R"({"clip":1,"start":2})", "invalid arguments for trim_clip: missing field `duration`",
             "missing member"},
        Case{"trim_clip", R"({"duration":1})", "invalid arguments for trim_clip: missing field `clip`",
             "first missing in declaration order"},
        Case{"remove_clip", "[]", "invalid arguments for remove_clip: invalid length 0, expected struct RemoveClip with 1 element",
             "one element, singular"},
        Case{"ripple_insert", "[1,2,3,4]",
             "invalid arguments for ripple_insert: invalid length 4, expected struct RippleInsert with 5 elements", "short"},
        Case{"ripple_insert", "[1,2,3,4,5,6]",
             "invalid arguments for ripple_insert: invalid length 6, expected fewer elements in array", "long"},
        Case{"link_clips", R"({"clips":[1]})", "ok", "list bounds are the schema's, not reading's"},
        Case{"unlink_clips", R"({"clips":[]})", "ok", "empty list reads"},
        Case{"link_clips", R"({"clips":[1,"2"]})",
             "invalid arguments for link_clips: invalid type: string \"2\", expected u64", "bad element"},
        Case{"link_clips", R"({"clips":7})", "invalid arguments for link_clips: invalid type: integer `7`, expected a sequence",
             "not a list"},
        Case{"duplicate_clip", R"({"clip":1,"to_track":2,"track":3})",
             "invalid arguments for duplicate_clip: unknown field `track`, expected one of `clip`, `to_track`, `start`",
             "the one record that refuses unknown members"},
        Case{"duplicate_clip", R"({"a":1,"clip":"x"})",
             "invalid arguments for duplicate_clip: unknown field `a`, expected one of `clip`, `to_track`, `start`",
             "unknown member found while visiting, before a bad value with a later name"},
        Case{"remove_track", R"({"track":3,"extra":1})", "ok", "other records skip unknown members"},
        Case{"add_track", R"({"kind":"Video","name":"V"})",
             "invalid arguments for add_track: unknown variant `Video`, expected one of `video`, `audio`, `text`, "
             "`sticker`",
             "enum names are case-sensitive"},
        Case{"add_track", R"({"kind":5,"name":"V"})",
             "invalid arguments for add_track: invalid type: integer `5`, expected string or map", "enum kind"},
        Case{"add_track", R"({"kind":{},"name":"V"})",
             "invalid arguments for add_track: invalid value: map, expected map with a single key", "empty map"},
        Case{"add_track", R"({"kind":{"video":null,"audio":null},"name":"V"})",
             "invalid arguments for add_track: invalid value: map, expected map with a single key", "two keys"},
        Case{"add_track", R"({"kind":{"video":1},"name":"V"})",
             "invalid arguments for add_track: invalid type: integer `1`, expected unit", "data on a unit value"},
        Case{"add_track", R"({"kind":"video"})", "invalid arguments for add_track: missing field `name`", "missing name"},
        Case{"add_track", R"({})", "invalid arguments for add_track: missing field `kind`", "kind comes first"},
        Case{"add_track", R"({"kind":"video","name":"V","index":4294967296})",
             "invalid arguments for add_track: invalid value: integer `4294967296`, expected u32", "u32 range"},
        Case{"add_track", R"({"kind":"video","name":"V","index":4294967295})", "ok", "largest position"},
        Case{"add_track", R"({"kind":"video","name":"V","index":1.0})",
             "invalid arguments for add_track: invalid type: floating point `1.0`, expected u32", "float position"},
        Case{"add_track", R"(["video"])",
             "invalid arguments for add_track: invalid length 1, expected struct AddTrack with 3 elements",
             "array text counts the optional member"},
        Case{"add_track", R"({"kind":"video","name":5})",
             "invalid arguments for add_track: invalid type: integer `5`, expected a string", "text kind"},
        Case{"set_track_muted", R"({"track":1,"muted":"true"})",
             "invalid arguments for set_track_muted: invalid type: string \"true\", expected a boolean", "flag string"},
        Case{"set_track_muted", R"({"track":1,"muted":1})",
             "invalid arguments for set_track_muted: invalid type: integer `1`, expected a boolean", "flag number"},
        Case{"add_clip", R"({"track":1,"media":2.0,"source_start":0,"source_duration":1,"start":0})",
             "invalid arguments for add_clip: invalid type: floating point `2.0`, expected u64", "media id"},
        Case{"remove_clip", R"({"clip":"a\"b\\c\td\u0007\u00ade\u2028f\u00e9"})",
             "invalid arguments for remove_clip: invalid type: string \"a\\\"b\\\\c\\td\\u{7}\\u{ad}e\\u{2028}f\u00e9\", "
             "expected u64",
             "found strings escape what does not print and keep letters"},
        Case{"remove_clip", R"({"clip":0.1})",
             "invalid arguments for remove_clip: invalid type: floating point `0.1`, expected u64", "shortest form"},
        Case{"remove_clip", R"({"clip":1.5e-7})",
             "invalid arguments for remove_clip: invalid type: floating point `1.5e-7`, expected u64",
             "small magnitudes use an exponent"},
        Case{"remove_clip", R"({"clip":-0.0})",
             "invalid arguments for remove_clip: invalid type: floating point `-0.0`, expected u64", "negative zero"}));

TEST(ParseWireCommand, TrackRecordsReadEveryForm) {
  EXPECT_EQ(parsed<AddTrack>("add_track", R"({"kind":"audio","name":"Music"})"),
            (AddTrack{WireTrackKind::Audio, "Music", std::nullopt}));
  EXPECT_EQ(parsed<AddTrack>("add_track", R"({"kind":"audio","name":"Music","index":null})"),
            (AddTrack{WireTrackKind::Audio, "Music", std::nullopt}));
  EXPECT_EQ(parsed<AddTrack>("add_track", R"({"kind":{"video":null},"name":"","index":0})"),
            (AddTrack{WireTrackKind::Video, "", 0u}));
  EXPECT_EQ(parsed<AddTrack>("add_track", R"(["text","Titles"])"), (AddTrack{WireTrackKind::Text, "Titles", std::nullopt}));
  EXPECT_EQ(parsed<AddTrack>("add_track", R"(["sticker","S",2])"), (AddTrack{WireTrackKind::Sticker, "S", 2u}));
  EXPECT_EQ(parsed<AddClip>("add_clip", R"({"track":1,"media":2,"source_start":0.5,"source_duration":3,"start":3})"),
            (AddClip{1, 2, 0.5, 3.0, 3.0}));
  EXPECT_EQ(parsed<ExtractAudio>("extract_audio", "[4,5]"), (ExtractAudio{4, 5}));
  EXPECT_EQ(parsed<DuplicateClip>("duplicate_clip", R"({"start":1.25,"to_track":2,"clip":1})"),
            (DuplicateClip{1, 2, 1.25}));
  EXPECT_EQ(parsed<RemoveTrack>("remove_track", R"({"track":3,"extra":1})"), (RemoveTrack{3}));
  EXPECT_EQ(parsed<SetTrackEnabled>("set_track_enabled", "[3,false]"), (SetTrackEnabled{3, false}));
  EXPECT_EQ(parsed<SetTrackMuted>("set_track_muted", R"({"track":3,"muted":true})"), (SetTrackMuted{3, true}));
  EXPECT_EQ(parsed<SetTrackLocked>("set_track_locked", R"({"track":3,"locked":true})"), (SetTrackLocked{3, true}));
}

TEST(ParseWireCommand, GeneratorsReadInBothForms) {
  const WireGenerator hello{WireGenerator::Text{"Hello"}};
  EXPECT_EQ(parsed<AddGenerated>("add_generated",
                                 R"({"track":1,"generator":{"type":"text","content":"Hello"},"start":0,"duration":2})")
                .generator,
            hello);
  EXPECT_EQ(parsed<SetGenerator>("set_generator", R"([9,["text","Hello"]])"), (SetGenerator{9, hello}));
  EXPECT_EQ(parsed<SetGenerator>("set_generator", R"({"clip":9,"generator":{"type":"text","content":"Hello","rgba":1}})")
                .generator,
            hello)
      << "members of other variants are ignored";
  EXPECT_EQ(parsed<SetGenerator>("set_generator", R"({"clip":9,"generator":{"type":"solid","rgba":[1,2,3,4],"content":5}})")
                .generator,
            (WireGenerator{WireGenerator::Solid{{1, 2, 3, 4}}}));
  EXPECT_EQ(parsed<SetGenerator>("set_generator",
                                 R"({"clip":9,"generator":{"type":"shape","shape":"ellipse","rgba":[255,0,0,255]}})")
                .generator,
            (WireGenerator{WireGenerator::Shape{WireShape::Ellipse, {255, 0, 0, 255}, std::nullopt, std::nullopt}}));
  EXPECT_EQ(parsed<SetGenerator>("set_generator",
                                 R"({"clip":9,"generator":{"type":"shape","shape":{"rectangle":null},"rgba":[0,0,0,0],"width":400,"height":null}})")
                .generator,
            (WireGenerator{WireGenerator::Shape{WireShape::Rectangle, {0, 0, 0, 0}, 400.0f, std::nullopt}}));
  EXPECT_EQ(parsed<SetGenerator>("set_generator", R"([9,["shape","rectangle",[0,0,0,0],300]])").generator,
            (WireGenerator{WireGenerator::Shape{WireShape::Rectangle, {0, 0, 0, 0}, 300.0f, std::nullopt}}));
}

TEST(ParseWireCommand, TimelineRecordsReadEveryForm) {
  EXPECT_EQ(parsed<SplitClip>("split_clip", "[7,2.5]"), (SplitClip{7, 2.5}));
  EXPECT_EQ(parsed<SplitClip>("split_clip", R"({"clip":7,"at":2.5})"), (SplitClip{7, 2.5}));
  EXPECT_EQ(parsed<SplitClip>("split_clip", R"({"clip":7,"at":3})"), (SplitClip{7, 3.0}));
  EXPECT_EQ(parsed<TrimClip>("trim_clip", "[1,2,3]"), (TrimClip{1, 2, 3}));
  EXPECT_EQ(parsed<MoveClip>("move_clip", R"({"clip":1,"to_track":2,"start":0})"), (MoveClip{1, 2, 0}));
  EXPECT_EQ(parsed<RemoveClip>("remove_clip", R"({"clip":7,"why":"x"})"), (RemoveClip{7}));
  EXPECT_EQ(parsed<RippleDelete>("ripple_delete", "[7]"), (RippleDelete{7}));
  EXPECT_EQ(parsed<ShiftClips>("shift_clips", R"({"track":1,"from":2,"delta":-1.5})"), (ShiftClips{1, 2, -1.5}));
  EXPECT_EQ(parsed<RippleInsert>("ripple_insert", "[1,2,0.5,1,4]"),
            parsed<RippleInsert>("ripple_insert",
                                 R"({"track":1,"media":2,"source_start":0.5,"source_duration":1,"at":4})"));
  EXPECT_EQ(parsed<UnlinkClips>("unlink_clips", R"({"clips":[3,3,1]})").clips, (std::vector<WireId>{3, 3, 1}));
  EXPECT_EQ(parsed<LinkClips>("link_clips", R"([[1,2]])").clips, (std::vector<WireId>{1, 2}));
}

}  // namespace
}  // namespace morvane::ai::wire
