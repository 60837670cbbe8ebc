// The row models that EditorState carries follow each projection by
// difference, so the delegates QML made for rows that survive it are kept,
// with their local state (a drag in progress), and only the changed rows'
// delegates come and go.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <map>
#include <memory>

#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

QGuiApplication& gui_app() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  static int argc = 1;
  static char name[] = "ui_row_models_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

ClipRow clip(const char* id, int start) {
  ClipRow row;
  row.id = QString::fromLatin1(id);
  row.start = start;
  row.length = 10;
  return row;
}

TrackRow track(const char* id, const char* name, std::initializer_list<ClipRow> clips = {}) {
  TrackRow row;
  row.id = QString::fromLatin1(id);
  row.name = QString::fromLatin1(name);
  for (const ClipRow& c : clips) row.clips.append(QVariant::fromValue(c));
  return row;
}

SequenceData sequence_of(std::initializer_list<TrackRow> tracks) {
  SequenceData sequence;
  for (const TrackRow& t : tracks) sequence.tracks.append(QVariant::fromValue(t));
  return sequence;
}

constexpr char kView[] = R"(
import QtQuick
Item {
  property alias tracks: tracks
  property alias clips: clips
  Repeater {
    id: tracks
    model: editor.tracks
    delegate: Item { required property string id; required property string name }
  }
  Repeater {
    id: clips
    model: editor.clips_of("v1")
    delegate: Item { required property string id; required property int start; property real drag_x: 0 }
  }
}
)";

// The delegates of a repeater by the id of their rows.
std::map<QString, QQuickItem*> delegates(QObject* repeater) {
  std::map<QString, QQuickItem*> out;
  const int count = repeater->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item != nullptr) out[item->property("id").toString()] = item;
  }
  return out;
}

TEST(RowModels, AProjectionKeepsTheDelegatesOfUnchangedRows) {
  gui_app();
  UiGlobals globals;
  EditorState& editor = globals.editor();
  editor.set_sequence(sequence_of({track("v1", "Video 1", {clip("c1", 0), clip("c2", 10), clip("c3", 20)}),
                                   track("v2", "Video 2"), track("a1", "Audio 1")}));
  QQmlEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("editor"), &editor);
  QQmlComponent component(&engine);
  component.setData(kView, QUrl::fromLocalFile(QStringLiteral("/row_models.qml")));
  std::unique_ptr<QObject> view(component.create());
  ASSERT_TRUE(view) << component.errorString().toStdString();
  QObject* tracks = view->property("tracks").value<QObject*>();
  QObject* clips = view->property("clips").value<QObject*>();

  const auto tracks_before = delegates(tracks);
  const auto clips_before = delegates(clips);
  ASSERT_EQ(tracks_before.size(), 3U);
  ASSERT_EQ(clips_before.size(), 3U);
  clips_before.at("c2")->setProperty("drag_x", 42.0);  // a drag in progress on c2
  QSignalSpy track_resets(editor.tracks(), &QAbstractItemModel::modelReset);
  QSignalSpy clip_resets(editor.clips_of(QStringLiteral("v1")), &QAbstractItemModel::modelReset);

  // v2 moves above v1 and is renamed, a1 goes, a2 comes; on v1, c2 moves,
  // c3 goes and c4 comes.
  editor.set_sequence(sequence_of({track("v2", "Video B"),
                                   track("v1", "Video 1", {clip("c1", 0), clip("c2", 15), clip("c4", 30)}),
                                   track("a2", "Audio 2")}));

  EXPECT_EQ(track_resets.count(), 0);
  EXPECT_EQ(clip_resets.count(), 0);
  const auto tracks_after = delegates(tracks);
  ASSERT_EQ(tracks_after.size(), 3U);
  EXPECT_EQ(tracks_after.at("v1"), tracks_before.at("v1"));
  EXPECT_EQ(tracks_after.at("v2"), tracks_before.at("v2"));
  EXPECT_EQ(tracks_after.at("v2")->property("name").toString(), "Video B");
  EXPECT_FALSE(tracks_after.contains("a1"));
  EXPECT_TRUE(tracks_after.contains("a2"));

  const auto clips_after = delegates(clips);
  ASSERT_EQ(clips_after.size(), 3U);
  EXPECT_EQ(clips_after.at("c1"), clips_before.at("c1"));
  ASSERT_EQ(clips_after.at("c2"), clips_before.at("c2"));
  EXPECT_EQ(clips_after.at("c2")->property("start").toInt(), 15);
  EXPECT_EQ(clips_after.at("c2")->property("drag_x").toDouble(), 42.0);
  EXPECT_FALSE(clips_after.contains("c3"));
  EXPECT_TRUE(clips_after.contains("c4"));

  // A removed track empties its clip model rather than leaving stale rows.
  editor.set_sequence(sequence_of({track("v2", "Video B")}));
  EXPECT_EQ(editor.clips_of(QStringLiteral("v1"))->rowCount(), 0);
  EXPECT_EQ(clips->property("count").toInt(), 0);
}

TEST(RowModels, MarkersAndMediaFollowTheSequence) {
  UiGlobals globals;
  EditorState& editor = globals.editor();
  SequenceData sequence;
  sequence.markers.append(QVariant::fromValue(MarkerRow{"m1", "Intro", "red", QColor(Qt::red), 12}));
  MediaItemRow media;
  media.id = QStringLiteral("7");
  media.name = QStringLiteral("clip.mp4");
  sequence.media.append(QVariant::fromValue(media));
  editor.set_sequence(sequence);
  ASSERT_EQ(editor.markers()->rowCount(), 1);
  EXPECT_EQ(editor.markers()->rows()[0].value<MarkerRow>().frame, 12);
  ASSERT_EQ(editor.media_items()->rowCount(), 1);
  EXPECT_EQ(editor.media_items()->rows()[0].value<MediaItemRow>().name, "clip.mp4");
  // A track asked for before it exists fills in when a projection brings it.
  DiffListModel* later = editor.clips_of(QStringLiteral("v9"));
  EXPECT_EQ(later->rowCount(), 0);
  editor.set_sequence(sequence_of({track("v9", "Video 9", {clip("c1", 0)})}));
  EXPECT_EQ(later->rowCount(), 1);
  EXPECT_EQ(editor.markers()->rowCount(), 0);
  EXPECT_EQ(editor.media_items()->rowCount(), 0);
}

}  // namespace
}  // namespace morvane::ui
