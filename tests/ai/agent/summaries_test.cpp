#include "ai/agent/summaries.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ai/wire/parse_wire_command.hpp"

namespace morvane::ai {
namespace {

std::string summary(std::string_view tool, std::string_view arguments,
                    const std::optional<engine::EditChange>& change = std::nullopt) {
  auto json = json::parse(arguments);
  EXPECT_TRUE(json) << arguments;
  auto command = wire::parse_wire_command(tool, json ? std::move(*json) : json::Value::object());
  EXPECT_TRUE(command) << tool << ": " << (command ? "" : command.error());
  return command ? summarize_edit(*command, change) : "";
}

TEST(EditSummaries, ValueForms) {
  EXPECT_EQ(summary_seconds(1.5), "1.50s");
  EXPECT_EQ(two_decimals(0.125), "0.12") << "an exact half goes to the even neighbour";
  EXPECT_EQ(no_decimals(12.5), "12");
  EXPECT_EQ(no_decimals(13.5), "14");
  EXPECT_EQ(shortest(1.0), "1");
  EXPECT_EQ(shortest(0.25), "0.25");
}

TEST(EditSummaries, OneLinePerCommand) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"add_track", R"({"kind":"video","name":"B-Roll"})", "added video track 'b-roll'"},
      {"add_clip", R"({"track":1,"media":2,"source_start":1,"source_duration":2.5,"start":10})",
       "placed media 2 (1.00s\u20133.50s of source) at 10.00s on track 1"},
      {"extract_audio", R"({"clip":3,"track":2})", "extracted audio from clip 3 onto track 2"},
      {"duplicate_clip", R"({"clip":3,"to_track":2,"start":4})", "duplicated clip 3 onto track 2 at 4.00s"},
      {"add_generated", R"({"track":3,"generator":{"type":"text","content":"Hi"},"start":0,"duration":2})",
       "added text 'Hi' at 0.00s for 2.00s on track 3"},
      {"add_generated",
       R"({"track":4,"generator":{"type":"shape","shape":"ellipse","rgba":[255,128,0,255],"width":300,"height":150.5},"start":1,"duration":2})",
       "added ellipse #ff8000ff 300\u00d7150 ref px at 1.00s for 2.00s on track 4"},
      {"set_generator", R"({"clip":5,"generator":{"type":"shape","shape":"rectangle","rgba":[0,0,0,255],"width":10}})",
       "changed clip 5 to rectangle #000000ff"},
      {"set_generator", R"({"clip":5,"generator":{"type":"solid","rgba":[16,32,48,255]}})",
       "changed clip 5 to solid #102030ff"},
      {"set_clip_transform", R"({"clip":1,"position_y":0.1,"scale":0.125,"rotation":45.5,"opacity":0.135})",
       "set clip 1 position, scale 12%, rotation 46\u00b0, opacity 14%"},
      {"set_clip_transform", R"({"clip":1,"anchor_x":0.2})", "set clip 1 "},
      {"set_clip_crop", R"({"clip":1,"left":0.1})", "set clip 1 cropped left 10%"},
      {"set_clip_crop", R"({"clip":1,"bottom":0.2,"top":0.05,"flip_h":false,"flip_v":true})",
       "set clip 1 cropped top 5%, bottom 20%, unflipped horizontally, flipped vertically"},
      {"set_clip_crop", R"({"clip":1})", "set clip 1 framing unchanged"},
      {"add_effect", R"({"clip":1,"effect":"vignette"})", "added vignette effect to clip 1"},
      {"remove_effect", R"({"clip":1,"index":0})", "removed effect 0 from clip 1"},
      {"move_effect", R"({"clip":1,"from_index":0,"to_index":2})", "moved effect 0 to 2 on clip 1"},
      {"set_effect_param", R"({"clip":1,"index":0,"param":"radius","value":12.5})",
       "set clip 1 effect 0 radius = 12.5"},
      {"add_transition", R"({"clip":1,"transition":"crossfade"})", "added crossfade transition after clip 1"},
      {"remove_transition", R"({"clip":1})", "removed transition after clip 1"},
      {"set_transition", R"({"clip":1,"seconds":0.5})", "set transition after clip 1 to 0.5s"},
      {"set_param_keyframe", R"({"clip":1,"param":"position","at":2,"position":[0.5,-0.25]})",
       "keyframed clip 1 position = [0.50, -0.25] at 2.00s"},
      {"set_param_keyframe", R"({"clip":1,"param":"position","at":2})", "keyframed clip 1 position = ? at 2.00s"},
      {"set_param_keyframe", R"({"clip":1,"param":"rotation","at":0,"value":90})",
       "keyframed clip 1 rotation = 90\u00b0 at 0.00s"},
      {"remove_param_keyframe", R"({"clip":1,"param":"volume","at":1})", "removed clip 1 volume keyframe at 1.00s"},
      {"set_param_constant", R"({"clip":1,"param":"opacity","value":0.5})",
       "set clip 1 opacity to 50% (animation cleared)"},
      {"set_clip_speed", R"({"clip":1,"speed":1.5,"reversed":false})", "set clip 1 speed 1.5x, forward"},
      {"set_clip_speed", R"({"clip":1})", "set clip 1 retiming unchanged"},
      {"set_speed_curve", R"({"clip":1,"preset":"sway"})", "applied sway speed ramp to clip 1"},
      {"set_speed_curve", R"({"clip":1})", "cleared speed ramp on clip 1"},
      {"set_clip_pitch", R"({"clip":1,"preserve_pitch":false})", "set clip 1 pitch to follow speed"},
      {"set_clip_audio", R"({"clip":5,"volume":0.8,"fade_in":1.5})", "set clip 5 volume 80%, fade in 1.50s"},
      {"set_clip_audio", R"({"clip":5,"volume":0})", "set clip 5 muted"},
      {"set_clip_audio", R"({"clip":5})", "set clip 5 audio unchanged"},
      {"set_denoise", R"({"clip":5,"denoise":true})", "turned noise reduction on on clip 5"},
      {"set_clip_mask", R"({"clip":1,"mask":{"kind":"heart"}})", "set heart mask on clip 1"},
      {"set_clip_mask", R"({"clip":1,"mask":null})", "cleared mask on clip 1"},
      {"set_clip_chroma", R"({"clip":1,"chroma":{"rgb":[0,255,0]}})", "set chroma key on clip 1"},
      {"set_clip_stabilize", R"({"clip":1,"level":"max_smooth"})", "set max smooth stabilization on clip 1"},
      {"set_clip_stabilize", R"({"clip":1,"level":null})", "cleared stabilization on clip 1"},
      {"set_clip_filter", R"({"clip":1,"filter":{"id":"noir"}})", "set noir filter on clip 1"},
      {"set_clip_adjustments", R"({"clip":1,"contrast":0.125,"temperature":-0.5})",
       "set clip 1 contrast 0.12, temperature -0.50"},
      {"set_clip_adjustments", R"({"clip":1})", "set clip 1 adjustments unchanged"},
      {"set_clip_animation", R"({"clip":1,"slot":"combo","animation":"pulse"})",
       "set pulse animation on clip 1 (combo slot)"},
      {"set_clip_animation", R"({"clip":1,"slot":"out"})", "cleared out animation on clip 1"},
      {"set_audio_role", R"({"clip":8,"role":"sfx"})", "tagged clip 8 as sfx"},
      {"set_audio_role", R"({"clip":8,"role":null})", "cleared audio role on clip 8"},
      {"split_clip", R"({"clip":1,"at":2.005})", "split clip 1 at 2.00s"},
      {"trim_clip", R"({"clip":1,"start":1,"duration":2})", "trimmed clip 1 to 1.00s\u20133.00s"},
      {"move_clip", R"({"clip":1,"to_track":2,"start":3})", "moved clip 1 to 3.00s on track 2"},
      {"remove_clip", R"({"clip":1})", "removed clip 1"},
      {"remove_track", R"({"track":2})", "removed track 2"},
      {"set_track_enabled", R"({"track":2,"enabled":false})", "hid track 2"},
      {"set_track_muted", R"({"track":2,"muted":true})", "muted track 2"},
      {"set_track_locked", R"({"track":2,"locked":false})", "unlocked track 2"},
      {"ripple_delete", R"({"clip":1})", "ripple-deleted clip 1 (later clips closed the gap)"},
      {"shift_clips", R"({"track":1,"from":1,"delta":-0.5})", "shifted clips on track 1 from 1.00s by -0.50s"},
      {"shift_clips", R"({"track":1,"from":0,"delta":2})", "shifted clips on track 1 from 0.00s by +2.00s"},
      {"ripple_insert", R"({"track":1,"media":2,"source_start":0,"source_duration":1,"at":4})",
       "ripple-inserted media 2 at 4.00s on track 1 (later clips moved right)"},
      {"link_clips", R"({"clips":[3,1,2]})", "linked clips 3, 1, 2"},
      {"unlink_clips", R"({"clips":[4]})", "unlinked complete groups touched by clips 4"},
      {"add_marker", R"({"at":1,"name":"Drop","color":"orange"})", "added marker 'Drop' at 1.00s (orange)"},
      {"add_marker", R"({"at":1,"name":""})", "added marker at 1.00s"},
      {"remove_marker", R"({"marker":3})", "removed marker 3"},
      {"set_marker", R"({"marker":3,"at":2,"name":"Hit","color":"green"})",
       "set marker 3 moved to 2.00s, named 'Hit', colored green"},
      {"set_marker", R"({"marker":3})", "set marker 3 unchanged"},
      {"set_canvas", R"({"aspect":"21:9","background":[1,2,3]})", "set canvas aspect 21:9, background rgb(1, 2, 3)"},
      {"set_canvas", R"({})", "set canvas unchanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments;
}

TEST(EditSummaries, CreatedIdsFromTheAppliedChange) {
  using C = engine::EditChange;
  EXPECT_EQ(summary("add_track", R"({"kind":"video","name":"B-Roll"})", C{C::CreatedTrack{models::TrackId{7}}}),
            "added video track 'b-roll' (track 7)");
  EXPECT_EQ(summary("add_clip", R"({"track":1,"media":2,"source_start":0,"source_duration":1,"start":0})",
                    C{C::Created{models::ClipId{42}}}),
            "placed media 2 (0.00s\u20131.00s of source) at 0.00s on track 1 (new clip 42)");
  EXPECT_EQ(summary("add_marker", R"({"at":0})", C{C::CreatedMarker{models::MarkerId{3}}}),
            "added marker at 0.00s (marker 3)");
  EXPECT_EQ(summary("remove_clip", R"({"clip":1})", C{C::Removed{models::ClipId{1}}}), "removed clip 1")
      << "other changes add nothing";
}

}  // namespace
}  // namespace morvane::ai
