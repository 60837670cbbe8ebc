#pragma once
// The query callbacks of the UI globals: `install_query_callbacks` puts the
// pure timeline queries on the `TimecodeHelpers`, `RulerHelpers`,
// `SnapHelpers`, `ClipQueries`, `KeyframeState` and `InspectorState`
// globals, `install_canvas_view_callbacks` the view and clip queries on
// `CanvasGeometry`. The handlers convert the markup's maps and lists and
// answer with the pure functions of the timeline module
// (desktop/timeline/view_queries.hpp, keyframes.hpp).
//
// The handlers capture nothing: no state, no worker, no log.

#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/view_queries.hpp"

namespace morvane::ui {
class UiGlobals;
struct SequenceData;
}

namespace morvane::desktop {

// The timeline's rows from the UI's record of the sequence: ids, spans,
// links, kinds, track flags, and each clip's transform, source size and
// keyframes. The rest of a clip (look, speed, effects, capabilities) keeps
// its defaults: the UI's rows do not carry it.
timeline::SequenceData sequence_from_ui(const ui::SequenceData& sequence);

// Installs the pure query handlers of `TimecodeHelpers`, `RulerHelpers`,
// `SnapHelpers` and `ClipQueries`; they capture nothing. The argument
// records are maps: "sequence" (the UI's `SequenceData`), "selection" (a
// list of clip ids), "track_id", "clip_id", "delta", "row", "playhead",
// "threshold", "magnet", "linked", "left_edge", "kind", "length", "start",
// "frame", "from", "to", "top", "bottom", as each function takes them.
// `ClipQueries.selection_anchor` answers [clip id, track id]; the other
// selection callbacks answer the selected ids.
//
// The inspector's and keyframe lanes' queries take a clip row (a `ClipRow`
// record or a map of its fields) where they name one:
//   clip_row_for          the clip on that track; audio_only: on an audio track
//   clip_exists           whether any track holds the clip
//   filter_rows           the rows whose lower case contains the query's
//   has_other_duck_source {sequence, track_id}: another audio track ducks
//   keyframe_neighbours   a map per value (position, anchor, scale, rotation,
//                         opacity): param, has_keyframes, at_keyframe, prev,
//                         next, easing
//   param_value_at        for volume, opacity, scale, rotation, position and
//                         anchor: value (value_y for a pair), prev, next,
//                         has_keyframes, exact (value_at_frame for a scalar);
//                         nothing for another name
//   canvas_transform_at   {frame, canvas_width, canvas_height}: the transform
//                         at the frame, and its pivot x, y in canvas pixels
//   position_for_anchor   {sequence, clip_id, frame, anchor_x, anchor_y,
//                         scale, rotation}: found, position_x, position_y
//   keyframe_frames       the frames of the transform keyframes, sorted
void install_query_callbacks(ui::UiGlobals& globals);
// Installs `CanvasGeometry`'s callbacks. The view ones (`clamp_pan`,
// `pan_by`, `zoom_at`) take maps with the keys canvas_width, canvas_height,
// viewport_width, viewport_height, zoom, pan_x, pan_y and, per callback,
// dx, dy or pointer_x, pointer_y, requested_zoom. The clip ones
// (`clip_row_at`, `clip_hit`, `clip_geometry`, `clip_outline`,
// `clip_rows_query`, `place_clip`, the four gestures, `anchor_at_point` and
// `nudge_clip`) take "sequence", "clip_id", "frame", the
// viewport keys and, per callback, x, y / x0, y0, x1, y1, tolerance /
// dx, dy / "override" (a live gesture result). `clip_outline` answers
// the rectangle `clip_geometry` does; `clip_rows_query` the clip and track
// under (x, y); `anchor_at_point` the anchor moved under (x, y). Each clip
// is placed with its row's transform, keyframes and source size, whether
// the row is the projection's record or a map QML built.
void install_canvas_view_callbacks(ui::UiGlobals& globals);

}  // namespace morvane::desktop
