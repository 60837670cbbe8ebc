#include "desktop/timeline/drag.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;
using Ids = std::vector<std::string>;

SelectionModel selected(Ids ids) { return SelectionModel(std::move(ids)); }

// Row 0 V1: a [5, 15), s1 [30, 40); row 1 V2: b [20, 25), s2 [60, 70);
// row 2 V3: s3 [0, 10); row 3 audio: x [5, 15); row 4 locked L: l [100, 110);
// row 5 V4: empty.
struct Drag : ::testing::Test {
  SequenceData sequence;
  void SetUp() override {
    TrackRow v1 = track_row("V1", 0, {clip_row("a", 5, 10), clip_row("s1", 30, 10)});
    TrackRow v2 = track_row("V2", 0, {clip_row("b", 20, 5), clip_row("s2", 60, 10)});
    v2.color = {2, 2, 2, 255};
    TrackRow v3 = track_row("V3", 0, {clip_row("s3", 0, 10)});
    TrackRow audio = track_row("A", 1, {clip_row("x", 5, 10)});
    TrackRow locked = track_row("L", 0, {clip_row("l", 100, 10)});
    locked.locked = true;
    TrackRow v4 = track_row("V4", 0, {});
    v4.color = {4, 4, 4, 255};
    sequence = sequence_of({v1, v2, v3, audio, locked, v4});
  }
};

TEST_F(Drag, FramesNeverGoBeforeZeroAndGrabbedClipMustBeSelected) {
  const DragPlan plan = drag_rows_model(sequence, selected({"b", "a"}), "V1", "a", -20, 0, 1000, 0);
  ASSERT_TRUE(plan.valid);
  EXPECT_EQ(plan.frame_delta, -5);
  EXPECT_EQ(plan.row_delta, 0);
  EXPECT_FALSE(plan.unchanged);
  EXPECT_EQ(plan.targets.rows(), (std::vector<DragTargetRow>{{"a", "V1", 0}, {"b", "V2", 15}}));
  EXPECT_EQ(plan.ghosts.rows(), (std::vector<ClipSpanRect>{{{0, 0, 0, 255}, 10, 0, 0}, {{2, 2, 2, 255}, 5, 1, 15}}));
  EXPECT_EQ(resolve_group_move_targets(sequence, selected({"b", "a"}), "V1", "a", -20, 0, 1000, 0).rows(),
            plan.targets.rows());

  const DragPlan not_selected = drag_rows_model(sequence, selected({"b"}), "V1", "a", 5, 0, 1000, 0);
  EXPECT_FALSE(not_selected.valid);
  EXPECT_TRUE(not_selected.unchanged);
  EXPECT_TRUE(not_selected.ghosts.empty());
  EXPECT_TRUE(not_selected.targets.empty());
  EXPECT_FALSE(drag_rows_model(sequence, selected({"a"}), "V2", "a", 5, 0, 1000, 0).valid) << "wrong track";
}

TEST_F(Drag, RowChanges) {
  struct Case {
    Ids selection;
    std::string track, clip;
    std::int32_t delta, row;
    bool valid;
    std::int32_t frames, rows;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, "V1", "a", 0, 1, true, 0, 1, "one row down fits"},
      {{"a", "x"}, "V1", "a", 3, 1, true, 3, 0, "video and audio never change rows"},
      {{"a", "b"}, "V1", "a", 2, 2, true, 2, 0, "a would overlap s3: the frame change alone"},
      {{"a"}, "V1", "a", 0, 3, true, 0, 0, "an audio row is no place for video"},
      {{"a"}, "V1", "a", 0, 4, true, 0, 0, "nor is a locked row"},
      {{"a", "b"}, "V1", "a", 0, 5, true, 0, 0, "b would fall off the last row"},
      {{"a", "b"}, "V1", "a", 20, 0, false, 0, 0, "a overlaps s1 on every attempt"},
      {{"l"}, "L", "l", 5, 4, false, 0, 0, "along its locked row nothing fits"},
      {{"l"}, "L", "l", 5, 5, true, 5, 1, "onto an unlocked row it fits"},
      {{"a"}, "V1", "a", 0, 0, true, 0, 0, "no move"},
  };
  for (const Case& c : cases) {
    const DragPlan plan = drag_rows_model(sequence, selected(c.selection), c.track, c.clip, c.delta, c.row, 1000, 0);
    EXPECT_EQ(plan.valid, c.valid) << c.why;
    EXPECT_EQ(plan.frame_delta, c.frames) << c.why;
    EXPECT_EQ(plan.row_delta, c.rows) << c.why;
    EXPECT_EQ(plan.unchanged, c.frames == 0 && c.rows == 0) << c.why;
  }
  const DragPlan moved = drag_rows_model(sequence, selected({"l"}), "L", "l", 5, 5, 1000, 0);
  EXPECT_EQ(moved.targets.rows(), (std::vector<DragTargetRow>{{"l", "V4", 105}}));
  EXPECT_EQ(moved.ghosts[0].color, (UiColor{4, 4, 4, 255})) << "the colour of the target row";
}

TEST(DragSnap, SnapsFallsBackAndNeverPassesZero) {
  TrackRow v1 = track_row("V1", 0, {clip_row("a", 10, 10), clip_row("s", 22, 8)});
  TrackRow v2 = track_row("V2", 0, {clip_row("b", 30, 5), clip_row("s4", 36, 14)});
  const SequenceData sequence = sequence_of({v1, v2});
  struct Case {
    Ids selection;
    std::int32_t delta, playhead, threshold;
    bool snapped;
    std::int32_t guide, frames;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"a"}, 0, 1000, 6, true, 22, 2, "the end snaps even when the clip is shorter than twice the threshold"},
      {{"a"}, 0, 1000, 0, false, 0, 0, "threshold 0 never snaps"},
      {{"a", "b"}, 0, 13, 5, false, 0, 0, "the snap to the playhead would push b into s4"},
      {{"a"}, -8, 1000, 3, true, 0, -10, "frame 0 by the start"},
      {{"a"}, 0, 1000, 1, false, 0, 0, "no candidate within reach"},
  };
  for (const Case& c : cases) {
    const DragPlan plan = drag_rows_model(sequence, selected(c.selection), "V1", "a", c.delta, 0, c.playhead,
                                          c.threshold);
    ASSERT_TRUE(plan.valid) << c.why;
    EXPECT_EQ(plan.snapped, c.snapped) << c.why;
    EXPECT_EQ(plan.guide, c.guide) << c.why;
    EXPECT_EQ(plan.frame_delta, c.frames) << c.why;
  }
  // The snap to s's end would push the earlier selected clip y before frame 0: dropped.
  const SequenceData two = sequence_of(
      {track_row("V", 0, {clip_row("y", 2, 3), clip_row("z", 20, 10)}), track_row("W", 0, {clip_row("s", 0, 15)})});
  const DragPlan plan = drag_rows_model(two, selected({"y", "z"}), "V", "z", -18, 0, 1000, 4);
  ASSERT_TRUE(plan.valid);
  EXPECT_FALSE(plan.snapped);
  EXPECT_EQ(plan.guide, 0);
  EXPECT_EQ(plan.frame_delta, -2);
}

}  // namespace
}  // namespace morvane::desktop::timeline
