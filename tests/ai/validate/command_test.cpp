#include "ai/validate/command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <fmt/format.h>

#include "ai/wire/parse_wire_command.hpp"
#include "models/transition.hpp"
#include "tests/ai/project_fixture.hpp"

namespace morvane::ai {
namespace {

using models::TrackKind;
using testing::ProjectFixture;

// Lanes: 1 main video, 2 audio, 3 text, 4 sticker, 5 locked video, 6 locked
// audio. Media: 1 video with sound (30 s), 2 sound only, 3 still, 4 video
// without sound. Clips on lane 1: 1 [0, 90) with two effects and a crossfade
// into 2 [90, 150); 3 [200, 230) linked with 13 [700, 730); 6 [300, 330)
// whose sound was extracted to 7 on lane 2; 9 a still held as a freeze
// frame; 10 silent video; 11 sound-only media. Lane 2: 8 [0, 60) and 7.
// Lane 3: text 4; lane 4: shape 5; lane 5: 12. Marker 1 at 1 s.
ProjectFixture standard_project() {
  ProjectFixture f;
  f.media(1, 900, 1920, true);
  f.media(2, 900, 0, true);
  f.media(3, 0, 640, false, true);
  f.media(4, 900, 1920, false);
  f.track(1, TrackKind::Video, "Main");
  f.track(2, TrackKind::Audio, "Music");
  f.track(3, TrackKind::Text, "Titles");
  f.track(4, TrackKind::Sticker, "Overlay");
  f.track(5, TrackKind::Video, "B").locked = true;
  f.track(6, TrackKind::Audio, "Locked").locked = true;
  auto& first = f.media_clip(1, 1, 1, 0, 90);
  first.effects = {{"gaussian_blur", {}}, {"vignette", {}}};
  f.media_clip(1, 2, 1, 90, 60);
  f.project.timeline.track(models::TrackId{1})->set_transition(
      models::Transition::make(models::ClipId{1}, models::ClipId{2}, "crossfade", 10));
  f.media_clip(1, 3, 1, 200, 30).link = 9;
  f.media_clip(1, 13, 1, 700, 30).link = 9;
  f.media_clip(1, 6, 1, 300, 30).link = 7;
  f.media_clip(2, 7, 1, 300, 30).link = 7;
  f.media_clip(2, 8, 2, 0, 60);
  f.media_clip(1, 9, 3, 400, 30).freeze_frame = true;
  f.media_clip(1, 10, 4, 500, 30);
  f.media_clip(1, 11, 2, 600, 30);
  f.media_clip(5, 12, 1, 0, 30);
  f.generated_clip(3, 4, models::Generator::Text{"Title", {}}, 0, 60);
  f.generated_clip(4, 5, models::Generator::Shape{}, 0, 60);
  EXPECT_TRUE(f.project.timeline.add_marker({models::MarkerId{1}, f.at(30), "Drop", models::MarkerColor::Red}));
  return f;
}

// Clips 1 to 40, ten ticks each, on one lane.
ProjectFixture forty_clips() {
  ProjectFixture f;
  f.media(1, 900, 1920, true);
  f.track(1, TrackKind::Video);
  for (std::uint64_t id = 1; id <= 40; ++id) f.media_clip(1, id, 1, static_cast<std::int64_t>(id) * 10, 10);
  return f;
}

wire::WireCommand command_of(std::string_view tool, std::string_view arguments) {
  auto json = json::parse(arguments);
  EXPECT_TRUE(json) << arguments;
  auto command = wire::parse_wire_command(tool, json ? std::move(*json) : json::Value::object());
  EXPECT_TRUE(command) << tool << " " << arguments << ": " << (command ? "" : command.error());
  return command ? std::move(*command) : wire::WireCommand{wire::SetCanvas{}};
}

std::string verdict(const models::Project& project, std::string_view tool, std::string_view arguments) {
  auto action = validate_wire_command(project, command_of(tool, arguments));
  return action ? std::string("ok") : action.error();
}

template <class A>
A action_of(const models::Project& project, std::string_view tool, std::string_view arguments) {
  auto action = validate_wire_command(project, command_of(tool, arguments));
  EXPECT_TRUE(action) << tool << ": " << (action ? "" : action.error());
  if (!action) return A{};
  const A* out = std::get_if<A>(&action->value);
  EXPECT_NE(out, nullptr) << tool << " built " << action->name();
  return out != nullptr ? *out : A{};
}

struct Case {
  const char* tool;
  const char* arguments;
  std::string expected;  // "ok" or the whole rejection
  const char* why;
};

void run_table(const models::Project& project, std::span<const Case> cases) {
  for (const Case& c : cases)
    EXPECT_EQ(verdict(project, c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments << ": " << c.why;
}

TEST(CommandValidation, RejectionTextsAgainstTheStandardProject) {
  const ProjectFixture f = standard_project();
  const Case cases[] = {
      {"add_track", R"({"kind":"audio","name":"SFX"})", "ok", "never rejected"},
      {"set_canvas", R"({"aspect":"9:16"})", "ok", "never rejected"},
      // Lookups.
      {"add_clip", R"({"track":99,"media":1,"source_start":0,"source_duration":1,"start":0})",
       "track 99 does not exist; tracks on the timeline: 1, 2, 3, 4, 5, 6", "lists every lane"},
      {"add_clip", R"({"track":1,"media":99,"source_start":0,"source_duration":1,"start":0})",
       "media 99 does not exist; media in the pool: 1, 2, 3, 4", "lists the pool"},
      {"add_clip", R"({"track":3,"media":1,"source_start":0,"source_duration":1,"start":0})",
       "track 3 is a text lane; media clips need a video or audio track", "media needs a media lane"},
      {"add_clip", R"({"track":1,"media":1,"source_start":29,"source_duration":2,"start":40})",
       "source range 29.000s + 2.000s exceeds media 1 which is 30.000s long", "source beyond the file"},
      {"add_clip", R"({"track":1,"media":1,"source_start":0,"source_duration":2,"start":0})", "ok",
       "overlaps are the engine's business"},
      {"remove_marker", R"({"marker":5})", "marker 5 does not exist; markers on the timeline: 1", "marker lookup"},
      // extract_audio, in the order of its checks.
      {"extract_audio", R"({"clip":4,"track":2})",
       "clip 4 is generated; extract_audio requires a media-backed video clip", "generated content"},
      {"extract_audio", R"({"clip":8,"track":2})",
       "clip 8 is on a audio track; extract_audio requires a video-track clip", "already on an audio lane"},
      {"extract_audio", R"({"clip":12,"track":2})",
       "video track 5 is locked; unlock it before extracting clip 12's audio", "locked source lane"},
      {"extract_audio", R"({"clip":9,"track":2})",
       "clip 9 does not reference video media; extract_audio requires a video file", "a still"},
      {"extract_audio", R"({"clip":10,"track":2})", "clip 10 uses media 4 with no audio stream to extract",
       "silent video"},
      {"extract_audio", R"({"clip":11,"track":2})",
       "clip 11 does not reference video media; extract_audio requires a video file", "sound-only media"},
      {"extract_audio", R"({"clip":6,"track":2})",
       "clip 6 already has extracted audio; use its linked audio-lane companion", "extracted before"},
      {"extract_audio", R"({"clip":3,"track":2})",
       "clip 3 is already linked to clips 13; call unlink_clips first, then retry extract_audio", "linked"},
      {"extract_audio", R"({"clip":2,"track":3})", "track 3 is a text track; extract_audio needs an audio track",
       "target kind"},
      {"extract_audio", R"({"clip":2,"track":6})",
       "audio track 6 is locked; unlock it or choose another audio track", "locked target"},
      {"extract_audio", R"({"clip":1,"track":2})",
       "audio track 2 already has a clip overlapping clip 1's exact timeline range; choose or add a free audio track",
       "clip 8 sits under it"},
      {"extract_audio", R"({"clip":2,"track":2})", "ok", "free range"},
      // duplicate_clip tests lock and room; move_clip leaves both to the engine.
      {"duplicate_clip", R"({"clip":4,"to_track":1,"start":0})",
       "clip 4 cannot be duplicated onto track 1 (video lane); choose a track compatible with the source clip's "
       "content",
       "text on a video lane"},
      {"duplicate_clip", R"({"clip":1,"to_track":5,"start":10})",
       "destination track 5 is locked; unlock it or choose another compatible track", "locked"},
      {"duplicate_clip", R"({"clip":1,"to_track":1,"start":-1})", "start must not be negative (got -1s)", "sign"},
      {"duplicate_clip", R"({"clip":1,"to_track":1,"start":3})",
       "track 1 has a clip overlapping duplicate of clip 1 in the exact destination range 3.000s to 6.000s; choose "
       "another target track or a start with 3.000s of free space \u2014 duplicate_clip does not ripple or search "
       "for space",
       "clip 2 is in the way"},
      {"move_clip", R"({"clip":1,"to_track":1,"start":3})", "ok", "the engine judges the overlap"},
      {"move_clip", R"({"clip":4,"to_track":1,"start":3})", "clip 4 cannot live on track 1 (video lane)",
       "content must fit"},
      // Generated content.
      {"add_generated", R"({"track":4,"generator":{"type":"text","content":"x"},"start":0,"duration":1})",
       "track 4 is a sticker lane; this generator needs a text track", "text on a sticker lane"},
      {"add_generated", R"({"track":3,"generator":{"type":"solid","rgba":[0,0,0,255]},"start":0,"duration":1})",
       "track 3 is a text lane; this generator needs a sticker (overlay) track", "solid on a text lane"},
      {"add_generated",
       R"({"track":4,"generator":{"type":"shape","shape":"ellipse","rgba":[0,0,0,255],"width":1e40},"start":0,"duration":1})",
       "width must be a finite number", "finite as sent, not as a 32-bit float"},
      {"add_generated",
       R"({"track":4,"generator":{"type":"shape","shape":"ellipse","rgba":[0,0,0,255],"height":-5},"start":0,"duration":1})",
       "height must be positive (got -5)", "a shape needs a positive size"},
      {"add_generated", R"({"track":3,"generator":{"type":"text","content":"x"},"start":0,"duration":0})",
       "duration must be positive (got 0s)", "range check"},
      {"set_generator", R"({"clip":1,"generator":{"type":"text","content":"x"}})",
       "clip 1 is a media clip; set_generator only works on generated clips (text, solid, shape)", "media clip"},
      // Transform and crop.
      {"set_clip_transform", R"({"clip":1,"scale":1e39})", "scale must be a finite number",
       "finite as sent, not as a 32-bit float"},
      {"set_clip_transform", R"({"clip":1,"scale":0})", "invalid transform: scale must be positive", "model check"},
      {"set_clip_transform", R"({"clip":1,"opacity":2})", "invalid transform: opacity must be in 0..=1",
       "model check"},
      {"set_clip_crop", R"({"clip":1,"left":0.6,"right":0.4})",
       "crop leaves no visible frame: left 0.6 + right 0.4 and top 0 + bottom 0 must each keep at least 1% of the "
       "frame",
       "nothing left"},
      {"set_clip_crop", R"({"clip":1,"left":1})", "left must be a fraction between 0 and 1 (got 1)", "a side"},
      {"set_clip_crop", R"({"clip":8,"left":0.1})", "clip 8 is on an audio lane; there is no frame to crop",
       "audio lane"},
      // Effects and transitions.
      {"add_effect", R"({"clip":8,"effect":"vignette"})", "clip 8 is on an audio lane; effects need a visual frame",
       "audio lane"},
      {"add_effect", R"({"clip":1,"effect":"blur"})",
       "unknown effect 'blur'; available effects: gaussian_blur, vignette, sharpen, pixelate, glitch, "
       "chromatic_aberration, grain, glow, zoom_blur, mirror",
       "catalogue list"},
      {"remove_effect", R"({"clip":1,"index":2})", "clip 1 has no effect at index 2 (chain length 2)", "index"},
      {"move_effect", R"({"clip":1,"from_index":1,"to_index":1})",
       "effect 1 on clip 1 is already at index 1; move_effect would make no change", "no change"},
      {"move_effect", R"({"clip":1,"from_index":0,"to_index":2})",
       "clip 1 has no effect at index 2 (chain length 2)", "the index test comes first"},
      {"set_effect_param", R"({"clip":1,"index":0,"param":"size","value":1})",
       "effect 'gaussian_blur' has no parameter 'size'; parameters: radius", "parameter names"},
      {"set_effect_param", R"({"clip":1,"index":0,"param":"radius","value":65})",
       "radius must be between 0 and 64 (got 65)", "catalogue range"},
      {"add_transition", R"({"clip":8,"transition":"crossfade"})",
       "clip 8 is on a Audio lane; transitions need a lane that composites frames (video, sticker, or text)",
       "capitalised kind"},
      {"add_transition", R"({"clip":3,"transition":"swirl"})",
       "unknown transition 'swirl'; available transitions: crossfade, dip_to_black, dip_to_white, wipe_left, "
       "wipe_right, wipe_up, wipe_down, slide",
       "the catalogue test comes before the neighbour test"},
      {"add_transition", R"({"clip":3,"transition":"crossfade"})",
       "clip 3 has no clip butting against its right edge to transition into", "no neighbour"},
      {"add_transition", R"({"clip":1,"transition":"slide"})", "ok", "clip 2 butts against it"},
      {"remove_transition", R"({"clip":3})", "clip 3 has no transition at its right cut", "none there"},
      {"set_transition", R"({"clip":1,"seconds":0})", "transition duration must be positive (got 0s)", "zero"},
      {"set_transition", R"({"clip":1,"seconds":-2})", "transition duration must be positive (got -2s)", "negative"},
      // Keyframes.
      {"set_param_keyframe", R"({"clip":1,"param":"scale","at":3,"value":1})",
       "keyframe position 3.000s is outside clip 1 (0.000s to 3.000s)", "end tick is outside"},
      {"set_param_keyframe", R"({"clip":1,"param":"position","at":0,"value":1})",
       "param 'position' needs the 'position' argument as [x, y]", "position needs the pair"},
      {"set_param_constant", R"({"clip":1,"param":"opacity"})", "param 'Opacity' needs the 'value' argument (a number)",
       "scalar needs a value"},
      // Footage-only and audible tools.
      {"set_clip_speed", R"({"clip":4,"speed":2})",
       "clip 4 is a generated clip; set_clip_speed only works on media clips (footage with a source file)", "text"},
      {"set_clip_speed", R"({"clip":1,"speed":0.0499})", "speed must be between 0.05 and 100 (got 0.0499)", "bound"},
      {"set_speed_curve", R"({"clip":1,"preset":"zoom"})",
       "unknown speed ramp preset 'zoom'; choose one of: ramp_up, ramp_down, sway, plunge, lull", "preset"},
      {"set_clip_pitch", R"({"clip":5,"preserve_pitch":false})",
       "clip 5 is a generated clip; set_clip_pitch only works on media clips (footage with a source file)", "shape"},
      {"set_clip_audio", R"({"clip":6,"volume":0.5})",
       "clip 6 is not on an audio lane; its audio plays through linked clip 7 \u2014 call set_clip_audio on clip 7 "
       "instead",
       "extracted audio names the companion twice"},
      {"set_clip_audio", R"({"clip":4,"volume":0.5})",
       "clip 4 is a generated clip; set_clip_audio only works on media clips (footage with a source file)",
       "footage is tested before audibility"},
      {"set_clip_audio", R"({"clip":9,"volume":0.5})",
       "clip 9 is not on an audio lane and has no linked audio companion; there is nothing audible to adjust",
       "a freeze frame is silent"},
      {"set_clip_audio", R"({"clip":8,"volume":11})", "volume must be between 0 (mute) and 10 (got 11)", "volume"},
      {"set_clip_audio", R"({"clip":8,"fade_in":5})", "fade_in of 5s is longer than clip 8 (2.000s)", "fade"},
      {"set_clip_audio", R"({"clip":8,"fade_in":2,"fade_out":2})", "ok", "each fade may fill the clip"},
      {"set_denoise", R"({"clip":6,"denoise":true})",
       "clip 6 is not on an audio lane; its audio plays through linked clip 7 \u2014 call set_denoise on clip 7 "
       "instead",
       "denoise names the tool"},
      {"set_denoise", R"({"clip":9,"denoise":true})",
       "clip 9 is not on an audio lane and has no linked audio companion; there is nothing audible to clean",
       "nothing to clean"},
      // Visual-lane tools.
      {"set_clip_mask", R"({"clip":8,"mask":{"kind":"circle"}})",
       "clip 8 is on an audio lane; masks need a visual frame", "lane before footage"},
      {"set_clip_mask", R"({"clip":5,"mask":{"kind":"circle"}})",
       "clip 5 is a generated clip; set_clip_mask only works on media clips (footage with a source file)", "shape"},
      {"set_clip_chroma", R"({"clip":8,"chroma":{"rgb":[0,255,0]}})",
       "clip 8 is on an audio lane; chroma key needs a visual frame", "audio lane"},
      {"set_clip_stabilize", R"({"clip":9,"level":"smooth"})",
       "clip 9 is a still image; stabilization requires video", "still"},
      {"set_clip_filter", R"({"clip":5,"filter":{"id":"noir"}})", "ok", "generated clips take filters"},
      {"set_clip_adjustments", R"({"clip":1,"brightness":2})", "brightness must be between -1 and 1 (got 2)",
       "unit range"},
      {"set_clip_animation", R"({"clip":1,"slot":"in","animation":"spin_around"})",
       "unknown animation 'spin_around'; available animations include fade_in, fade_out, pulse, slide_up, zoom_in, "
       "and others from the catalog",
       "catalogue"},
      {"set_clip_animation", R"({"clip":1,"slot":"out","animation":"fade_in"})",
       "animation 'fade_in' does not fit the out slot", "slot"},
      {"set_clip_animation", R"({"clip":1,"slot":"combo","animation":"typewriter"})",
       "animation 'typewriter' is a text-only preset", "text only"},
      {"set_clip_animation", R"({"clip":4,"slot":"combo","animation":"typewriter"})", "ok", "on a text clip"},
      {"set_audio_role", R"({"clip":1,"role":"music"})",
       "clip 1 is not on an audio lane; set_audio_role only works on audio clips", "audio lane only"},
      // Timeline edits.
      {"split_clip", R"({"clip":1,"at":0})", "split position 0.000s is not strictly inside clip 1 (0.000s to 3.000s)",
       "first tick"},
      {"split_clip", R"({"clip":1,"at":3})", "split position 3.000s is not strictly inside clip 1 (0.000s to 3.000s)",
       "end tick"},
      {"split_clip", R"({"clip":1,"at":0.0334})", "ok", "one tick in"},
      {"split_clip", R"({"clip":1,"at":2.9667})", "ok", "one tick before the end"},
      {"remove_track", R"({"track":1})",
       "track 1 is the main track and cannot be removed; it is the permanent video lane every edit builds on",
       "main lane"},
      {"remove_track", R"({"track":5})", "ok", "another lane"},
      {"shift_clips", R"({"track":1,"from":0,"delta":0.01})",
       "delta of +0.0100s rounds to zero frames at the timeline rate; nothing would move", "signed, four decimals"},
      {"shift_clips", R"({"track":1,"from":0,"delta":-0.001})",
       "delta of -0.0010s rounds to zero frames at the timeline rate; nothing would move", "negative"},
      {"shift_clips", R"({"track":1,"from":-1,"delta":1})", "from must not be negative (got -1s)", "sign first"},
      {"ripple_insert", R"({"track":1,"media":1,"source_start":0,"source_duration":1,"at":-1})",
       "at must not be negative (got -1s)", "the position is called at"},
      {"link_clips", R"({"clips":[1]})", "link_clips needs at least two clip ids", "one id"},
      {"link_clips", R"({"clips":[3,3]})", "ok", "a repeat is not rejected"},
      {"link_clips", R"({"clips":[1,98]})",
       "clip 98 does not exist; clips on the timeline: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13", "lookup"},
      {"unlink_clips", R"({"clips":[]})", "unlink_clips needs at least one clip id", "empty"},
      {"unlink_clips", R"({"clips":[1,2]})",
       "unlink_clips found no linked clips; all referenced clips are already unlinked", "nothing linked"},
      {"unlink_clips", R"({"clips":[1,6]})", "ok", "one linked clip is enough"},
      {"add_marker", R"({"at":-1})", "at must not be negative (got -1s)", "sign"},
      {"set_marker", R"({"marker":1,"at":-0.5})", "at must not be negative (got -0.5s)", "sign"},
  };
  run_table(f.project, cases);
}

TEST(CommandValidation, IdListsAndOrderOnOtherProjects) {
  const ProjectFixture forty = forty_clips();
  std::string first32;
  for (int id = 1; id <= 32; ++id) first32 += (id > 1 ? ", " : "") + std::to_string(id);
  std::string ids65;
  for (int id = 1; id <= 65; ++id) ids65 += fmt::format("{}{}", id > 1 ? "," : "", id);
  const std::string link65 = R"({"clips":[)" + ids65 + "]}";
  const Case on_forty[] = {
      {"remove_clip", R"({"clip":99})", "clip 99 does not exist; clips on the timeline: " + first32 + " (and 8 more)",
       "the 32 smallest ids"},
      {"link_clips", link65.c_str(), "link_clips accepts at most 64 clip ids (got 65)", "count before lookups"},
  };
  run_table(forty.project, on_forty);

  const ProjectFixture empty;
  const Case on_empty[] = {
      {"remove_clip", R"({"clip":99})", "clip 99 does not exist; clips on the timeline: none", "no clips"},
      {"unlink_clips", R"({"clips":[7,7]})", "unlink_clips contains duplicate clip id 7; list each clip once",
       "duplicates are found before lookups"},
      {"set_track_muted", R"({"track":2,"muted":true})", "track 2 does not exist; tracks on the timeline: none",
       "no lanes"},
  };
  run_table(empty.project, on_empty);
}

TEST(CommandValidation, FormatIdList) {
  EXPECT_EQ(format_id_list({}), "none");
  EXPECT_EQ(format_id_list({30, 2, 11}), "2, 11, 30");
  std::vector<std::uint64_t> many;
  for (std::uint64_t id = 100; id > 0; --id) many.push_back(id);
  EXPECT_TRUE(format_id_list(many).ends_with(", 31, 32 (and 68 more)"));
}

TEST(CommandValidation, ActionsCarryConvertedValues) {
  const ProjectFixture f = standard_project();
  const models::Project& p = f.project;

  struct Speed {
    const char* arguments;
    models::Rational speed;
    bool reversed;
  } speeds[] = {{R"({"clip":1,"speed":1.005})", {1, 1}, false},
                {R"({"clip":1,"speed":0.333})", {33, 100}, false},
                {R"({"clip":1,"speed":2.5,"reversed":true})", {5, 2}, true}};
  for (const auto& s : speeds) {
    const auto action = action_of<engine::Action::SetClipSpeed>(p, "set_clip_speed", s.arguments);
    EXPECT_EQ(action.speed, s.speed) << s.arguments;
    EXPECT_EQ(action.reversed, s.reversed) << s.arguments;
  }

  const auto shift = action_of<engine::Action::ShiftClips>(p, "shift_clips", R"({"track":1,"from":1,"delta":-0.02})");
  EXPECT_EQ(shift.delta.value, -1) << "0.02 s moves one tick at 30 fps";
  EXPECT_EQ(shift.from.value, 30);

  EXPECT_EQ(action_of<engine::Action::SetTransition>(p, "set_transition", R"({"clip":1,"seconds":0.001})").duration, 1);

  const auto crop = action_of<engine::Action::SetClipCrop>(p, "set_clip_crop", R"({"clip":1,"left":0.25,"flip_v":true})");
  EXPECT_EQ(crop.crop, (models::CropRect{0.25f, 0.0f, 0.75f, 1.0f})) << "absent sides keep the clip's";
  EXPECT_FALSE(crop.flip_h);
  EXPECT_TRUE(crop.flip_v);

  const auto audio = action_of<engine::Action::SetClipAudio>(p, "set_clip_audio", R"({"clip":8,"fade_out":1})");
  EXPECT_FALSE(audio.volume.has_value()) << "an absent volume stays unchanged";
  EXPECT_EQ(audio.fade_out.value, 30);
  EXPECT_EQ(audio.fade_in.value, 0);

  const auto marker = action_of<engine::Action::SetMarker>(p, "set_marker", R"({"marker":1,"color":"blue"})");
  EXPECT_EQ(marker.at.value, 30);
  EXPECT_EQ(marker.name, "Drop");
  EXPECT_EQ(marker.color, models::MarkerColor::Blue);

  const auto placed = action_of<engine::Action::AddClip>(
      p, "add_clip", R"({"track":2,"media":2,"source_start":1,"source_duration":2,"start":10})");
  EXPECT_EQ(placed.source, (models::TimeRange{{30, testing::fps30}, {60, testing::fps30}}));
  EXPECT_EQ(placed.start.value, 300);

  const auto transform =
      action_of<engine::Action::SetClipTransform>(p, "set_clip_transform", R"({"clip":1,"position_x":0.5,"scale":2})");
  EXPECT_EQ(transform.values.position, (models::Vec2{0.5f, 0.0f}));
  EXPECT_EQ(transform.values.scale, 2.0f);
  EXPECT_EQ(transform.values.anchor_point, (models::Vec2{0.5f, 0.5f})) << "untouched fields keep their values";

  const auto adjust = action_of<engine::Action::SetClipAdjustments>(p, "set_clip_adjustments",
                                                                    R"({"clip":1,"contrast":-0.5})");
  EXPECT_EQ(adjust.adjust, (models::ColorAdjustments{0.0f, -0.5f, 0.0f, 0.0f, 0.0f}));

  const auto link = action_of<engine::Action::UnlinkClips>(p, "unlink_clips", R"({"clips":[6,1]})");
  EXPECT_EQ(link.clips, (std::vector<models::ClipId>{models::ClipId{6}, models::ClipId{1}})) << "given order";

  const auto added = action_of<engine::Action::AddMarker>(p, "add_marker", R"({"at":2})");
  EXPECT_EQ(added.at.value, 60);
  EXPECT_EQ(added.name, "");
  EXPECT_FALSE(added.color.has_value()) << "the engine picks the colour";

  const auto canvas = action_of<engine::Action::SetCanvas>(p, "set_canvas", R"({"background":[1,2,3]})");
  EXPECT_EQ(canvas.aspect, models::CanvasAspect::Auto);
  EXPECT_EQ(canvas.background, (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(CommandValidation, SameInputsSameAnswerAndProjectUntouched) {
  const ProjectFixture f = standard_project();
  const models::Project before = f.project.clone();
  const auto command = command_of("duplicate_clip", R"({"clip":1,"to_track":1,"start":3})");
  const auto first = validate_wire_command(f.project, command);
  const auto second = validate_wire_command(f.project, command);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), second.error());
  EXPECT_EQ(f.project, before);
}

}  // namespace
}  // namespace morvane::ai
