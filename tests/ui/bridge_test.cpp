#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

#include "core/ui_poster.hpp"
#include "tests/ui/test_app.hpp"
#include "ui/bridge/qt_ui_poster.hpp"
#include "ui/globals/diff_list_model.hpp"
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
  struct Record {
    int frames_done = 0;
  };
  auto record = std::make_shared<Record>();
  const auto handle = morvane::UiHandle<Record>::bind_here(record);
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

}  // namespace
}  // namespace morvane::ui
