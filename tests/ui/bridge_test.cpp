#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

#include "tests/ui/test_app.hpp"
#include "ui/bridge/bind_states.hpp"
#include "ui/globals/diff_list_model.hpp"
#include "ui/bridge/qt_ui_poster.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

TEST(QtUiPoster, RunsClosuresFromOtherThreadsOnTheUiThreadInOrder) {
  testing::test_app();
  auto target = std::make_unique<QObject>();
  QtUiPoster poster(target.get());
  EXPECT_TRUE(poster.on_ui_thread());

  std::vector<int> ran;
  bool all_on_ui_thread = true;
  bool worker_sees_ui_thread = true;
  QThread* ui_thread = QThread::currentThread();
  std::thread worker([&] {
    worker_sees_ui_thread = poster.on_ui_thread();
    for (int i = 0; i < 3; ++i) {
      auto posted = poster.post([&, i] {
        ran.push_back(i);
        all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == ui_thread;
      });
      EXPECT_TRUE(posted.has_value());
    }
  });
  worker.join();
  EXPECT_FALSE(worker_sees_ui_thread);
  EXPECT_TRUE(ran.empty());  // queued, not run in place
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(all_on_ui_thread);
}

TEST(QtUiPoster, FailsOnceTheTargetIsGoneOrClosed) {
  testing::test_app();
  auto target = std::make_unique<QObject>();
  QtUiPoster poster(target.get());
  bool ran = false;
  ASSERT_TRUE(poster.post([&] { ran = true; }).has_value());
  target.reset();  // the queued closure is dropped with its target
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(poster.post([&] { ran = true; }).has_value());

  QObject other;
  QtUiPoster closed(&other);
  closed.close();
  const auto refused = closed.post([] {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().message().empty());
}

TEST(QtUiPoster, WorksWithTheDesktopsWeakHandles) {
  testing::test_app();
  QObject target;
  QtUiPoster poster(&target);
  auto record = std::make_shared<desktop::ExportState>();
  const auto handle = desktop::UiHandle<desktop::ExportState>::bind_here(record);
  std::thread worker([&] {
    EXPECT_EQ(handle.upgrade(), nullptr);  // off its thread
    ASSERT_TRUE(poster.post([handle] {
      if (auto state = handle.upgrade()) state->frames_done = 7;
    }).has_value());
  });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(record->frames_done, 7);
}

QVariant marker(const char* id, int frame) { return QVariant::fromValue(MarkerRow{id, id, {}, {}, frame}); }

QStringList ids(const DiffListModel& model) {
  QStringList out;
  for (const QVariant& row : model.rows()) out.append(row.value<MarkerRow>().id);
  return out;
}

TEST(DiffListModel, ReplacesRowByRowWithoutAReset) {
  DiffListModel model(MarkerRow::staticMetaObject, "id");
  model.replace({marker("a", 1), marker("b", 2), marker("c", 3), marker("d", 4)});
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  // b removed, d moved first, c changed, e added, a untouched; a repeated key is dropped.
  model.replace({marker("d", 4), marker("a", 1), marker("c", 30), marker("e", 5), marker("a", 9)});
  EXPECT_EQ(ids(model), (QStringList{"d", "a", "c", "e"}));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(moved.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
  EXPECT_EQ(model.rows()[2].value<MarkerRow>().frame, 30);

  const int frame_role = Qt::UserRole + MarkerRow::staticMetaObject.indexOfProperty("frame");
  EXPECT_EQ(model.data(model.index(2), frame_role).toInt(), 30);
  EXPECT_TRUE(model.roleNames().values().contains("color_name"));

  // An equal list changes nothing.
  changed.clear();
  model.replace({marker("d", 4), marker("a", 1), marker("c", 30), marker("e", 5)});
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(moved.count(), 1);
}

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
