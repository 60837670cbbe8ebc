#include "ui/globals/globals.hpp"

#include <QQmlEngine>

namespace morvane::ui {

ThemeState::ThemeState(QObject* parent) : QObject(parent), palette_(palette_for_theme(theme_)) {
  connect(this, &ThemeState::themeChanged, this, &ThemeState::recompute_palette);
}

void ThemeState::recompute_palette() {
  ThemePalette next = palette_for_theme(theme_);
  if (next == palette_) return;
  palette_ = std::move(next);
  Q_EMIT paletteChanged();
}

namespace {

QVariantList clips_of_track(const SequenceData& sequence, const QString& track_id) {
  for (const QVariant& row : sequence.tracks) {
    const TrackRow track = row.value<TrackRow>();
    if (track.id == track_id) return track.clips;
  }
  return {};
}

}  // namespace

EditorState::EditorState(QObject* parent)
    : QObject(parent),
      tracks_(new DiffListModel(TrackRow::staticMetaObject, "id", this)),
      markers_(new DiffListModel(MarkerRow::staticMetaObject, "id", this)),
      media_items_(new DiffListModel(MediaItemRow::staticMetaObject, "id", this)) {
  connect(this, &EditorState::sequenceChanged, this, &EditorState::sync_models);
}

DiffListModel* EditorState::clips_of(const QString& track_id) {
  DiffListModel*& model = clips_[track_id];
  if (model == nullptr) {
    model = new DiffListModel(ClipRow::staticMetaObject, "id", this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    model->replace(clips_of_track(sequence_, track_id));
  }
  return model;
}

void EditorState::sync_models() {
  tracks_->replace(sequence_.tracks);
  for (auto it = clips_.begin(); it != clips_.end(); ++it) it.value()->replace(clips_of_track(sequence_, it.key()));
  markers_->replace(sequence_.markers);
  media_items_->replace(sequence_.media);
}

}  // namespace morvane::ui
