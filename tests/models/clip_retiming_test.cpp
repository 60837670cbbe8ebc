#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "models/clip.hpp"
#include "models/retiming.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/model_fixtures.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::range;

constexpr Rational fps30{30, 1};

// Timeline 100..200 over source 0..100, both at 30/1.
Clip hundred_tick_clip() {
  return Clip::make(ClipId{1}, ClipSource::Media{MediaId{1}, range(0, 100, fps30)}, range(100, 100, fps30));
}

std::optional<std::int64_t> shown_at(const Clip& clip, std::int64_t at) {
  auto result = clip.source_time_at(RationalTime{at, clip.timeline.start.rate});
  EXPECT_TRUE(result) << error_text(result);
  if (!result || !*result) return std::nullopt;
  return (*result)->value;
}

TEST(SourceTimeAt, ConstantSpeedReverseAndBounds) {
  struct Case {
    const char* why;
    Rational speed;
    bool reversed;
    std::int64_t at;
    std::optional<std::int64_t> shown;
  };
  const Case cases[] = {
      {"plain", {1, 1}, false, 150, 50},
      {"end is outside", {1, 1}, false, 200, std::nullopt},
      {"before the start", {1, 1}, false, 99, std::nullopt},
      {"reversed at the start shows the last tick", {1, 1}, true, 100, 99},
      {"reversed", {1, 1}, true, 150, 49},
      {"double speed clamps to the last tick", {2, 1}, false, 150, 99},
      {"half speed", {1, 2}, false, 151, 25},
      // Speeds with a field <= 0 can come from a file: they play as 1/1.
      {"zero denominator", {1, 0}, false, 150, 50},
      {"zero over zero", {0, 0}, false, 150, 50},
      {"negative", {-2, 1}, false, 150, 50},
  };
  for (const Case& c : cases) {
    Clip clip = hundred_tick_clip();
    clip.speed = c.speed;
    clip.reversed = c.reversed;
    EXPECT_EQ(shown_at(clip, c.at), c.shown) << c.why;
  }
}

TEST(SourceTimeAt, RatesFreezeAndGeneratedContent) {
  Clip clip = Clip::make(ClipId{1}, ClipSource::Media{MediaId{1}, range(0, 100, {25, 1})}, range(0, 100, {50, 1}));
  auto at3 = clip.source_time_at(RationalTime{3, {50, 1}});
  ASSERT_TRUE(at3 && *at3);
  EXPECT_EQ(**at3, (RationalTime{2, {25, 1}})) << "1.5 rounds away from zero";

  EXPECT_EQ(error_text(hundred_tick_clip().source_time_at(RationalTime{150, {24, 1}})),
            "rate mismatch: expected Rational { num: 24, den: 1 }, got Rational { num: 30, den: 1 }");

  Clip frozen = hundred_tick_clip();
  frozen.content = ClipSource::Media{MediaId{1}, range(42, 1, fps30)};
  frozen.freeze_frame = true;
  frozen.reversed = true;
  frozen.speed = {3, 1};
  for (std::int64_t at : {100, 150, 199}) EXPECT_EQ(shown_at(frozen, at), 42);

  EXPECT_EQ(shown_at(testing::text_clip(3, 100, 100, fps30), 150), std::nullopt);
}

TEST(SourceTimeAt, SpeedCurves) {
  Clip constant = hundred_tick_clip();
  constant.speed_curve = SpeedCurve::constant(2.0f);
  constant.speed = {5, 1};
  EXPECT_EQ(shown_at(constant, 150), 50) << "a constant curve spreads the source evenly, whatever the speed";

  Clip ramp = Clip::make(ClipId{1}, ClipSource::Media{MediaId{1}, range(0, 1000, fps30)}, range(0, 1000, fps30));
  ramp.speed_curve = *speed_curve_preset("ramp_up");
  EXPECT_EQ(shown_at(ramp, 500), 261);
  ramp.reversed = true;
  EXPECT_EQ(shown_at(ramp, 0), 999);

  Clip empty = hundred_tick_clip();
  empty.speed_curve = SpeedCurve::keyframed({});
  empty.speed = {2, 1};
  EXPECT_EQ(shown_at(empty, 125), 50) << "an empty curve acts as none: the speed applies";
  EXPECT_DOUBLE_EQ(empty.effective_curve_speed(), 1.0);
}

TEST(SourceTimeAt, TickLimitsNeverWrap) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  Clip near_end = Clip::make(ClipId{1}, ClipSource::Media{MediaId{1}, range(0, 100, fps30)},
                             range(max - 10, 100, fps30));
  EXPECT_EQ(shown_at(near_end, max - 5), 5) << "the end saturates instead of wrapping below the start";

  Clip fast = Clip::make(ClipId{1}, ClipSource::Media{MediaId{1}, range(max - 100, 100, fps30)},
                         range(0, max, fps30));
  fast.speed = {std::numeric_limits<std::int32_t>::max(), 1};
  EXPECT_EQ(shown_at(fast, max - 1), max - 1) << "a huge offset clamps to the last source tick";
  fast.reversed = true;
  EXPECT_EQ(shown_at(fast, max - 1), max - 100);
}

TEST(LocalTick, ClampedToTheClip) {
  const Clip clip = hundred_tick_clip();
  EXPECT_EQ(clip.local_tick_clamped(90), 0);
  EXPECT_EQ(clip.local_tick_clamped(150), 50);
  EXPECT_EQ(clip.local_tick_clamped(500), 99);
  EXPECT_EQ(clip.local_tick_clamped(std::numeric_limits<std::int64_t>::min()), 0);
  EXPECT_DOUBLE_EQ(clip.local_tick_clamped_f64(150.5), 50.5);
  Clip empty = clip;
  empty.timeline.duration.value = 0;
  EXPECT_EQ(empty.local_tick_clamped(150), 0);
}

}  // namespace
}  // namespace morvane::models
