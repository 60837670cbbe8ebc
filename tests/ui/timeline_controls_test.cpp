#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

// A record with a sequence of `frames` frames and a clock the test moves.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    globals.timecode().on_sequence_end_frame([this](const SequenceData&) { return frames; });
    controls().set_clock([this] { return now; });
    globals.playback().on_play([this](int frame, int num, int den) { plays.push_back({frame, num, den}); });
    globals.playback().on_stop([this] { ++stops; });
    // Wall-clock playback: origin + elapsed * fps * speed.
    globals.playback().on_current_frame([](int start, int start_ms, int now_ms, int fps_num, int fps_den, int num,
                                           int den) {
      return start + int((long long)(now_ms - start_ms) * fps_num * num / ((long long)fps_den * den * 1000));
    });
  }
  TimelineControls& controls() { return globals.controls(); }
  TimelineState& timeline() { return globals.timeline(); }

  struct Play {
    int frame, num, den;
  };
  UiGlobals globals;
  int frames = 100;
  qint64 now = 0;
  std::vector<Play> plays;
  int stops = 0;
};

TEST_F(Controls, PlayOnAnEmptySequenceDoesNothing) {
  frames = 0;
  controls().play();
  EXPECT_FALSE(timeline().playing());
  EXPECT_TRUE(plays.empty());
  // Without any handler the end frame is 0 as well.
  UiGlobals bare;
  bare.controls().play();
  bare.controls().shuttle_forward();
  EXPECT_FALSE(bare.timeline().playing());
}

TEST_F(Controls, PlayFromTheEndRestartsAtTheInPointAtNormalSpeed) {
  timeline().set_speed_num(4);
  timeline().set_playhead_tick(100);
  now = 5000;
  controls().play();
  EXPECT_TRUE(timeline().playing());
  EXPECT_EQ(timeline().playhead_tick(), 0);
  ASSERT_EQ(plays.size(), 1U);
  EXPECT_EQ(plays[0].frame, 0);
  EXPECT_EQ(plays[0].num, 1);
  EXPECT_EQ(controls().play_origin_ms(), 5000);

  timeline().set_playhead_tick(30);
  controls().set_in_point();
  timeline().set_playhead_tick(80);
  controls().set_out_point();
  timeline().set_playhead_tick(90);  // past the out point
  controls().play();
  EXPECT_EQ(timeline().playhead_tick(), 30);
}

TEST_F(Controls, InAndOutPointsClearEachOther) {
  timeline().set_playhead_tick(50);
  controls().set_out_point();
  timeline().set_playhead_tick(60);
  controls().set_in_point();  // at or after the out point
  EXPECT_EQ(timeline().range_in_tick(), 60);
  EXPECT_EQ(timeline().range_out_tick(), -1);

  timeline().set_playhead_tick(0);
  controls().set_out_point();  // frame 0 is ignored
  EXPECT_EQ(timeline().range_out_tick(), -1);

  timeline().set_playhead_tick(60);
  controls().set_out_point();  // at the in point
  EXPECT_EQ(timeline().range_in_tick(), -1);
  EXPECT_EQ(timeline().range_out_tick(), 60);
  EXPECT_FALSE(controls().has_range());
  EXPECT_EQ(controls().effective_out(), 100);
}

TEST_F(Controls, ZoomToFitAndLimits) {
  globals.viewport().set_viewport_width(1050);
  globals.viewport().set_scroll_x(-300);
  controls().zoom_to_fit();
  EXPECT_FLOAT_EQ(timeline().zoom(), 10.0F);
  EXPECT_EQ(globals.viewport().scroll_x(), 0.0F);

  frames = 0;
  controls().zoom_to_fit();
  EXPECT_FLOAT_EQ(timeline().zoom(), 3.0F);

  timeline().set_zoom(40.0F);
  controls().zoom_in();
  EXPECT_FLOAT_EQ(timeline().zoom(), 40.0F);
  timeline().set_zoom(0.05F);
  controls().zoom_out();
  EXPECT_FLOAT_EQ(timeline().zoom(), 0.05F);
  timeline().set_zoom(3.0F);
  for (int i = 0; i < 8; ++i) controls().zoom_in();
  EXPECT_FLOAT_EQ(timeline().zoom(), 40.0F);
}

TEST_F(Controls, ZoomKeepsTheVisiblePlayheadOrTheViewCentreInPlace) {
  globals.viewport().set_viewport_width(1000);
  timeline().set_zoom(4.0F);
  globals.viewport().set_scroll_x(-200);
  timeline().set_playhead_tick(100);  // x = 200
  controls().set_zoom(8.0F);
  EXPECT_FLOAT_EQ(100 * timeline().zoom() + globals.viewport().scroll_x(), 200.0F);
  EXPECT_EQ(controls().pending_scroll_x(), globals.viewport().scroll_x());

  timeline().set_playhead_tick(10000);  // off-screen: the centre frame stays put
  const float centre = (500 - globals.viewport().scroll_x()) / timeline().zoom();
  controls().set_zoom(16.0F);
  EXPECT_NEAR(centre * timeline().zoom() + globals.viewport().scroll_x(), 500.0F, 1e-3);

  controls().set_zoom_anchored(40.0F, -1000.0F);  // would scroll past the start
  EXPECT_EQ(globals.viewport().scroll_x(), 0.0F);
}

TEST_F(Controls, RowSizesCycle) {
  std::vector<std::pair<int, float>> seen;
  for (int i = 0; i < 4; ++i) {
    seen.emplace_back(timeline().row_size_mode(), controls().track_row_height());
    controls().cycle_row_size();
  }
  const std::vector<std::pair<int, float>> expected{{1, 60.0F}, {2, 80.0F}, {0, 45.0F}, {1, 60.0F}};
  EXPECT_EQ(seen, expected);
  timeline().set_row_size_mode(-4);
  controls().cycle_row_size();
  EXPECT_EQ(timeline().row_size_mode(), 0);
}

TEST_F(Controls, ShuttleDoublesUpToEightAndReverseStartsAtMinusOne) {
  std::vector<int> speeds;
  for (int i = 0; i < 5; ++i) {
    controls().shuttle_forward();
    speeds.push_back(timeline().speed_num());
  }
  EXPECT_EQ(speeds, (std::vector<int>{1, 2, 4, 8, 8}));
  controls().shuttle_reverse();
  EXPECT_EQ(timeline().speed_num(), -1);
  controls().shuttle_reverse();
  EXPECT_EQ(timeline().speed_num(), -2);
  controls().pause();
  EXPECT_FALSE(timeline().playing());
  EXPECT_EQ(timeline().speed_num(), -2);  // pausing keeps the speed
}

TEST_F(Controls, PlaybackTickLoopsOrStopsAtTheOutPoint) {
  globals.editor().set_sequence(SequenceData{});  // 24 fps
  controls().play();
  now = 1000;
  controls().playback_tick();
  EXPECT_EQ(timeline().playhead_tick(), 24);
  EXPECT_EQ(controls().tick_frame(), 24);

  now = 10000;  // past the end without loop
  controls().playback_tick();
  EXPECT_EQ(timeline().playhead_tick(), 100);
  EXPECT_EQ(stops, 1);

  timeline().set_playhead_tick(20);
  controls().set_in_point();
  timeline().set_playhead_tick(40);
  controls().set_out_point();
  controls().toggle_loop();
  timeline().set_playhead_tick(20);
  now = 0;
  controls().start_playback();
  now = 1000;  // frame 44, past the out point: wraps to the in point
  controls().playback_tick();
  EXPECT_EQ(timeline().playhead_tick(), 20);
  EXPECT_EQ(controls().play_origin_ms(), 1000);
  EXPECT_EQ(stops, 1);
}

TEST_F(Controls, AnOutsideSeekWhilePlayingRebasesTheClock) {
  controls().play();
  now = 500;
  timeline().set_playhead_tick(70);
  controls().playback_tick();
  EXPECT_EQ(controls().play_origin_frame(), 70);
  EXPECT_EQ(controls().play_origin_ms(), 500);
  EXPECT_EQ(timeline().playhead_tick(), 70);
}

TEST_F(Controls, StepFramesStaysWithinTheSequence) {
  controls().step_frames(150);
  EXPECT_EQ(timeline().playhead_tick(), 100);
  controls().step_frames(-500);
  EXPECT_EQ(timeline().playhead_tick(), 0);
  controls().seek_to_end();
  EXPECT_EQ(timeline().playhead_tick(), 100);
}

TEST_F(Controls, EditsNeedASelectionAndRaiseTheirCallbacks) {
  std::vector<QStringList> deleted;
  std::vector<std::pair<QString, int>> splits;
  globals.editor().on_delete_clips([&](const QStringList& ids) { deleted.push_back(ids); });
  globals.editor().on_split_clip([&](const QString& id, int tick) { splits.emplace_back(id, tick); });
  globals.inspector().on_clip_row_for([](const SequenceData&, const QString&, const QString& id) {
    return ClipLookup{id == "c1", 10, 20, true, false};
  });

  controls().delete_selection();
  controls().split_at_playhead();
  EXPECT_TRUE(deleted.empty());

  timeline().set_selected_clip_id("c1");
  timeline().set_selected_clip_ids({"c1", "c2"});
  timeline().set_playhead_tick(10);  // at the clip's start: no split
  controls().split_at_playhead();
  timeline().set_playhead_tick(15);
  controls().split_at_playhead();
  EXPECT_EQ(splits, (std::vector<std::pair<QString, int>>{{"c1", 15}}));

  controls().delete_selection();
  EXPECT_EQ(deleted, (std::vector<QStringList>{{"c1", "c2"}}));
  EXPECT_TRUE(timeline().selected_clip_id().isEmpty());
  EXPECT_TRUE(timeline().selected_clip_ids().isEmpty());
}

TEST_F(Controls, TogglesAndMarkers) {
  std::vector<bool> magnet;
  globals.editor().on_set_main_lane_magnet([&](bool on) { magnet.push_back(on); });
  controls().toggle_magnet();
  controls().toggle_magnet();
  EXPECT_EQ(magnet, (std::vector<bool>{false, true}));

  int marker_sets = 0;
  QString added_name = "unset";
  globals.timeline().on_set_marker([&](const QString&, int, const QString&, const QString&) { ++marker_sets; });
  globals.timeline().on_add_marker([&](int, const QString& name, const QString&) { added_name = name; });
  controls().update_marker(QString(), 5, "a", "red");
  EXPECT_EQ(marker_sets, 0);
  controls().update_marker("m1", 5, "a", "red");
  EXPECT_EQ(marker_sets, 1);
  controls().add_marker_at_playhead();
  EXPECT_EQ(added_name, QString());
}

TEST_F(Controls, SyncWidensTheSelectionToTheAnchorsAnswer) {
  globals.clip_queries().on_selection_anchor(
      [](const SequenceData&, const QStringList&, const QString& id) { return QStringList{id, "linked"}; });
  timeline().set_selected_clip_id("a");
  timeline().set_selected_clip_ids({"a"});
  QSignalSpy changes(&timeline(), &TimelineState::selected_clip_idsChanged);
  controls().sync_linked_selection();
  EXPECT_EQ(timeline().selected_clip_ids(), (QStringList{"a", "linked"}));
  controls().sync_linked_selection();  // already agrees: left alone
  EXPECT_EQ(changes.count(), 1);
}

// Rows are 60 px with an 8 px gap (pitch 68) below a spacer row; the drop row
// counts from the top, the index handed to move_track from the bottom.
TEST_F(Controls, FinishingATrackDragMovesTheTrackToTheRowItWasReleasedOn) {
  SequenceData sequence;
  for (int i = 0; i < 4; ++i) sequence.tracks.append(QVariant::fromValue(TrackRow{}));
  globals.editor().set_sequence(sequence);
  std::vector<std::pair<QString, int>> moves;
  globals.editor().on_move_track([&](const QString& id, int index) { moves.emplace_back(id, index); });
  TimelineViewport& viewport = globals.viewport();

  const struct {
    int index;
    float offset;
    int drop_row, drop_index;
    const char* why;
  } cases[] = {
      {1, 0.0F, 1, 2, "released in place"},
      {1, 68.0F, 2, 1, "one row down"},
      {1, 37.0F, 1, 2, "the row's middle short of the next row stays"},
      {1, 38.0F, 2, 1, "the row's middle on the next row moves"},
      {2, -1000.0F, 0, 3, "above the first row clamps to it"},
      {0, 10000.0F, 3, 0, "below the last row clamps to it"},
  };
  for (const auto& c : cases) {
    viewport.set_dragged_track_id(QStringLiteral("7"));
    viewport.set_dragged_track_index(c.index);
    viewport.set_track_drag_offset(c.offset);
    viewport.set_track_drag_released(true);
    moves.clear();
    controls().finish_track_drag();
    EXPECT_EQ(controls().track_drop_row(), c.drop_row) << c.why;
    EXPECT_EQ(controls().track_drop_index(), c.drop_index) << c.why;
    ASSERT_EQ(moves.size(), 1U) << c.why;
    EXPECT_EQ(moves[0], std::make_pair(QStringLiteral("7"), c.drop_index)) << c.why;
    EXPECT_TRUE(viewport.dragged_track_id().isEmpty()) << c.why;
    EXPECT_EQ(viewport.track_drag_offset(), 0.0F) << c.why;
    EXPECT_FALSE(viewport.track_drag_released()) << c.why;
  }

  // Without a dragged track there is nothing to finish.
  moves.clear();
  controls().finish_track_drag();
  EXPECT_TRUE(moves.empty());
}

}  // namespace
}  // namespace morvane::ui
