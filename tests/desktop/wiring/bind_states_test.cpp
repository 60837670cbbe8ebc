// The desktop's editor, preview and export records copied into their Qt
// globals.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "desktop/wiring/bind_states.hpp"
#include "tests/ui/test_app.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

TEST(BindStates, EditorStateCarriesTheProjection) {
  UiGlobals globals;
  auto state = std::make_unique<desktop::EditorState>();
  // A record before any projection keeps the sequence's defaults.
  bind_editor_state(*state, globals.editor());
  EXPECT_EQ(globals.editor().sequence().fps_num, 24);
  EXPECT_EQ(globals.editor().sequence().width, 1920);

  desktop::timeline::SequenceData& seq = state->project_view.sequence;
  seq.rate_num = 30000;
  seq.rate_den = 1001;
  seq.canvas_width = 1080;
  seq.canvas_height = 1920;
  desktop::timeline::TrackRow track;
  track.id = "t1";
  desktop::timeline::ClipRow clip;
  clip.id = "c1";
  clip.start = 12;
  clip.color = {10, 20, 30, 255};
  track.clips = desktop::timeline::RowModel<desktop::timeline::ClipRow>({clip});
  seq.tracks = desktop::timeline::RowModel<desktop::timeline::TrackRow>({track});
  state->can_undo = true;
  state->projection_epoch = 5;
  state->project_file_stem = "Trip";
  state->has_project_file = true;
  state->missing_media_count = 2;
  state->session_error = "Could not open the project.";

  QSignalSpy undo(&globals.editor(), &EditorState::can_undoChanged);
  bind_editor_state(*state, globals.editor());
  const SequenceData& bound = globals.editor().sequence();
  EXPECT_EQ(bound.fps_num, 30000);
  EXPECT_EQ(bound.height, 1920);
  ASSERT_EQ(bound.tracks.size(), 1);
  const TrackRow bound_track = bound.tracks[0].value<TrackRow>();
  ASSERT_EQ(bound_track.clips.size(), 1);
  EXPECT_EQ(bound_track.clips[0].value<ClipRow>().start, 12);
  EXPECT_EQ(bound_track.clips[0].value<ClipRow>().color, QColor(10, 20, 30));
  EXPECT_TRUE(globals.editor().can_undo());
  EXPECT_EQ(globals.editor().projection_count(), 5);
  EXPECT_EQ(globals.editor().project_name(), "Trip");
  EXPECT_TRUE(globals.editor().has_project_path());
  EXPECT_EQ(globals.editor().missing_media_count(), 2);
  EXPECT_EQ(globals.editor().session_error(), "Could not open the project.");
  bind_editor_state(*state, globals.editor());  // the same record again notifies nobody
  EXPECT_EQ(undo.count(), 1);
}

TEST(BindStates, PreviewAndExportRecords) {
  UiGlobals globals;
  desktop::PreviewState preview;
  auto image = std::make_shared<RgbaImage>();
  image->width = 2;
  image->height = 1;
  image->pixels = {255, 0, 0, 255, 0, 255, 0, 255};
  preview.frame = image;
  bind_preview_state(preview, globals.preview());
  ASSERT_EQ(globals.preview().frame().size(), QSize(2, 1));
  EXPECT_EQ(globals.preview().frame().pixelColor(1, 0), QColor(0, 255, 0));
  EXPECT_FALSE(globals.preview().gesture_sprite_mode());

  desktop::ExportState report;
  report.running = true;
  report.frames_done = 3;
  report.frames_total = 4;
  bind_export_state(report, globals.export_state());
  EXPECT_TRUE(globals.export_state().exporting());
  EXPECT_FLOAT_EQ(globals.export_state().progress(), 0.75F);

  // The worker's record of a cancelled job ends the run as a failure.
  desktop::ExportState cancelled;
  cancelled.message = "Export cancelled";
  cancelled.failed = true;
  bind_export_state(cancelled, globals.export_state());
  EXPECT_FALSE(globals.export_state().exporting());
  EXPECT_TRUE(globals.export_state().failed());
  EXPECT_FALSE(globals.export_state().finished());
  EXPECT_EQ(globals.export_state().message(), "Export cancelled");
}

}  // namespace
}  // namespace morvane::ui
