// Every record of the timeline side, written and read back unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/project.hpp"
#include "models/retiming.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/track_fixtures.hpp"

namespace morvane::models {
namespace {

using testing::lane;
using testing::media_clip;
using testing::parse_json;
using testing::range;
using testing::to_json;

// A clip with every field away from its default.
Clip rich_clip(std::uint64_t id, std::int64_t start) {
  Clip c = media_clip(id, start, 48);
  c.freeze_frame = true;
  c.link = 12;
  c.transform.position = Param<Vec2>::keyframed({{0, {0.0f, 0.1f}, Easing::ease_in()}, {10, {1.0f, 0.5f}, {}}});
  c.speed = {3, 2};
  c.reversed = true;
  c.speed_curve = *speed_curve_preset("lull");
  c.preserve_pitch = false;
  c.volume = Param<float>::keyframed({{0, 0.0f, Easing::bezier(0.1f, 0.2f, 0.3f, 0.4f)}, {24, 1.5f, {}}});
  c.fade_in = 3;
  c.fade_out = 4;
  c.denoise = true;
  c.crop = {0.1f, 0.2f, 0.3f, 0.4f};
  c.flip_h = true;
  c.flip_v = true;
  EffectInstance blur;
  blur.effect_id = "blur";
  blur.params.emplace("radius", Param<float>::constant(0.25f));
  c.effects.push_back(blur);
  c.beats = {-1, 0, 7};
  c.mask = Mask{MaskKind::Heart, 0.5f, true};
  c.chroma_key = ChromaKey{{0, 255, 0}, 0.4f, 0.1f};
  c.stabilize = StabilizeLevel::Smooth;
  c.filter = Filter{"warm", 0.5f};
  c.lut = Lut{"/luts/a.cube", 0.3f};
  c.adjust = ColorAdjustments{0.1f, -0.2f, 0.3f, -0.4f, 0.5f};
  c.animation_in = AnimationRef{"fade_in"};
  c.animation_out = AnimationRef{"fade_out"};
  c.animation_combo = AnimationRef{"pulse"};
  c.audio_role = AudioRole::Sfx;
  c.replaceable = Replaceable{4, SlotMedia::VideoOnly, "hero"};
  c.text_editable = true;
  return c;
}

Timeline rich_timeline() {
  Timeline t = Timeline::make({30000, 1001});
  EXPECT_TRUE(t.add_track(lane(3, TrackKind::Video)));
  EXPECT_TRUE(t.add_track(lane(1, TrackKind::Audio)));
  Track text = lane(2, TrackKind::Text);
  text.locked = true;
  text.pinned = true;
  text.duck_source = true;
  text.muted = true;
  text.enabled = false;
  EXPECT_TRUE(t.add_track(text));
  EXPECT_TRUE(t.insert_clip(TrackId{3}, media_clip(10, 0, 24, {30000, 1001})));
  EXPECT_TRUE(t.insert_clip(TrackId{3}, media_clip(11, 24, 24, {30000, 1001})));
  EXPECT_TRUE(t.insert_clip(TrackId{1}, media_clip(12, 0, 100, {30000, 1001})));
  t.track(TrackId{3})->set_transition(Transition::make(ClipId{10}, ClipId{11}, "wipe_up", 12));
  EXPECT_TRUE(t.add_marker(Marker{MarkerId{5}, RationalTime{12, {30000, 1001}}, "beat \"drop\"", MarkerColor::Orange}));
  t.canvas = CanvasSettings{CanvasAspect::Portrait4x5, {10, 20, 30}};
  return t;
}

Project rich_project() {
  Project p = Project::make("Round \\ trip", 30000, 1001);
  p.schema.extensions = {"x.beta"};
  p.metadata = ProjectMetadata{"about", "someone", "keep cuts short"};
  EXPECT_TRUE(p.insert_media(MediaSource{MediaId{1}, "/m/a.mp4", 1920, 1080, {30000, 1001}, {900, {30000, 1001}}, true, false}));
  EXPECT_TRUE(p.insert_media(MediaSource{MediaId{2}, "/m/b.png", 640, 480, {1, 1}, {1, {1, 1}}, false, true}));
  p.timeline = rich_timeline();
  return p;
}

template <class T>
std::function<::testing::AssertionResult()> round_trips(T record) {
  return [record] {
    const std::string text = to_json(record);
    auto back = T::from_json(parse_json(text));
    if (!back) return ::testing::AssertionFailure() << back.error().message() << "\n" << text;
    if (!(*back == record)) return ::testing::AssertionFailure() << "changed on reading:\n" << text;
    if (to_json(*back) != text) return ::testing::AssertionFailure() << "written differently the second time";
    return ::testing::AssertionSuccess();
  };
}

TEST(TimelineRoundTrip, EveryRecord) {
  struct Case {
    const char* record;
    std::function<::testing::AssertionResult()> check;
  };
  const std::vector<Case> cases = {
      {"Marker", round_trips(Marker{MarkerId{3}, RationalTime{-4, {24, 1}}, "", MarkerColor::Green})},
      {"CanvasSettings default", round_trips(CanvasSettings{})},
      {"CanvasSettings", round_trips(CanvasSettings{CanvasAspect::Wide16x9, {255, 0, 1}})},
      {"MediaSource", round_trips(MediaSource{MediaId{8}, "/a b/c.mov", 1, 2, {25, 1}, {50, {25, 1}}, false, true})},
      {"ProjectMetadata", round_trips(ProjectMetadata{"d", std::nullopt, "r"})},
      {"CropRect", round_trips(CropRect{0.25f, 0.0f, 0.5f, 1.0f})},
      {"Replaceable", round_trips(Replaceable{1, SlotMedia::AudioOnly, std::nullopt})},
      {"Clip with defaults", round_trips(media_clip(1, 0, 24))},
      {"Clip with every field set", round_trips(rich_clip(2, 100))},
      {"Clip with generated content", round_trips(testing::text_clip(3, 5, 10))},
      {"Track", round_trips(*rich_timeline().track(TrackId{3}))},
      {"Timeline", round_trips(rich_timeline())},
      {"Project", round_trips(rich_project())},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check()) << c.record;
}

}  // namespace
}  // namespace morvane::models
