#include "desktop/wiring/bind_states.hpp"

#include <cmath>
#include <cstring>

#include "ui/globals/appliers.hpp"

namespace morvane::ui {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QColor color(const desktop::timeline::UiColor& c) { return QColor(c[0], c[1], c[2], c[3]); }

QVariantList to_keyframe_rows(const desktop::timeline::RowModel<desktop::timeline::KeyframeRow>& keys) {
  QVariantList rows;
  rows.reserve(static_cast<qsizetype>(keys.size()));
  for (const auto& k : keys) {
    rows.append(QVariant::fromValue(
        KeyframeRow{k.frame, k.value, k.value_y, k.easing, k.bezier_x1, k.bezier_y1, k.bezier_x2, k.bezier_y2}));
  }
  return rows;
}

ClipRow to_clip_row(const desktop::timeline::ClipRow& c) {
  ClipRow row;
  row.id = text(c.id);
  row.link_id = text(c.link_id);
  row.start = c.start;
  row.length = c.length;
  row.kind_label = text(c.kind_label);
  row.media_id = text(c.media_id);
  row.name = text(c.name);
  row.text = text(c.text);
  row.duration_text = text(c.duration_text);
  row.speed_text = text(c.speed_text);
  row.color = color(c.color);
  row.has_audio = c.has_audio;
  row.can_extract_audio = c.can_extract_audio;
  row.volume = c.volume;
  row.opacity = c.opacity;
  row.position_x = c.position_x;
  row.position_y = c.position_y;
  row.anchor_x = c.anchor_x;
  row.anchor_y = c.anchor_y;
  row.scale = c.scale;
  row.rotation = c.rotation;
  row.source_width = c.source_width;
  row.source_height = c.source_height;
  row.kf_position = to_keyframe_rows(c.kf_position);
  row.kf_anchor = to_keyframe_rows(c.kf_anchor);
  row.kf_scale = to_keyframe_rows(c.kf_scale);
  row.kf_rotation = to_keyframe_rows(c.kf_rotation);
  row.kf_opacity = to_keyframe_rows(c.kf_opacity);
  row.kf_volume = to_keyframe_rows(c.kf_volume);
  return row;
}

TrackRow to_track_row(const desktop::timeline::TrackRow& t) {
  TrackRow row;
  row.id = text(t.id);
  row.name = text(t.name);
  row.color = color(t.color);
  row.kind = t.kind;
  row.enabled = t.enabled;
  row.main = t.main;
  row.locked = t.locked;
  row.muted = t.muted;
  row.duck_source = t.duck_source;
  for (const auto& clip : t.clips) row.clips.append(QVariant::fromValue(to_clip_row(clip)));
  return row;
}

MarkerRow to_marker_row(const desktop::timeline::MarkerRow& m) {
  return MarkerRow{text(m.id), text(m.name), text(m.color_name), color(m.color), m.frame};
}

int canvas_length(float value) {
  return std::isfinite(value) && value > 0 && value < 1e9F ? static_cast<int>(std::lround(value)) : 0;
}

}  // namespace

QImage to_qimage(const RgbaImage& frame) {
  if (!frame.is_well_formed() || frame.width == 0 || frame.height == 0) return {};
  QImage image(static_cast<int>(frame.width), static_cast<int>(frame.height), QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), frame.pixels.data() + y * row_bytes, row_bytes);
  }
  return image;
}

QImage to_qimage(const desktop::SharedFrame& frame) { return frame ? to_qimage(*frame) : QImage(); }

SequenceData to_sequence(const desktop::timeline::SequenceData& s) {
  SequenceData sequence;
  sequence.id = text(s.id);
  sequence.aspect = s.aspect;
  sequence.name = text(s.name);
  // A projection without a usable rate keeps the default 24/1.
  if (s.rate_num > 0 && s.rate_den > 0) {
    sequence.fps_num = s.rate_num;
    sequence.fps_den = s.rate_den;
  }
  if (canvas_length(s.canvas_width) > 0 && canvas_length(s.canvas_height) > 0) {
    sequence.width = canvas_length(s.canvas_width);
    sequence.height = canvas_length(s.canvas_height);
  }
  sequence.background = color(s.background);
  for (const auto& track : s.tracks) sequence.tracks.append(QVariant::fromValue(to_track_row(track)));
  for (const auto& marker : s.markers) sequence.markers.append(QVariant::fromValue(to_marker_row(marker)));
  return sequence;
}

MediaItemRow to_media_row(const desktop::timeline::MediaItemRow& m) {
  MediaItemRow row;
  row.id = text(m.id);
  row.name = text(m.name);
  row.path = text(m.path);
  row.duration_text = text(m.duration_text);
  row.thumbnail = to_qimage(m.thumbnail);
  row.length = m.length;
  row.width = m.width;
  row.height = m.height;
  row.uses = m.uses;
  row.has_audio = m.has_audio;
  row.is_image = m.is_image;
  row.is_audio = m.is_audio;
  row.missing = m.missing;
  return row;
}

void bind_editor_state(const desktop::EditorState& state, EditorState& global) {
  SequenceData sequence = to_sequence(state.project_view.sequence);
  for (const auto& media : state.project_view.media) sequence.media.append(QVariant::fromValue(to_media_row(media)));
  global.set_sequence(sequence);
  global.set_revision(state.session_epoch);
  global.set_can_undo(state.can_undo);
  global.set_can_redo(state.can_redo);
  global.set_projection_count(state.projection_epoch);
  global.set_has_unsaved_changes(state.has_unsaved_changes);
  global.set_has_project_path(state.has_project_file);
  global.set_project_name(text(state.project_file_stem));
  global.set_project_path(text(state.project_file_path));
  global.set_missing_media_count(state.missing_media_count);
  global.set_session_error(text(state.session_error));
  global.set_keyframe_commit_epoch(state.keyframe_commit_epoch);
}

void bind_preview_state(const desktop::PreviewState& state, PreviewState& global) {
  global.set_frame(to_qimage(state.frame));
  if (state.sprite_mode) {
    global.set_gesture_first_layer(to_qimage(state.sprite_below));
    global.set_gesture_second_layer(to_qimage(state.sprite_clip));
    if (state.has_sprite_above) global.set_gesture_extra_layer(to_qimage(state.sprite_above));
    global.set_has_gesture_extra_layer(state.has_sprite_above);
  }
  global.set_gesture_sprite_mode(state.sprite_mode);
}

void bind_export_state(const desktop::ExportState& state, ExportState& global) {
  apply_export_report(global, ExportReport{QString::fromStdString(state.message), state.frames_done,
                                           state.frames_total, state.running, state.done, state.failed});
}

}  // namespace morvane::ui
