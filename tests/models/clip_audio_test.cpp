#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "models/clip.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/model_fixtures.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::media_clip;
using testing::range;

const Param<float> unity = Param<float>::constant(1.0f);

TEST(VolumeGain, FadesRampAndMultiply) {
  struct Case {
    std::int64_t local, duration, fade_in, fade_out;
    float gain;
  };
  const Case cases[] = {
      {0, 100, 10, 0, 0.0f},    {5, 100, 10, 0, 0.5f},   {10, 100, 10, 0, 1.0f},   {-3, 100, 10, 0, 0.0f},
      {90, 100, 0, 10, 1.0f},   {95, 100, 0, 10, 0.5f},  {99, 100, 0, 10, 0.1f},   {100, 100, 0, 10, 0.0f},
      {120, 100, 0, 10, 0.0f},  {5, 10, 10, 10, 0.25f},
      // A local tick far past the clip must not wrap back into full gain.
      {std::numeric_limits<std::int64_t>::max(), -10, 0, 10, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Clip::volume_gain_at(c.local, c.duration, unity, c.fade_in, c.fade_out), c.gain)
        << c.local << " in " << c.duration;
  EXPECT_FLOAT_EQ(Clip::volume_gain_at(50, 100, Param<float>::constant(2.0f), 0, 0), 2.0f);
}

TEST(TimelineBeats, MappedLinearlyOntoTheClip) {
  Clip clip = Clip::make(ClipId{1}, ClipSource::Media{MediaId{1}, range(10, 20)}, range(100, 40));
  clip.beats = {30, 20, 10};
  EXPECT_EQ(clip.timeline_beats(), (std::vector<std::int64_t>{100, 120}));
  clip.reversed = true;
  EXPECT_EQ(clip.timeline_beats(), (std::vector<std::int64_t>{120, 140}));

  Clip no_source = clip;
  no_source.content = ClipSource::Media{MediaId{1}, range(10, 0)};
  EXPECT_TRUE(no_source.timeline_beats().empty());
  Clip generated = testing::text_clip(2, 0, 10);
  generated.beats = {1, 2};
  EXPECT_TRUE(generated.timeline_beats().empty());
}

TEST(FreezeFrame, ChecksInOrder) {
  const Clip clip = media_clip(1, 0, 48);
  const RationalTime at{10, {24, 1}};
  const TimeRange hold = range(24, 12);
  Clip frozen = clip;
  frozen.freeze_frame = true;
  struct Case {
    const char* why;
    Clip clip;
    RationalTime at;
    TimeRange hold;
    const char* error;
  };
  const Case cases[] = {
      {"generated content, wrong rates too", testing::text_clip(2, 0, 10), RationalTime{1, {5, 1}}, range(0, 1, {9, 1}),
       "invalid parameter: freeze frame requires a media-backed clip"},
      {"already frozen", frozen, at, hold, "invalid parameter: clip is already a freeze frame"},
      {"source rate", clip, RationalTime{10, {30, 1}}, hold,
       "rate mismatch: expected Rational { num: 24, den: 1 }, got Rational { num: 30, den: 1 }"},
      {"hold start rate", clip, at, range(0, 1, {25, 1}),
       "rate mismatch: expected Rational { num: 24, den: 1 }, got Rational { num: 25, den: 1 }"},
      {"at the source end", clip, RationalTime{48, {24, 1}}, hold,
       "invalid time range (negative or zero duration where positive required)"},
      {"empty hold", clip, at, range(24, 0), "invalid time range (negative or zero duration where positive required)"},
      {"hold end overflows", clip, at, range(std::numeric_limits<std::int64_t>::max(), 2), "time arithmetic overflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.clip.freeze_frame_clip(c.at, c.hold)), c.error) << c.why;
  EXPECT_TRUE(clip.freeze_frame_clip(RationalTime{47, {24, 1}}, hold)) << "the last source tick";
}

TEST(FreezeFrame, HoldsTheLookAtTheFreezeMoment) {
  Clip clip = media_clip(ClipId::next()->value, 0, 100);  // an id the counter has handed out
  clip.transform.opacity = Param<float>::keyframed({{0, 0.0f, {}}, {100, 1.0f, {}}});
  clip.speed = {2, 1};
  clip.volume = Param<float>::constant(0.5f);
  clip.beats = {3};
  clip.link = 4;
  clip.crop = {0.1f, 0.1f, 0.5f, 0.5f};
  clip.animation_in = AnimationRef{"fade_in"};
  auto still = clip.freeze_frame_clip(RationalTime{30, {24, 1}}, range(50, 10));
  ASSERT_TRUE(still) << error_text(still);
  EXPECT_NE(still->id, clip.id);
  EXPECT_TRUE(still->freeze_frame);
  EXPECT_EQ(still->timeline, range(50, 10));
  EXPECT_EQ(still->content.get_if<ClipSource::Media>()->source, range(30, 1));
  ASSERT_NE(still->transform.opacity.constant_value(), nullptr);
  EXPECT_FLOAT_EQ(*still->transform.opacity.constant_value(), 0.5f);
  EXPECT_EQ(still->speed, (Rational{1, 1}));
  EXPECT_EQ(still->volume, Param<float>::constant(1.0f));
  EXPECT_TRUE(still->beats.empty());
  EXPECT_FALSE(still->link);
  EXPECT_FALSE(still->animation_in);
  EXPECT_EQ(still->crop, clip.crop);
}

TEST(ExtractAudio, KeepsTheSoundDropsThePicture) {
  Clip clip = media_clip(ClipId::next()->value, 0, 100);  // an id the counter has handed out
  clip.speed = {2, 1};
  clip.volume = Param<float>::keyframed({{0, 0.5f, {}}, {50, 1.0f, {}}});
  clip.beats = {5, 9};
  clip.crop = {0.1f, 0.1f, 0.5f, 0.5f};
  clip.effects.push_back(EffectInstance{});
  clip.transform.scale = Param<float>::constant(2.0f);
  auto audio = clip.extract_audio_clip();
  ASSERT_TRUE(audio) << error_text(audio);
  EXPECT_NE(audio->id, clip.id);
  EXPECT_EQ(audio->speed, clip.speed);
  EXPECT_EQ(audio->volume, clip.volume);
  EXPECT_EQ(audio->beats, clip.beats);
  EXPECT_EQ(audio->audio_role, AudioRole::Extracted);
  EXPECT_TRUE(audio->effects.empty());
  EXPECT_EQ(audio->crop, CropRect{});
  EXPECT_EQ(audio->transform, AnimatedTransform{});

  EXPECT_EQ(error_text(testing::text_clip(2, 0, 1).extract_audio_clip()),
            "invalid parameter: audio extraction requires a media-backed clip");
  Clip frozen = clip;
  frozen.freeze_frame = true;
  EXPECT_EQ(error_text(frozen.extract_audio_clip()), "invalid parameter: freeze-frame clips are silent");
}

TEST(ShiftKeyframes, MovesEveryKeyButTheSpeedCurve) {
  Clip clip = media_clip(ClipId::next()->value, 0, 100);  // an id the counter has handed out
  clip.volume = Param<float>::keyframed({{60, 0.5f, {}}, {90, 1.0f, {}}});
  clip.speed_curve = Param<float>::keyframed({{0, 1.0f, {}}, {1000, 2.0f, {}}});
  const Param<float> curve = clip.speed_curve;
  ASSERT_TRUE(clip.shift_keyframes(-48));
  EXPECT_EQ(clip.volume.keyframes()[0].tick, 12);
  EXPECT_EQ(clip.speed_curve, curve);
  EXPECT_EQ(clip.transform, AnimatedTransform{}) << "constants are left as they are";

  Clip edge = media_clip(2, 0, 10);
  edge.volume = Param<float>::keyframed({{std::numeric_limits<std::int64_t>::min(), 1.0f, {}}});
  EXPECT_EQ(error_text(edge.shift_keyframes(-1)), "time arithmetic overflow");
}

}  // namespace
}  // namespace morvane::models
