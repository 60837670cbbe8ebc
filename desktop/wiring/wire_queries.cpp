#include "desktop/wiring/wire_queries.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QMetaProperty>
#include <QVariantMap>

#include "desktop/timeline/canvas.hpp"
#include "desktop/timeline/drag.hpp"
#include "desktop/timeline/keyframes.hpp"
#include "desktop/timeline/ruler.hpp"
#include "desktop/timeline/selection.hpp"
#include "desktop/timeline/snap.hpp"
#include "desktop/timeline/timecode.hpp"
#include "desktop/timeline/trim.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {
namespace {

float number(const QVariantMap& args, const char* key, float fallback = 0) {
  const auto found = args.find(QString::fromLatin1(key));
  if (found == args.end()) return fallback;
  bool ok = false;
  const double value = found->toDouble(&ok);
  return ok ? static_cast<float>(value) : fallback;
}

int integer(const QVariantMap& args, const char* key) {
  const auto found = args.find(QString::fromLatin1(key));
  return found == args.end() ? 0 : found->toInt();
}

ViewSizes view_sizes(const QVariantMap& args) {
  return {number(args, "canvas_width"), number(args, "canvas_height"), number(args, "viewport_width"),
          number(args, "viewport_height")};
}

QVariant view_record(const ViewState& view) {
  return QVariantMap{{QStringLiteral("pan_x"), view.pan_x},
                     {QStringLiteral("pan_y"), view.pan_y},
                     {QStringLiteral("zoom"), view.zoom}};
}

// A row arrives as its record type, or as a plain map when QML built it.
template <class Row>
Row row_of(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<Row>()) return value.value<Row>();
  Row row;
  const QVariantMap map = value.toMap();
  const QMetaObject& meta = Row::staticMetaObject;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    const auto found = map.find(QString::fromLatin1(property.name()));
    if (found != map.end()) property.writeOnGadget(&row, *found);
  }
  return row;
}

std::string text(const QVariantMap& args, const char* key) {
  return args.value(QString::fromLatin1(key)).toString().toStdString();
}

bool flag(const QVariantMap& args, const char* key) { return args.value(QString::fromLatin1(key)).toBool(); }

timeline::SelectionModel selection_of(const QStringList& ids) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(ids.size()));
  for (const QString& id : ids) out.push_back(id.toStdString());
  return timeline::SelectionModel(std::move(out));
}

timeline::SequenceData sequence_arg(const QVariantMap& args) {
  return sequence_from_ui(row_of<ui::SequenceData>(args.value(QStringLiteral("sequence"))));
}

timeline::SelectionModel selection_arg(const QVariantMap& args) {
  return selection_of(args.value(QStringLiteral("selection")).toStringList());
}

QVariantList span_rects(const timeline::RowModel<timeline::ClipSpanRect>& rects) {
  QVariantList out;
  for (const timeline::ClipSpanRect& r : rects) {
    out.push_back(QVariantMap{{QStringLiteral("row"), r.row},
                              {QStringLiteral("start"), r.start},
                              {QStringLiteral("length"), r.length},
                              {QStringLiteral("color"), QColor(r.color[0], r.color[1], r.color[2], r.color[3])}});
  }
  return out;
}

QVariantList target_rows(const timeline::RowModel<timeline::DragTargetRow>& rows) {
  QVariantList out;
  for (const timeline::DragTargetRow& r : rows) {
    out.push_back(QVariantMap{{QStringLiteral("clip_id"), QString::fromStdString(r.clip_id)},
                              {QStringLiteral("track_id"), QString::fromStdString(r.track_id)},
                              {QStringLiteral("start"), r.start}});
  }
  return out;
}

QStringList ids_of(const timeline::SelectionModel& ids) {
  QStringList out;
  for (const std::string& id : ids) out.push_back(QString::fromStdString(id));
  return out;
}

// A keyframe list arrives as KeyframeRow records or plain maps.
timeline::RowModel<timeline::KeyframeRow> keyframes_from_ui(const QVariantList& values) {
  std::vector<timeline::KeyframeRow> keys;
  keys.reserve(static_cast<std::size_t>(values.size()));
  for (const QVariant& value : values) {
    const auto k = row_of<ui::KeyframeRow>(value);
    keys.push_back({.bezier_x1 = k.bezier_x1,
                    .bezier_x2 = k.bezier_x2,
                    .bezier_y1 = k.bezier_y1,
                    .bezier_y2 = k.bezier_y2,
                    .easing = k.easing,
                    .frame = k.frame,
                    .value = k.value,
                    .value_y = k.value_y});
  }
  return timeline::RowModel<timeline::KeyframeRow>(std::move(keys));
}

// A clip of the UI's rows (a ClipRow record or a plain map) at the given rate.
timeline::ClipRow clip_from_ui(const QVariant& value, std::int32_t fps_num, std::int32_t fps_den) {
  const auto ui_clip = row_of<ui::ClipRow>(value);
  timeline::ClipRow clip;
  clip.id = ui_clip.id.toStdString();
  clip.link_id = ui_clip.link_id.toStdString();
  clip.start = ui_clip.start;
  clip.length = ui_clip.length;
  clip.timeline_start = ui_clip.start;
  // The UI's rows are at the sequence rate.
  clip.start_num = clip.length_num = clip.timeline_start_num = fps_num;
  clip.start_den = clip.length_den = clip.timeline_start_den = fps_den;
  clip.kind_label = ui_clip.kind_label.toStdString();
  clip.media_id = ui_clip.media_id.toStdString();
  clip.name = ui_clip.name.toStdString();
  clip.text = ui_clip.text.toStdString();
  clip.has_audio = ui_clip.has_audio;
  clip.volume = ui_clip.volume;
  clip.opacity = ui_clip.opacity;
  clip.position_x = ui_clip.position_x;
  clip.position_y = ui_clip.position_y;
  clip.anchor_x = ui_clip.anchor_x;
  clip.anchor_y = ui_clip.anchor_y;
  clip.scale = ui_clip.scale;
  clip.rotation = ui_clip.rotation;
  clip.source_width = ui_clip.source_width;
  clip.source_height = ui_clip.source_height;
  clip.kf_position = keyframes_from_ui(ui_clip.kf_position);
  clip.kf_anchor = keyframes_from_ui(ui_clip.kf_anchor);
  clip.kf_scale = keyframes_from_ui(ui_clip.kf_scale);
  clip.kf_rotation = keyframes_from_ui(ui_clip.kf_rotation);
  clip.kf_opacity = keyframes_from_ui(ui_clip.kf_opacity);
  clip.kf_volume = keyframes_from_ui(ui_clip.kf_volume);
  return clip;
}

}  // namespace

timeline::SequenceData sequence_from_ui(const ui::SequenceData& ui_sequence) {
  timeline::SequenceData out;
  out.id = ui_sequence.id.toStdString();
  out.name = ui_sequence.name.toStdString();
  out.rate_num = ui_sequence.fps_num;
  out.rate_den = ui_sequence.fps_den;
  out.aspect = ui_sequence.aspect;
  out.canvas_width = static_cast<float>(ui_sequence.width);
  out.canvas_height = static_cast<float>(ui_sequence.height);
  const QColor bg = ui_sequence.background.toRgb();
  out.background = {static_cast<std::uint8_t>(bg.red()), static_cast<std::uint8_t>(bg.green()),
                    static_cast<std::uint8_t>(bg.blue()), static_cast<std::uint8_t>(bg.alpha())};
  std::vector<timeline::TrackRow> tracks;
  for (const QVariant& value : ui_sequence.tracks) {
    const auto ui_track = row_of<ui::TrackRow>(value);
    timeline::TrackRow track;
    track.id = ui_track.id.toStdString();
    track.name = ui_track.name.toStdString();
    track.kind = ui_track.kind;
    track.enabled = ui_track.enabled;
    track.main = ui_track.main;
    track.locked = ui_track.locked;
    track.muted = ui_track.muted;
    track.duck_source = ui_track.duck_source;
    std::vector<timeline::ClipRow> clips;
    clips.reserve(static_cast<std::size_t>(ui_track.clips.size()));
    for (const QVariant& clip : ui_track.clips) clips.push_back(clip_from_ui(clip, ui_sequence.fps_num, ui_sequence.fps_den));
    track.clips = timeline::RowModel<timeline::ClipRow>(std::move(clips));
    tracks.push_back(std::move(track));
  }
  out.tracks = timeline::RowModel<timeline::TrackRow>(std::move(tracks));
  std::vector<timeline::MarkerRow> markers;
  for (const QVariant& value : ui_sequence.markers) {
    const auto ui_marker = row_of<ui::MarkerRow>(value);
    timeline::MarkerRow marker;
    marker.id = ui_marker.id.toStdString();
    marker.name = ui_marker.name.toStdString();
    marker.color_name = ui_marker.color_name.toStdString();
    marker.frame = ui_marker.frame;
    markers.push_back(std::move(marker));
  }
  out.markers = timeline::RowModel<timeline::MarkerRow>(std::move(markers));
  return out;
}


namespace {

void install_snap_callbacks(ui::SnapHelpers& snap) {
  snap.on_selection_rects([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return QVariant(span_rects(timeline::selection_rects(sequence_arg(args), selection_arg(args))));
  });
  snap.on_clip_move_target([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::MoveTarget t = timeline::resolve_clip_move_target(
        sequence_arg(args), text(args, "track_id"), text(args, "clip_id"), integer(args, "delta"),
        integer(args, "row"), integer(args, "playhead"), integer(args, "threshold"), flag(args, "magnet"));
    return QVariant(QVariantMap{{QStringLiteral("track_id"), QString::fromStdString(t.track_id)},
                                {QStringLiteral("insert_at"), t.insert_at},
                                {QStringLiteral("length"), t.length},
                                {QStringLiteral("start"), t.start},
                                {QStringLiteral("guide"), t.guide},
                                {QStringLiteral("row"), t.row},
                                {QStringLiteral("snapped"), t.snapped},
                                {QStringLiteral("insert"), t.insert},
                                {QStringLiteral("new_track"), t.new_track},
                                {QStringLiteral("unchanged"), t.unchanged},
                                {QStringLiteral("valid"), t.valid}});
  });
  snap.on_group_move_targets([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return QVariant(target_rows(timeline::resolve_group_move_targets(
        sequence_arg(args), selection_arg(args), text(args, "track_id"), text(args, "clip_id"),
        integer(args, "delta"), integer(args, "row"), integer(args, "playhead"), integer(args, "threshold"))));
  });
  snap.on_drag_rows([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::DragPlan plan = timeline::drag_rows_model(
        sequence_arg(args), selection_arg(args), text(args, "track_id"), text(args, "clip_id"),
        integer(args, "delta"), integer(args, "row"), integer(args, "playhead"), integer(args, "threshold"));
    return QVariant(QVariantMap{{QStringLiteral("ghosts"), span_rects(plan.ghosts)},
                                {QStringLiteral("targets"), target_rows(plan.targets)},
                                {QStringLiteral("frame_delta"), plan.frame_delta},
                                {QStringLiteral("row_delta"), plan.row_delta},
                                {QStringLiteral("guide"), plan.guide},
                                {QStringLiteral("snapped"), plan.snapped},
                                {QStringLiteral("unchanged"), plan.unchanged},
                                {QStringLiteral("valid"), plan.valid}});
  });
  snap.on_drop_target([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::DropTarget t = timeline::resolve_drop_target(
        sequence_arg(args), integer(args, "kind"), integer(args, "length"), integer(args, "start"),
        integer(args, "row"), integer(args, "playhead"), integer(args, "threshold"), flag(args, "magnet"));
    return QVariant(QVariantMap{{QStringLiteral("track_id"), QString::fromStdString(t.track_id)},
                                {QStringLiteral("insert_at"), t.insert_at},
                                {QStringLiteral("start"), t.start},
                                {QStringLiteral("guide"), t.guide},
                                {QStringLiteral("row"), t.row},
                                {QStringLiteral("snapped"), t.snapped},
                                {QStringLiteral("insert"), t.insert}});
  });
  snap.on_nearest_cut_point([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::CutPoint cut = timeline::nearest_cut_point(sequence_arg(args), integer(args, "frame"),
                                                               integer(args, "row"), integer(args, "threshold"));
    return QVariant(QVariantMap{{QStringLiteral("clip_id"), QString::fromStdString(cut.clip_id)},
                                {QStringLiteral("frame"), cut.frame},
                                {QStringLiteral("row"), cut.row},
                                {QStringLiteral("found"), cut.found}});
  });
  snap.on_snap_span([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::SnapResult r = timeline::snap_clip_span(
        sequence_arg(args), text(args, "track_id"), text(args, "clip_id"), integer(args, "start"),
        integer(args, "length"), integer(args, "threshold"), integer(args, "playhead"));
    return QVariant(QVariantMap{{QStringLiteral("guide"), r.guide},
                                {QStringLiteral("start"), r.start},
                                {QStringLiteral("snapped"), r.snapped}});
  });
  snap.on_resolve_trim([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::TrimResult r = timeline::resolve_clip_trim(
        sequence_arg(args), text(args, "track_id"), text(args, "clip_id"), integer(args, "delta"),
        integer(args, "playhead"), integer(args, "threshold"), flag(args, "left_edge"), flag(args, "linked"),
        flag(args, "magnet"));
    return QVariant(QVariantMap{{QStringLiteral("linked_rects"), span_rects(r.linked_rects)},
                                {QStringLiteral("length"), r.length},
                                {QStringLiteral("start"), r.start},
                                {QStringLiteral("guide"), r.guide},
                                {QStringLiteral("snapped"), r.snapped},
                                {QStringLiteral("unchanged"), r.unchanged},
                                {QStringLiteral("valid"), r.valid}});
  });
}

// The clip of the UI's rows with the id, on the track with the id (any
// track when it is empty), and that track's kind.
struct UiClip {
  QVariant row;
  int track_kind = 0;
};
std::optional<UiClip> find_ui_clip(const ui::SequenceData& sequence, const QString& track_id, const QString& clip_id) {
  if (clip_id.isEmpty()) return std::nullopt;
  for (const QVariant& value : sequence.tracks) {
    const auto track = row_of<ui::TrackRow>(value);
    if (!track_id.isEmpty() && track.id != track_id) continue;
    for (const QVariant& clip : track.clips) {
      if (row_of<ui::ClipRow>(clip).id == clip_id) return UiClip{clip, track.kind};
    }
  }
  return std::nullopt;
}

QVariantMap neighbours_record(const char* param, const timeline::KeyframeNeighbours& n) {
  return {{QStringLiteral("param"), QString::fromLatin1(param)}, {QStringLiteral("has_keyframes"), n.has_keyframes},
          {QStringLiteral("at_keyframe"), n.at_keyframe},        {QStringLiteral("prev"), n.prev},
          {QStringLiteral("next"), n.next},                      {QStringLiteral("easing"), n.easing}};
}

QVariant transform_record(const timeline::EvaluatedTransform& t) {
  return QVariantMap{{QStringLiteral("position_x"), t.position_x}, {QStringLiteral("position_y"), t.position_y},
                     {QStringLiteral("anchor_x"), t.anchor_x},     {QStringLiteral("anchor_y"), t.anchor_y},
                     {QStringLiteral("scale"), t.scale},           {QStringLiteral("rotation"), t.rotation},
                     {QStringLiteral("opacity"), t.opacity}};
}

// A keyframed parameter of a clip row at a frame: a scalar (volume,
// opacity, scale, rotation) or a pair (position, anchor; value_y its second
// component); nothing for another name.
QVariant param_record(const timeline::ClipRow& row, const QString& param, std::int32_t frame) {
  const auto scalar = [&](const timeline::RowModel<timeline::KeyframeRow>& keys, float constant) {
    const ParamAtFrame at = param_at_frame(row, keys, constant, frame);
    return QVariant(QVariantMap{{QStringLiteral("value"), at.value},
                                {QStringLiteral("value_at_frame"), at.value_at_frame},
                                {QStringLiteral("prev"), at.prev},
                                {QStringLiteral("next"), at.next},
                                {QStringLiteral("has_keyframes"), at.has_keyframes},
                                {QStringLiteral("exact"), at.exact}});
  };
  const auto pair = [&](const timeline::RowModel<timeline::KeyframeRow>& keys, float x, float y) {
    const auto at = static_cast<double>(timeline::clamped_clip_frame(row, frame));
    const models::Vec2 value = timeline::pair_param_from_rows(keys, {x, y}).value_at(at);
    const timeline::KeyframeNeighbours around = timeline::keyframe_prev_next(keys, frame);
    return QVariant(QVariantMap{{QStringLiteral("value"), value[0]},
                                {QStringLiteral("value_y"), value[1]},
                                {QStringLiteral("prev"), around.prev},
                                {QStringLiteral("next"), around.next},
                                {QStringLiteral("has_keyframes"), around.has_keyframes},
                                {QStringLiteral("exact"), around.at_keyframe}});
  };
  if (param == QLatin1String("volume")) return scalar(row.kf_volume, row.volume);
  if (param == QLatin1String("opacity")) return scalar(row.kf_opacity, row.opacity);
  if (param == QLatin1String("scale")) return scalar(row.kf_scale, row.scale);
  if (param == QLatin1String("rotation")) return scalar(row.kf_rotation, row.rotation);
  if (param == QLatin1String("position")) return pair(row.kf_position, row.position_x, row.position_y);
  if (param == QLatin1String("anchor")) return pair(row.kf_anchor, row.anchor_x, row.anchor_y);
  return {};
}

void install_inspector_queries(ui::InspectorState& inspector, ui::KeyframeState& keyframes) {
  inspector.on_clip_row_for([](const ui::SequenceData& sequence, const QString& track_id, const QString& clip_id) {
    if (track_id.isEmpty()) return ui::ClipLookup{};
    const std::optional<UiClip> found = find_ui_clip(sequence, track_id, clip_id);
    if (!found) return ui::ClipLookup{};
    const auto row = row_of<ui::ClipRow>(found->row);
    return ui::ClipLookup{true, row.start, row.length, row.has_audio, found->track_kind == 1};
  });
  inspector.on_clip_exists([](const ui::SequenceData& sequence, const QString& clip_id) {
    return find_ui_clip(sequence, QString(), clip_id).has_value();
  });
  inspector.on_filter_rows([](const QString& query, const QStringList& rows) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(rows.size()));
    for (const QString& row : rows) names.push_back(row.toStdString());
    QStringList out;
    for (const std::string& name : filter_names(query.toStdString(), names)) out.append(QString::fromStdString(name));
    return out;
  });
  inspector.on_has_other_duck_source([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return timeline::has_other_duck_source(sequence_arg(args), text(args, "track_id"));
  });
  inspector.on_keyframe_neighbours([](const QVariant& clip_row, int frame) {
    const timeline::TransformKeyframeState state = timeline::keyframe_neighbours(clip_from_ui(clip_row, 0, 0), frame);
    return QVariantList{neighbours_record("position", state.position), neighbours_record("anchor", state.anchor),
                        neighbours_record("scale", state.scale), neighbours_record("rotation", state.rotation),
                        neighbours_record("opacity", state.opacity)};
  });
  inspector.on_param_value_at([](const QVariant& clip_row, const QString& param, int frame) {
    return param_record(clip_from_ui(clip_row, 0, 0), param, frame);
  });
  inspector.on_canvas_transform_at([](const QVariant& clip_row, const QVariant& value) {
    const QVariantMap values = value.toMap();
    const timeline::EvaluatedTransform t =
        timeline::transform_at_frame(clip_from_ui(clip_row, 0, 0), integer(values, "frame"));
    QVariantMap out = transform_record(t).toMap();
    // The pivot in canvas pixels, from the canvas centre's origin.
    const float w = number(values, "canvas_width");
    const float h = number(values, "canvas_height");
    out.insert(QStringLiteral("x"), w / 2 + t.position_x * w);
    out.insert(QStringLiteral("y"), h / 2 + t.position_y * h);
    return QVariant(out);
  });
  inspector.on_position_for_anchor([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const ui::SequenceData ui_sequence = row_of<ui::SequenceData>(args.value(QStringLiteral("sequence")));
    const std::optional<UiClip> found =
        find_ui_clip(ui_sequence, QString(), args.value(QStringLiteral("clip_id")).toString());
    if (!found) return QVariant(QVariantMap{{QStringLiteral("found"), false}});
    const auto [x, y] = timeline::anchor_compensated_position(
        sequence_from_ui(ui_sequence), clip_from_ui(found->row, ui_sequence.fps_num, ui_sequence.fps_den),
        integer(args, "frame"), number(args, "anchor_x", 0.5F), number(args, "anchor_y", 0.5F),
        number(args, "scale", 1), number(args, "rotation"));
    return QVariant(QVariantMap{
        {QStringLiteral("found"), true}, {QStringLiteral("position_x"), x}, {QStringLiteral("position_y"), y}});
  });
  keyframes.on_keyframe_frames([](const QVariant& clip_row) {
    QVariantList frames;
    for (const std::int32_t frame : timeline::clip_keyframe_frames(clip_from_ui(clip_row, 0, 0))) frames.append(frame);
    return frames;
  });
}

}  // namespace

// The argument records of the view and ruler callbacks are maps keyed by
// the names below; a missing number reads as 0 (the zoom as 1).
void install_query_callbacks(ui::UiGlobals& globals) {
  ui::TimecodeHelpers& timecode = globals.timecode();
  timecode.on_format_timecode([](int frame, int num, int den, bool drop_frame) {
    return QString::fromStdString(timeline::format_timecode(frame, num, den, drop_frame));
  });

  globals.ruler_helpers().on_ruler_ticks([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const auto ticks = timeline::ruler_ticks(number(args, "origin_x"), number(args, "width"),
                                             number(args, "px_per_frame"), integer(args, "fps_num"),
                                             integer(args, "fps_den"));
    QVariantList out;
    out.reserve(static_cast<qsizetype>(ticks.size()));
    for (const timeline::RulerTick& tick : ticks) {
      out.push_back(QVariantMap{{QStringLiteral("label"), QString::fromStdString(tick.label)},
                                {QStringLiteral("x"), tick.x},
                                {QStringLiteral("major"), tick.major}});
    }
    return QVariant(out);
  });

  timecode.on_sequence_end_frame([](const ui::SequenceData& sequence) {
    return timeline::sequence_end_frame(sequence_from_ui(sequence)).end_frame;
  });

  ui::ClipQueries& clips = globals.clip_queries();
  clips.on_selection_contains([](const QStringList& selection, const QString& clip_id) {
    return selection.contains(clip_id, Qt::CaseSensitive);
  });
  clips.on_has_linked_clips([](const ui::SequenceData& sequence, const QStringList& selection) {
    return timeline::selection_has_linked_clips(sequence_from_ui(sequence), selection_of(selection));
  });
  clips.on_selection_anchor([](const ui::SequenceData& sequence, const QStringList& selection, const QString& clip) {
    const auto anchor =
        timeline::selection_anchor(sequence_from_ui(sequence), selection_of(selection), clip.toStdString());
    return QStringList{QString::fromStdString(anchor.clip_id), QString::fromStdString(anchor.track_id)};
  });
  clips.on_marquee_selection([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return ids_of(timeline::marquee_selection(sequence_arg(args), integer(args, "from"), integer(args, "to"),
                                              number(args, "top"), number(args, "bottom"), flag(args, "linked"))
                      .ids);
  });
  clips.on_click_selection([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return ids_of(
        timeline::select_clip(sequence_arg(args), text(args, "track_id"), text(args, "clip_id"), flag(args, "linked"))
            .ids);
  });
  clips.on_toggle_selection([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return ids_of(timeline::toggle_clip_selection(sequence_arg(args), selection_arg(args), text(args, "track_id"),
                                                  text(args, "clip_id"), flag(args, "linked"))
                      .ids);
  });

  install_snap_callbacks(globals.snap_helpers());
  install_inspector_queries(globals.inspector(), globals.keyframes());
}

namespace {

timeline::Viewport viewport_arg(const QVariantMap& args) {
  return {number(args, "viewport_width"), number(args, "viewport_height"), number(args, "zoom", 1),
          number(args, "pan_x"), number(args, "pan_y")};
}

QVariant gesture_record(const timeline::GestureTransform& g) {
  return QVariantMap{{QStringLiteral("anchor_x"), g.anchor_x},     {QStringLiteral("anchor_y"), g.anchor_y},
                     {QStringLiteral("guide_x"), g.guide_x},       {QStringLiteral("guide_y"), g.guide_y},
                     {QStringLiteral("opacity"), g.opacity},       {QStringLiteral("position_x"), g.position_x},
                     {QStringLiteral("position_y"), g.position_y}, {QStringLiteral("rotation"), g.rotation},
                     {QStringLiteral("scale"), g.scale},           {QStringLiteral("changed"), g.changed},
                     {QStringLiteral("snapped_h"), g.snapped_h},   {QStringLiteral("snapped_v"), g.snapped_v},
                     {QStringLiteral("valid"), g.valid}};
}

// A live gesture result that overrides the evaluated transform, when given.
std::optional<timeline::GestureTransform> override_arg(const QVariantMap& args) {
  const QVariant value = args.value(QStringLiteral("override"));
  if (!value.isValid() || value.isNull()) return std::nullopt;
  const QVariantMap o = value.toMap();
  timeline::GestureTransform g;
  g.anchor_x = number(o, "anchor_x", 0.5F);
  g.anchor_y = number(o, "anchor_y", 0.5F);
  g.opacity = number(o, "opacity", 1);
  g.position_x = number(o, "position_x");
  g.position_y = number(o, "position_y");
  g.rotation = number(o, "rotation");
  g.scale = number(o, "scale", 1);
  g.valid = o.contains(QStringLiteral("valid")) ? o.value(QStringLiteral("valid")).toBool() : true;
  return g;
}

// The gestures' shared arguments: sequence, clip id, frame, pointer start
// (x0, y0) and current (x1, y1), and the viewport.
struct GestureArgs {
  timeline::SequenceData sequence;
  std::string clip;
  std::int32_t frame;
  float x0, y0, x1, y1;
  timeline::Viewport viewport;
};

GestureArgs gesture_args(const QVariantMap& args) {
  return {sequence_arg(args), text(args, "clip_id"), integer(args, "frame"), number(args, "x0"), number(args, "y0"),
          number(args, "x1"), number(args, "y1"), viewport_arg(args)};
}

void install_canvas_clip_callbacks(ui::CanvasGeometry& canvas) {
  canvas.on_clip_row_at([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const auto row = timeline::find_clip_row_at(sequence_arg(args), text(args, "clip_id"), integer(args, "frame"));
    if (!row) return QVariant(QVariantMap{{QStringLiteral("found"), false}});
    return QVariant(QVariantMap{{QStringLiteral("found"), true},
                                {QStringLiteral("id"), QString::fromStdString(row->id)},
                                {QStringLiteral("start"), row->start},
                                {QStringLiteral("length"), row->length},
                                {QStringLiteral("position_x"), row->position_x},
                                {QStringLiteral("position_y"), row->position_y},
                                {QStringLiteral("anchor_x"), row->anchor_x},
                                {QStringLiteral("anchor_y"), row->anchor_y},
                                {QStringLiteral("scale"), row->scale},
                                {QStringLiteral("rotation"), row->rotation},
                                {QStringLiteral("opacity"), row->opacity}});
  });
  canvas.on_clip_hit([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const std::string clip = text(args, "clip_id");
    if (clip.empty()) return QVariant(false);
    return QVariant(timeline::clip_canvas_hit(sequence_arg(args), clip, integer(args, "frame"), number(args, "x"),
                                              number(args, "y"), viewport_arg(args)));
  });
  const auto geometry = [](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::ClipGeometry g = timeline::clip_canvas_geometry(
        sequence_arg(args), text(args, "clip_id"), integer(args, "frame"), viewport_arg(args), override_arg(args));
    QVariantList corners;
    for (std::size_t i = 0; i < 4; ++i) corners.push_back(QVariantMap{{"x", g.corner_x[i]}, {"y", g.corner_y[i]}});
    return QVariant(QVariantMap{{QStringLiteral("pivot_x"), g.pivot_x},
                                {QStringLiteral("pivot_y"), g.pivot_y},
                                {QStringLiteral("handle_x"), g.handle_x},
                                {QStringLiteral("handle_y"), g.handle_y},
                                {QStringLiteral("corners"), corners},
                                {QStringLiteral("valid"), g.valid}});
  };
  canvas.on_clip_geometry(geometry);
  // The outline the handles are drawn on: the same rotated rectangle.
  canvas.on_clip_outline(geometry);
  canvas.on_clip_rows_query([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const auto [clip, track] = timeline::clip_at_canvas_point(sequence_arg(args), integer(args, "frame"),
                                                              number(args, "x"), number(args, "y"), viewport_arg(args));
    return QVariant(QVariantMap{{QStringLiteral("clip_id"), QString::fromStdString(clip)},
                                {QStringLiteral("track_id"), QString::fromStdString(track)}});
  });
  canvas.on_place_clip([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const timeline::SpritePlacement p = timeline::gesture_sprite_placement(
        sequence_arg(args), text(args, "clip_id"), integer(args, "frame"), viewport_arg(args), override_arg(args));
    return QVariant(QVariantMap{{QStringLiteral("canvas_display_width"), p.canvas_display_width},
                                {QStringLiteral("canvas_display_height"), p.canvas_display_height},
                                {QStringLiteral("opacity"), p.opacity},
                                {QStringLiteral("centre_x"), p.centre_x},
                                {QStringLiteral("centre_y"), p.centre_y},
                                {QStringLiteral("rotation"), p.rotation},
                                {QStringLiteral("relative_scale"), p.relative_scale},
                                {QStringLiteral("offset_x"), p.offset_x},
                                {QStringLiteral("offset_y"), p.offset_y},
                                {QStringLiteral("valid"), p.valid}});
  });
  canvas.on_move_gesture([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const GestureArgs g = gesture_args(args);
    return gesture_record(timeline::move_gesture(g.sequence, g.clip, g.frame, g.x0, g.y0, g.x1, g.y1, g.viewport,
                                                 number(args, "tolerance")));
  });
  canvas.on_rotate_gesture([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const GestureArgs g = gesture_args(args);
    return gesture_record(timeline::rotate_gesture(g.sequence, g.clip, g.frame, g.x0, g.y0, g.x1, g.y1, g.viewport,
                                                   number(args, "tolerance")));
  });
  canvas.on_scale_gesture([](const QVariant& value) {
    const GestureArgs g = gesture_args(value.toMap());
    return gesture_record(timeline::scale_gesture(g.sequence, g.clip, g.frame, g.x0, g.y0, g.x1, g.y1, g.viewport));
  });
  canvas.on_anchor_gesture([](const QVariant& value) {
    const GestureArgs g = gesture_args(value.toMap());
    return gesture_record(timeline::anchor_gesture(g.sequence, g.clip, g.frame, g.x0, g.y0, g.x1, g.y1, g.viewport));
  });
  // The pivot moved under the pointer (x, y), the clip kept in place.
  canvas.on_anchor_at_point([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const float x = number(args, "x");
    const float y = number(args, "y");
    return gesture_record(timeline::anchor_gesture(sequence_arg(args), text(args, "clip_id"), integer(args, "frame"),
                                                   x, y, x, y, viewport_arg(args)));
  });
  canvas.on_nudge_clip([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return gesture_record(nudge_clip(sequence_arg(args), text(args, "clip_id"), integer(args, "frame"),
                                     number(args, "dx"), number(args, "dy")));
  });
}

}  // namespace

void install_canvas_view_callbacks(ui::UiGlobals& globals) {
  ui::CanvasGeometry& canvas = globals.canvas_geometry();
  install_canvas_clip_callbacks(canvas);
  canvas.on_clamp_pan([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return view_record(
        clamp_view(view_sizes(args), number(args, "zoom", 1), number(args, "pan_x"), number(args, "pan_y")));
  });
  canvas.on_pan_by([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return view_record(pan_by(view_sizes(args), number(args, "zoom", 1), number(args, "pan_x"), number(args, "pan_y"),
                              number(args, "dx"), number(args, "dy")));
  });
  canvas.on_zoom_at([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return view_record(zoom_at(view_sizes(args), number(args, "zoom", 1), number(args, "pan_x"),
                               number(args, "pan_y"), number(args, "pointer_x"), number(args, "pointer_y"),
                               number(args, "requested_zoom", 1)));
  });
}

}  // namespace morvane::desktop
