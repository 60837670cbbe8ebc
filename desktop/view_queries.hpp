#pragma once
// The answers the UI's markup asks for and cannot compute itself: the
// preview's zoom and pan, a keyboard nudge of a clip on the canvas, the
// inspector's name filter and a keyframed value at a frame; and
// `install_query_callbacks`, which puts the pure timeline queries on the
// `TimecodeHelpers`, `RulerHelpers`, `SnapHelpers` and `ClipQueries`
// globals.
//
// Everything here is a pure function of its arguments: no state, no worker,
// no log.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/timeline/canvas.hpp"
#include "desktop/timeline/rows.hpp"

namespace morvane::ui {
class UiGlobals;
struct SequenceData;
}

namespace morvane::desktop {

inline constexpr float kMinViewZoom = 0.1F;
inline constexpr float kMaxViewZoom = 8.0F;

// Pan (logical pixels of the viewport) and zoom of the preview.
struct ViewState {
  float pan_x = 0;
  float pan_y = 0;
  float zoom = 1;
  friend bool operator==(const ViewState&, const ViewState&) = default;
};

struct ViewSizes {
  float canvas_width = 0;
  float canvas_height = 0;
  float viewport_width = 0;
  float viewport_height = 0;
};

// A zoom that is not finite is 1; any other is kept in [0.1, 8].
float clamp_view_zoom(float zoom) noexcept;
// The scale that fits the canvas into the viewport; 1 when a size is not
// positive.
float view_fit(const ViewSizes& sizes) noexcept;
// The pan limited so the zoomed canvas never leaves its overflow.
ViewState clamp_view(const ViewSizes& sizes, float zoom, float pan_x, float pan_y) noexcept;
ViewState pan_by(const ViewSizes& sizes, float zoom, float pan_x, float pan_y, float dx, float dy) noexcept;
// Zooms about the pointer (viewport coordinates): the canvas point under it
// stays put, then the pan is clamped at the new zoom.
ViewState zoom_at(const ViewSizes& sizes, float zoom, float pan_x, float pan_y, float pointer_x, float pointer_y,
                  float requested_zoom) noexcept;

// The clip's transform at `frame` moved by (dx, dy) canvas pixels; the
// invalid (all-zero) result when the sequence holds no such visual clip.
timeline::GestureTransform nudge_clip(const timeline::SequenceData& sequence, std::string_view clip_id,
                                      std::int32_t frame, float dx, float dy);

// The names (in order, case kept) whose Unicode lower case contains the
// query's; every name for an empty query. Texts are UTF-8.
std::vector<std::string> filter_names(std::string_view query, const std::vector<std::string>& names);

// A keyframed value seen from one frame.
struct ParamAtFrame {
  float value = 0;           // evaluated at the frame clamped into the clip
  float value_at_frame = 0;  // of a keyframe exactly at the frame, else 0
  std::int32_t next = -1;
  std::int32_t prev = -1;
  bool has_keyframes = false;
  bool exact = false;
  friend bool operator==(const ParamAtFrame&, const ParamAtFrame&) = default;
};

// `keyframes` is one of the row's keyframe lists, `constant` its value
// without keyframes.
ParamAtFrame param_at_frame(const timeline::ClipRow& row, const timeline::RowModel<timeline::KeyframeRow>& keyframes,
                            float constant, std::int32_t frame);

// The timeline's rows from the UI's record of the sequence: ids, spans,
// links, kinds and track flags (the UI's rows carry no transforms or
// keyframes, so those keep their defaults).
timeline::SequenceData sequence_from_ui(const ui::SequenceData& sequence);

// Installs the pure query handlers of `TimecodeHelpers`, `RulerHelpers`,
// `SnapHelpers` and `ClipQueries`; they capture nothing. The argument
// records are maps: "sequence" (the UI's `SequenceData`), "selection" (a
// list of clip ids), "track_id", "clip_id", "delta", "row", "playhead",
// "threshold", "magnet", "linked", "left_edge", "kind", "length", "start",
// "frame", "from", "to", "top", "bottom", as each function takes them.
// `ClipQueries.selection_anchor` answers [clip id, track id]; the other
// selection callbacks answer the selected ids.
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
// under (x, y); `anchor_at_point` the anchor moved under (x, y). A clip given as a map may
// carry its evaluated transform and source size (position_x, position_y,
// anchor_x, anchor_y, scale, rotation, source_width, source_height).
void install_canvas_view_callbacks(ui::UiGlobals& globals);

}  // namespace morvane::desktop
