#pragma once
// The answers the UI's markup asks for and cannot compute itself: the
// preview's zoom and pan, a keyboard nudge of a clip on the canvas, the
// inspector's name filter and a keyframed value at a frame.
//
// Everything here is a pure function of its arguments: no state, no worker,
// no log.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/timeline/canvas.hpp"
#include "desktop/timeline/rows.hpp"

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

}  // namespace morvane::desktop
