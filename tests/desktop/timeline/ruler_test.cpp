#include "desktop/timeline/ruler.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "desktop/timeline/timecode.hpp"
#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;

TEST(Ruler, StepsByZoom) {
  struct Case {
    std::int64_t fps;
    float px;
    RulerSteps steps;
    const char* why;
  };
  const std::vector<Case> cases = {
      {30, 4, {30, 5}, "no fraction of a second reaches 90 px; 5 frames are 20 px"},
      {30, 10, {10, 2}, "ten frames are 100 px"},
      {30, 100, {1, 1}, "one frame is enough"},
      {25, 10, {25, 5}, "25 fps tries only 1 and 5 as fractions"},
      {25, 20, {5, 1}, "5 frames are 100 px at 25 fps"},
      {30, 0.01f, {30 * 300, 30 * 50}, "five minutes, minor steps of a sixth"},
      {30, 0.00001f, {30 * 36000, 30 * 36000}, "nothing qualifies: ten hours, major ticks only"},
  };
  for (const Case& c : cases) EXPECT_EQ(ruler_steps(c.fps, c.px), c.steps) << c.why;
  EXPECT_EQ(whole_fps(30000, 1001), 30);
  EXPECT_EQ(whole_fps(24, 1), 24);
}

TEST(Ruler, TicksAndLabels) {
  const RowModel<RulerTick> ticks = ruler_ticks(0, 400, 10, 30, 1);
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks[0], (RulerTick{"00:00", 0, true}));
  EXPECT_EQ(ticks[1], (RulerTick{"", 20, false}));
  EXPECT_EQ(ticks[5], (RulerTick{"10f", 100, true}));
  EXPECT_EQ(ticks[10], (RulerTick{"20f", 200, true}));
  EXPECT_EQ(ticks[15], (RulerTick{"00:01", 300, true}));
  // 400 px plus a 60 px margin reach frame 46.
  EXPECT_EQ(ticks.rows().back().x, 460);

  const RowModel<RulerTick> scrolled = ruler_ticks(-3000, 300, 10, 30, 1);
  EXPECT_EQ(scrolled[0].x, std::round(294 * 10.0f - 3000));
  const RowModel<RulerTick> origin_inside = ruler_ticks(150, 400, 10, 30, 1);
  EXPECT_EQ(origin_inside[0].x, 150) << "no tick for negative frames";

  const RowModel<RulerTick> hours = ruler_ticks(-(3723.0f * 30 * 0.01f), 100, 0.01f, 30, 1);
  bool hour_label = false;
  for (const RulerTick& tick : hours) hour_label |= tick.label == "1:00:00";
  EXPECT_TRUE(hour_label);

  EXPECT_LE(ruler_ticks(0, 1e9f, 1, 30, 1).size(), max_ruler_ticks);
  EXPECT_EQ(ruler_ticks(0, 1e9f, 1, 30, 1).size(), max_ruler_ticks);
  for (const auto& [width, px, num, den] : std::vector<std::tuple<float, float, int, int>>{
           {0, 10, 30, 1}, {400, 0, 30, 1}, {400, -1, 30, 1}, {400, 10, 0, 1}, {400, 10, 30, 0}, {-5, 10, 30, 1}})
    EXPECT_TRUE(ruler_ticks(0, width, px, num, den).empty()) << width << " " << px << " " << num << "/" << den;
}

TEST(Timecode, PlainAndDropFrame) {
  struct Case {
    std::int64_t frame;
    std::int64_t num, den;
    bool drop;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1800, 30000, 1001, true, "00:01:00;02"},
      {1799, 30000, 1001, true, "00:00:59;29"},
      {17982, 30000, 1001, true, "00:10:00;00"},
      {1800, 30000, 1001, false, "00:01:00:00"},
      {1800, 30, 1, false, "00:01:00:00"},
      {1962, 30, 1, false, "00:01:05:12"},
      {100 * 3600 * 25, 25, 1, false, "100:00:00:00"},
      {3600, 60000, 1001, true, "00:01:00;04"},
      {-5, 30, 1, false, "00:00:00:00"},
      {100, 0, 1, false, "00:00:00:00"},
      {100, 30, -1, true, "00:00:00:00"},
      {9223372036854775807, 30, 1, true, format_timecode(9223372036854775807, 30, 1, true)},
  };
  for (const Case& c : cases) EXPECT_EQ(format_timecode(c.frame, c.num, c.den, c.drop), c.text) << c.frame;
}

TEST(Timecode, SequenceEnd) {
  const SequenceData empty = sequence_of({});
  EXPECT_EQ(sequence_end_frame(empty), (SequenceLength{1, 30, 0}));

  struct Case {
    std::vector<ClipRow> clips;
    std::int32_t end;
    const char* why;
  };
  ClipRow slow = clip_row("a", 0, 25, 24, 1);
  ClipRow mixed = clip_row("b", 30, 10);
  mixed.length_num = 15;  // 10 frames at 15 fps are 20 timeline frames
  ClipRow broken = clip_row("c", 0, 1000, 0, 1);
  ClipRow broken_length = clip_row("d", 0, 1000);
  broken_length.length_den = -1;
  ClipRow far = clip_row("e", 2147483647, 2147483647);
  const std::vector<Case> cases = {
      {{slow}, 32, "31.25 frames round up"},
      {{clip_row("x", 10, 20), clip_row("y", 5, 10)}, 30, "the latest end"},
      {{mixed}, 50, "start and length at their own rates"},
      {{broken, broken_length, clip_row("z", 0, 7)}, 7, "rows with a broken rate are skipped"},
      {{far}, 2147483647, "the end saturates"},
  };
  for (const Case& c : cases) {
    const SequenceData sequence = sequence_of({track_row("t", 0, c.clips), track_row("a", 1, {})});
    EXPECT_EQ(sequence_end_frame(sequence).end_frame, c.end) << c.why;
  }
  SequenceData no_rate = sequence_of({track_row("t", 0, {slow})});
  no_rate.rate_num = 0;
  EXPECT_EQ(sequence_end_frame(no_rate).end_frame, 0);
}

}  // namespace
}  // namespace morvane::desktop::timeline
