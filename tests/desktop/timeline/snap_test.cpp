#include "desktop/timeline/snap.hpp"

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;

}  // namespace

std::ostream& operator<<(std::ostream& out, const SnapResult& r) {
  return out << "{guide " << r.guide << ", start " << r.start << ", snapped " << r.snapped << "}";
}
std::ostream& operator<<(std::ostream& out, const InsertSlot& r) {
  return out << "{insert_at " << r.insert_at << ", start " << r.start << ", unchanged " << r.unchanged << "}";
}
std::ostream& operator<<(std::ostream& out, const MoveTarget& r) {
  return out << "{track '" << r.track_id << "', insert_at " << r.insert_at << ", length " << r.length << ", start "
             << r.start << ", guide " << r.guide << ", row " << r.row << ", snapped " << r.snapped << ", insert "
             << r.insert << ", new_track " << r.new_track << ", unchanged " << r.unchanged << ", valid " << r.valid
             << "}";
}
std::ostream& operator<<(std::ostream& out, const DropTarget& r) {
  return out << "{track '" << r.track_id << "', insert_at " << r.insert_at << ", start " << r.start << ", guide "
             << r.guide << ", row " << r.row << ", snapped " << r.snapped << ", insert " << r.insert << "}";
}
std::ostream& operator<<(std::ostream& out, const CutPoint& r) {
  return out << "{clip '" << r.clip_id << "', frame " << r.frame << ", row " << r.row << ", found " << r.found << "}";
}

namespace {

MarkerRow marker_at(std::int32_t frame) {
  MarkerRow marker;
  marker.frame = frame;
  return marker;
}

SequenceData with_markers(SequenceData sequence, std::vector<std::int32_t> frames) {
  std::vector<MarkerRow> markers;
  for (const std::int32_t frame : frames) markers.push_back(marker_at(frame));
  sequence.markers = RowModel<MarkerRow>(std::move(markers));
  return sequence;
}

TEST(Snap, CandidatesOrderAndThresholds) {
  ClipRow beat_clip = clip_row("other", 200, 50);
  beat_clip.beats = RowModel<std::int32_t>(std::vector<std::int32_t>{230});
  ClipRow own = clip_row("me", 500, 10);
  own.beats = RowModel<std::int32_t>(std::vector<std::int32_t>{505});
  const SequenceData sequence = with_markers(
      sequence_of({track_row("V", 0, {beat_clip, own}), track_row("W", 0, {clip_row("me", 700, 10)})}), {120, 400});

  struct Case {
    std::int32_t start, length, threshold, playhead;
    SnapResult expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {3, 10, 0, 0, {3, 3, false}, "threshold 0 never snaps"},
      {-2, 10, -4, 0, {-2, -2, false}, "a negative threshold never snaps"},
      {26, 10, 6, 40, {26, 26, false}, "threshold 6: a 10-frame end takes no part"},
      {26, 10, 5, 40, {40, 30, true}, "threshold 5: the end snaps to the playhead"},
      {122, 20, 3, 124, {124, 124, true}, "playhead and marker at equal distance: the playhead"},
      {197, 20, 3, 1000, {200, 200, true}, "a clip start"},
      {403, 20, 3, 400, {400, 400, true}, "the playhead beats a marker at the same frame"},
      {123, 20, 3, 120, {120, 120, true}, "start 3 after the playhead beats an end 3 before a marker"},
      {228, 4, 2, 1000, {230, 230, true}, "a beat of another clip"},
      {503, 4, 2, 1000, {503, 503, false}, "the moving clip's own beat never attracts it"},
      {498, 30, 3, 1000, {498, 498, false}, "... nor does its own start"},
      {698, 4, 3, 1000, {700, 700, true}, "the same id on another track attracts"},
      {5, 10, 5, 1000, {0, 0, true}, "frame 0 by the start"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snap_clip_span(sequence, "V", "me", c.start, c.length, c.threshold, c.playhead), c.expected) << c.why;
  }
  // The end snapping to frame 0 gives a negative start; callers clamp it.
  const SequenceData empty = sequence_of({});
  EXPECT_EQ(snap_clip_span(empty, "", "", -15, 20, 6, 1000), (SnapResult{0, -20, true}));
}

TEST(Snap, FreeSpansAndTheMainTrack) {
  const RowModel<ClipRow> clips({clip_row("a", 10, 10), clip_row("b", 30, 10)});
  EXPECT_TRUE(span_is_free(clips, 20, 10, std::nullopt)) << "touching is free";
  EXPECT_FALSE(span_is_free(clips, 19, 2, std::nullopt));
  EXPECT_TRUE(span_is_free(clips, 15, 5, "a"));
  EXPECT_TRUE(span_is_free({}, 0, 100, std::nullopt));

  TrackRow first_main = track_row("M1", 0, {});
  first_main.main = true;
  TrackRow second_main = track_row("M2", 0, {});
  second_main.main = true;
  const RowModel<TrackRow> tracks({track_row("T", 2, {}), first_main, second_main});
  EXPECT_TRUE(is_main_track(tracks, "M1"));
  EXPECT_FALSE(is_main_track(tracks, "M2")) << "only the first main row counts";
  EXPECT_FALSE(is_main_track(RowModel<TrackRow>({track_row("T", 0, {})}), "T"));
}

TEST(Snap, InsertSlots) {
  // Spans 0-10, 10-30 (the moved clip), 30-40, 40-60.
  const RowModel<ClipRow> clips(
      {clip_row("a", 0, 10), clip_row("me", 10, 20), clip_row("c", 30, 10), clip_row("d", 40, 20)});
  struct Case {
    std::optional<std::string_view> excluded;
    std::int32_t proposed;
    InsertSlot expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"me", 0, {0, 0, false}, "before the first clip"},
      {"me", 5, {10, 10, true}, "the midpoint of a goes after it: the clip's own slot"},
      {"me", 36, {40, 20, false}, "after c: d's start, moved left by the clip's length"},
      {"me", 1000, {60, 40, false}, "at the end: the largest end, adjusted"},
      {std::nullopt, 34, {30, 30, false}, "nothing taken out"},
      {std::nullopt, 1000, {60, 60, false}, "appended"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_insert_slot(clips, c.excluded, c.proposed), c.expected) << c.why;

  const RowModel<ClipRow> alone({clip_row("me", 50, 10)});
  EXPECT_EQ(find_insert_slot(alone, "me", 80), (InsertSlot{50, 0, true}));
  EXPECT_EQ(find_insert_slot({}, std::nullopt, 80), (InsertSlot{0, 0, false}));
  const RowModel<ClipRow> last({clip_row("a", 0, 10), clip_row("me", 10, 5)});
  EXPECT_EQ(find_insert_slot(last, "me", 100), (InsertSlot{10, 10, true})) << "own slot at the end";
}

struct Moves : ::testing::Test {
  TrackRow text = track_row("T", 2, {clip_row("t1", 0, 30), clip_row("t2", 132, 8)});
  TrackRow main = track_row("M", 0, {clip_row("m1", 0, 30), clip_row("m2", 30, 30)});
  TrackRow video = track_row("V", 0, {clip_row("v1", 100, 20), clip_row("v2", 150, 20)});
  TrackRow locked = track_row("L", 0, {});
  SequenceData sequence;

  void SetUp() override {
    main.main = true;
    locked.locked = true;
    // Rows: 0 text, 1 video V, 2 main M, 3 locked L.
    sequence = sequence_of({text, video, main, locked});
  }
};

TEST_F(Moves, SnappingAndNewTracks) {
  struct Case {
    std::string clip;
    std::int32_t delta, row, threshold;
    MoveTarget expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"v1", -2, 1, 5, {"V", 0, 20, 98, 0, 1, false, false, false, false, true}, "no candidate near"},
      {"v1", -96, 1, 5, {"V", 0, 20, 0, 0, 1, true, false, false, false, true}, "the start snaps to frame 0"},
      {"v1", -117, 1, 5, {"V", 0, 20, 0, 0, 1, true, false, false, false, true},
       "an end snap to frame 0 lands at 0"},
      {"v1", 0, 1, 5, {"V", 0, 20, 100, 0, 1, false, false, false, true, true}, "no move at all"},
      {"v1", 27, 1, 5, {"V", 0, 20, 130, 150, 1, true, false, false, false, true}, "the end snaps to v2"},
      {"v1", 28, 1, 11, {"V", 0, 20, 128, 0, 1, false, false, false, false, true},
       "the snap to t2 would overlap v2 while 128 fits: unsnapped"},
      {"v1", 0, 0, 5, {"", 0, 20, 100, 0, 0, false, false, true, false, true}, "a row of another kind"},
      {"v1", 0, 3, 5, {"", 0, 20, 100, 0, 3, false, false, true, false, true}, "a locked row"},
      {"v1", 0, 9, 5, {"", 0, 20, 100, 0, 4, false, false, true, false, true}, "beyond the last row: clamped"},
      {"v1", 0, -3, 5, {"", 0, 20, 100, 0, 0, false, false, true, false, true}, "above the first row: clamped"},
      {"v2", -40, 1, 0, {"", 0, 20, 110, 0, 1, false, false, true, false, true}, "overlapping v1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_clip_move_target(sequence, "V", c.clip, c.delta, c.row, 1000, c.threshold, false), c.expected)
        << c.why;
  EXPECT_EQ(resolve_clip_move_target(sequence, "V", "nope", 0, 1, 0, 5, false), MoveTarget{});
  EXPECT_EQ(resolve_clip_move_target(sequence, "X", "v1", 0, 1, 0, 5, false), MoveTarget{});
}

TEST_F(Moves, MagneticMainTrackInserts) {
  const MoveTarget own = resolve_clip_move_target(sequence, "M", "m1", 3, 2, 1000, 30, true);
  EXPECT_EQ(own, (MoveTarget{"M", 0, 30, 0, 0, 2, false, true, false, true, true}));
  const MoveTarget from_other = resolve_clip_move_target(sequence, "V", "v1", -80, 2, 1000, 30, true);
  EXPECT_EQ(from_other, (MoveTarget{"M", 30, 20, 30, 0, 2, false, true, false, false, true}))
      << "start 20 lies before m2's midpoint";
  const MoveTarget magnet_off = resolve_clip_move_target(sequence, "V", "v1", -80, 2, 1000, 3, false);
  EXPECT_FALSE(magnet_off.insert);
  EXPECT_TRUE(magnet_off.new_track);
}

TEST_F(Moves, DropTargets) {
  TrackRow empty_main = track_row("E", 0, {});
  empty_main.main = true;
  const SequenceData open = sequence_of({text, empty_main});
  struct Case {
    const SequenceData& sequence;
    std::int32_t kind, start, row;
    bool magnet;
    DropTarget expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {open, 0, 50, 5, false, {"E", 0, 50, 0, 1, false, false}, "below the last row: the empty main track"},
      {open, 0, 50, 5, true, {"E", 0, 0, 0, 1, false, true}, "... inserted with the magnet on"},
      {sequence, 0, 50, 5, false, {"", 0, 50, 0, 5, false, false}, "the main track holds clips: a new track"},
      {open, 2, 50, 5, false, {"", 0, 50, 0, 5, false, false}, "other kinds get no fallback"},
      {sequence, 0, 97, 1, false, {"V", 0, 100, 100, 1, true, false}, "snaps on its row"},
      {sequence, 0, -3, 1, false, {"V", 0, 0, 0, 1, true, false}, "snaps to 0"},
      {sequence, 2, 5, 0, false, {"T", 0, 5, 0, 0, false, false}, "no overlap test: t1 is there"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_drop_target(c.sequence, c.kind, 20, c.start, c.row, 1000, 4, c.magnet), c.expected) << c.why;
  // An end snap that would start before 0 is not reported as a snap.
  const DropTarget negative = resolve_drop_target(sequence, 0, 20, -18, 1, 1000, 4, false);
  EXPECT_FALSE(negative.snapped);
  EXPECT_EQ(negative.start, 0);
  EXPECT_EQ(negative.guide, 0);
}

TEST(Cuts, ButtJointsOnPictureRows) {
  TrackRow video = track_row("V", 0, {clip_row("c", 40, 10), clip_row("a", 0, 20), clip_row("b", 20, 20)});
  TrackRow audio = track_row("A", 1, {clip_row("x", 0, 20), clip_row("y", 20, 20)});
  TrackRow gap = track_row("G", 2, {clip_row("p", 0, 20), clip_row("q", 21, 20)});
  TrackRow locked = video;
  locked.locked = true;
  TrackRow effect = track_row("FX", 4, {clip_row("e1", 0, 20), clip_row("e2", 20, 20)});
  const SequenceData sequence = sequence_of({video, audio, gap, locked, effect});
  struct Case {
    std::int32_t frame, row, threshold;
    CutPoint expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {22, 0, 5, {"a", 20, 0, true}, "the nearer cut"},
      {38, 0, 5, {"b", 40, 0, true}, "the other cut"},
      {30, 0, 10, {"a", 20, 0, true}, "equally near: the earlier cut"},
      {30, 0, 9, {"", 0, 0, false}, "out of reach"},
      {20, 0, 0, {"", 0, 0, false}, "threshold 0"},
      {20, 1, 5, {"", 0, 1, false}, "audio rows have no cuts"},
      {20, 2, 5, {"", 0, 2, false}, "a one-frame gap is no cut"},
      {20, 3, 5, {"", 0, 3, false}, "locked"},
      {20, 4, 5, {"", 0, 4, false}, "effect rows have no cuts"},
      {20, 9, 5, {"", 0, 9, false}, "no such row"},
      {20, -1, 5, {"", 0, -1, false}, "negative row"},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_cut_point(sequence, c.frame, c.row, c.threshold), c.expected) << c.why;
}

}  // namespace
}  // namespace morvane::desktop::timeline
