#pragma once
// Preview canvas geometry and gestures. The canvas is drawn inside a
// viewport at a zoom and pan; these functions map between canvas and
// viewport pixels, decide which clips are drawn and picked, give a clip's
// box, outline, rotation handle and pivot, place the live-gesture sprite,
// hit-test points, and turn the four canvas drags (move, scale, rotate,
// re-anchor) into a new transform.
//
// Pure functions of the UI's rows, called on the UI thread on every repaint
// and pointer move. The arithmetic is in 32-bit floats throughout. Clips on
// audio or disabled tracks are never drawn; clips on locked tracks keep
// their outline but are never picked or moved.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/timeline/keyframes.hpp"
#include "desktop/timeline/rows.hpp"

namespace morvane::desktop::timeline {

inline constexpr float degrees_to_radians = 0.017453292f;
inline constexpr float radians_to_degrees = 57.29578f;
inline constexpr float float_epsilon = 1.1920929e-7f;

// Where the canvas is shown: the viewport's logical size, the zoom factor
// and the pan, all in logical pixels.
struct Viewport {
  float width = 0;
  float height = 0;
  float zoom = 1;
  float pan_x = 0;
  float pan_y = 0;
};

// The mapping from canvas pixels to viewport pixels: a viewport point is
// (ox + s * x, oy + s * y). Usable only when `s` > 0.
struct CanvasMapping {
  float canvas_w = 1;  // W: whole canvas pixels, at least 1
  float canvas_h = 1;  // H
  float zoom = 1;      // clamped
  float fit = 1;
  float s = 0;
  float ox = 0;
  float oy = 0;

  bool usable() const noexcept { return s > 0; }
};

// round(max(size, 1)) as a whole number of pixels (saturating, NaN as 1).
float canvas_pixels(float size) noexcept;
CanvasMapping canvas_mapping(float canvas_width, float canvas_height, const Viewport& viewport) noexcept;

struct GestureTransform {
  float anchor_x = 0;
  float anchor_y = 0;
  float guide_x = 0;
  float guide_y = 0;
  float opacity = 0;
  float position_x = 0;
  float position_y = 0;
  float rotation = 0;
  float scale = 0;
  bool changed = false;
  bool snapped_h = false;  // the vertical position snapped to the canvas centre
  bool snapped_v = false;  // the horizontal position snapped to the canvas centre
  bool valid = false;
  friend bool operator==(const GestureTransform&, const GestureTransform&) = default;
};

struct ClipGeometry {
  float pivot_x = 0;
  float pivot_y = 0;
  float handle_x = 0;
  float handle_y = 0;
  std::array<float, 4> corner_x{};  // top-left, top-right, bottom-right, bottom-left
  std::array<float, 4> corner_y{};
  bool valid = false;
};

struct SpritePlacement {
  float canvas_display_height = 0;
  float opacity = 0;
  float centre_x = 0;
  float centre_y = 0;
  float rotation = 0;
  float relative_scale = 0;
  float canvas_display_width = 0;
  float offset_x = 0;
  float offset_y = 0;
  bool valid = false;
};

struct PivotPoint {
  bool valid = false;
  float x = 0;
  float y = 0;
};

// A clip's box in canvas pixels at `scale`: media fitted inside the canvas,
// generated content at its own size unless cropped, else the whole canvas.
std::pair<float, float> clip_box_size(const ClipRow& row, float scale, float canvas_w, float canvas_h) noexcept;

// Media clips and the drawn generator kinds are visual; effects, filters
// and adjustments are not.
bool is_canvas_visual(std::string_view kind_label, std::string_view media_id) noexcept;

// The clip on an unlocked, enabled, non-audio track, when visual, with its
// transform evaluated at `frame` (clamped into the clip).
std::optional<ClipRow> find_clip_row_at(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame);

ClipGeometry clip_canvas_geometry(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame,
                                  const Viewport& viewport, const std::optional<GestureTransform>& override_transform);

SpritePlacement gesture_sprite_placement(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame,
                                         const Viewport& viewport,
                                         const std::optional<GestureTransform>& override_transform);

bool clip_canvas_hit(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x, float y,
                     const Viewport& viewport);

// (clip id, track id) of the first clip under the point, or two empty texts.
std::pair<std::string, std::string> clip_at_canvas_point(const SequenceData& sequence, std::int32_t frame, float x,
                                                         float y, const Viewport& viewport);

// The anchor point of the row's own transform in the viewport.
PivotPoint clip_pivot_point(float canvas_height, float canvas_width, const ClipRow& row, const Viewport& viewport);

// The four canvas drags, from (x0, y0) to (x1, y1) in viewport pixels.
// Tolerances: viewport pixels for the move, degrees for the rotation.
GestureTransform move_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                              float y0, float x1, float y1, const Viewport& viewport, float tolerance);
GestureTransform scale_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                               float y0, float x1, float y1, const Viewport& viewport);
GestureTransform rotate_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                                float y0, float x1, float y1, const Viewport& viewport, float tolerance);
// Moves the pivot under the pointer (x1, y1) and keeps the clip in place.
GestureTransform anchor_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                                float y0, float x1, float y1, const Viewport& viewport);

}  // namespace morvane::desktop::timeline
