#include "decoder/video_fetch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane::decoder {
namespace {

using models::Rational;
using models::RationalTime;

constexpr Rational k30{30, 1};

TEST(VideoFetch, WindowIsTheFramesOneSeekCosts) {
  struct Case {
    double seek, frame, fps, window;
    const char* why;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {300, 10, 30, 1.0, "30 frames at 30 fps"},
      {300, 10, 2, 10.0, "30 frames at 2 fps would be 15 s: capped at 10"},
      {10, 10, 30, 2.0 / 30, "at least two frames"},
      {-5, 10, 30, 2.0 / 30, "a negative ratio counts as 0"},
      {0, 0, 30, 2.0 / 30, "0/0 is not a number and counts as 0"},
      {nan, 10, 30, 2.0 / 30, "a NaN cost counts as 0"},
      {300, 10, 0.1, 10.0, "below 0.2 fps two frames exceed the cap; the cap wins"},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(fetch_window_seconds(c.seek, c.frame, c.fps), c.window) << c.why;
}

TEST(VideoFetch, DecidesBetweenDecodingForwardAndSeeking) {
  struct Case {
    std::optional<RationalTime> last;
    RationalTime target;
    Rational rate;
    bool forward;
    const char* why;
  };
  const RationalTime one_second{10'000'000, {10'000'000, 1}};
  const Case cases[] = {
      {std::nullopt, {0, k30}, k30, false, "fresh decoder seeks"},
      {one_second, {45, k30}, k30, true, "15 frames ahead decodes forward"},
      {one_second, {60, k30}, k30, true, "30 frames ahead is the window's edge"},
      {one_second, {61, k30}, k30, false, "31 frames ahead seeks"},
      {one_second, {90, k30}, k30, false, "60 frames ahead seeks"},
      {one_second, {30, k30}, k30, false, "the same picture seeks"},
      {one_second, {29, k30}, k30, false, "backwards seeks"},
      {one_second, {10'000'001, {10'000'000, 1}}, k30, false, "one tick later is close"},
      {one_second, {10'000'002, {10'000'000, 1}}, k30, true, "two ticks later is not"},
      {one_second, {31, k30}, Rational{0, 0}, true, "undeclared rate works at 30 fps"},
      {one_second, {100, k30}, Rational{0, 0}, false, "undeclared rate: 70 frames ahead seeks"},
      {RationalTime{1, {0, 1}}, {31, k30}, k30, false, "last picture without a rate"},
      {one_second, {31, {30, 0}}, k30, false, "target without a rate"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_forward_preferred(c.last, c.target, kInitialSeekCostMs, kInitialFrameCostMs, c.rate), c.forward)
        << c.why;
  }
}

TEST(VideoFetch, ClosenessAllowsTheTimestampResolution) {
  const FetchRate rate = FetchRate::of(k30);
  const RationalTime frame_one_ms{33, {1000, 1}};
  EXPECT_FALSE(time_close(frame_one_ms, {1, k30}, rate)) << "3333 ticks apart";
  EXPECT_TRUE(time_close(frame_one_ms, {1, k30}, rate, 10'000)) << "within one millisecond";
  EXPECT_FALSE(time_close({0, k30}, {1, k30}, rate, 10'000'000)) << "never more than half a frame";
  EXPECT_FALSE(time_close({1, k30}, {0, k30}, rate)) << "a later time is not close to an earlier target";
  EXPECT_TRUE(time_close({0, k30}, {0, {1, 1}}, rate));
  EXPECT_FALSE(time_close({INT64_MIN, {1, 1}}, {INT64_MAX, {1, 1}}, rate)) << "overflow is not close";
}

TEST(VideoFetch, ConvertsTargetsToFramesAndTicks) {
  EXPECT_EQ(frame_index_at({3, k30}, k30), 3);
  EXPECT_EQ(frame_index_at({21, {60, 1}}, k30), 11) << "10.5 rounds away from zero";
  EXPECT_EQ(frame_index_at({-21, {60, 1}}, k30), -11);
  EXPECT_EQ(frame_index_at({5, {0, 1}}, k30), 0);
  EXPECT_EQ(frame_index_at({10'010'000, {10'000'000, 1}}, {30000, 1001}), 30);

  EXPECT_EQ(ticks_of({1, k30}), 333'333) << "truncated toward zero";
  EXPECT_EQ(ticks_of({-1, k30}), -333'333);
  EXPECT_EQ(ticks_of({7, {0, 0}}), 70'000'000) << "parts below 1 count as 1";
  EXPECT_EQ(ticks_of({INT64_MAX, {1, 1}}), INT64_MAX) << "saturated";
}

TEST(VideoFetch, CostsFollowMeasurementsWithWeightPointThree) {
  EXPECT_DOUBLE_EQ(smoothed_cost(300.0, 100.0), 240.0);
  EXPECT_DOUBLE_EQ(smoothed_cost(10.0, 20.0), 13.0);
}

}  // namespace
}  // namespace morvane::decoder
