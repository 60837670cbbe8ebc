#include "desktop/timeline/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

namespace {

struct Point {
  float x = 0;
  float y = 0;
};

// min(a, b) ignoring a NaN operand; a when both are NaN.
float min_or_first(float a, float b) noexcept {
  const float m = std::fmin(a, b);
  return std::isnan(m) ? a : m;
}

float clamp_zoom(float zoom) noexcept {
  if (!std::isfinite(zoom)) return 1.0f;
  return zoom <= 0.01f ? 0.01f : zoom;
}

Point to_viewport(const CanvasMapping& m, Point p) noexcept { return {m.ox + m.s * p.x, m.oy + m.s * p.y}; }
Point to_canvas(const CanvasMapping& m, Point p) noexcept { return {(p.x - m.ox) / m.s, (p.y - m.oy) / m.s}; }

Point rotate(float u, float v, float c, float n) noexcept { return {u * c - v * n, u * n + v * c}; }

// The transform values a box is placed with.
struct Pose {
  float anchor_x = 0.5f;
  float anchor_y = 0.5f;
  float position_x = 0;
  float position_y = 0;
  float rotation = 0;
  float scale = 1;
  float opacity = 1;
};

Pose pose_of(const EvaluatedTransform& t) noexcept {
  return {t.anchor_x, t.anchor_y, t.position_x, t.position_y, t.rotation, t.scale, t.opacity};
}

Pose pose_of_row(const ClipRow& row) noexcept {
  return {row.anchor_x, row.anchor_y, row.position_x, row.position_y, row.rotation, row.scale, row.opacity};
}

// A clip's box on the canvas: its size, rotation, pivot and centre.
struct Box {
  float bw = 0;
  float bh = 0;
  float c = 1;
  float n = 0;
  Point pivot;
  Point centre;

  Point corner(float sx, float sy) const noexcept {
    const Point r = rotate(sx * bw / 2, sy * bh / 2, c, n);
    return {centre.x + r.x, centre.y + r.y};
  }
  bool contains(Point q) const noexcept {
    const float dx = q.x - centre.x;
    const float dy = q.y - centre.y;
    return std::fabs(c * dx + n * dy) <= bw / 2 && std::fabs(c * dy - n * dx) <= bh / 2;
  }
};

Box place_box(const ClipRow& row, const Pose& pose, const CanvasMapping& m) noexcept {
  Box box;
  std::tie(box.bw, box.bh) = clip_box_size(row, pose.scale, m.canvas_w, m.canvas_h);
  const float theta = pose.rotation * degrees_to_radians;
  box.c = std::cos(theta);
  box.n = std::sin(theta);
  box.pivot = {m.canvas_w / 2 + pose.position_x * m.canvas_w, m.canvas_h / 2 + pose.position_y * m.canvas_h};
  const Point r = rotate((0.5f - pose.anchor_x) * box.bw, (0.5f - pose.anchor_y) * box.bh, box.c, box.n);
  box.centre = {box.pivot.x + r.x, box.pivot.y + r.y};
  return box;
}

bool covers(const ClipRow& row, std::int32_t frame) noexcept {
  return row.start <= frame && frame < sat_add(row.start, row.length);
}

bool drawn_track(const TrackRow& track) noexcept { return track.kind != 1 && track.enabled; }
bool pickable_track(const TrackRow& track) noexcept { return drawn_track(track) && !track.locked; }

struct Found {
  const TrackRow* track = nullptr;
  const ClipRow* row = nullptr;
};

// The first row with the id on an eligible track; the search stops there.
Found find_clip(const SequenceData& sequence, std::string_view clip_id, bool include_locked) noexcept {
  if (clip_id.empty()) return {};
  for (const TrackRow& track : sequence.tracks) {
    if (!(include_locked ? drawn_track(track) : pickable_track(track))) continue;
    for (const ClipRow& row : track.clips)
      if (row.id == clip_id) return {&track, &row};
  }
  return {};
}

// The row when it is visual and shown at the frame.
const ClipRow* shown_clip(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame,
                          bool include_locked) noexcept {
  const ClipRow* row = find_clip(sequence, clip_id, include_locked).row;
  if (row == nullptr || !covers(*row, frame) || !is_canvas_visual(row->kind_label, row->media_id)) return nullptr;
  return row;
}

CanvasMapping mapping_of(const SequenceData& sequence, const Viewport& viewport) noexcept {
  return canvas_mapping(sequence.canvas_width, sequence.canvas_height, viewport);
}

GestureTransform gesture_from(const ClipRow& row) noexcept {
  GestureTransform out;
  out.anchor_x = row.anchor_x;
  out.anchor_y = row.anchor_y;
  out.opacity = row.opacity;
  out.position_x = row.position_x;
  out.position_y = row.position_y;
  out.rotation = row.rotation;
  out.scale = row.scale;
  out.valid = true;
  return out;
}

// v - round(v / 360) * 360 in (-180, 180].
float wrap_degrees(float v) noexcept {
  const float wrapped = v - std::round(v / 360.0f) * 360.0f;
  return wrapped == -180.0f ? 180.0f : wrapped;
}

}  // namespace

float canvas_pixels(float size) noexcept {
  const float at_least_one = std::fmax(size, 1.0f);
  const float rounded = std::round(at_least_one);
  if (!(rounded >= 0.0f)) return 0.0f;
  if (rounded >= 4294967295.0f) return 4294967295.0f;
  return static_cast<float>(static_cast<std::uint32_t>(rounded));
}

CanvasMapping canvas_mapping(float canvas_width, float canvas_height, const Viewport& viewport) noexcept {
  CanvasMapping m;
  m.canvas_w = canvas_pixels(canvas_width);
  m.canvas_h = canvas_pixels(canvas_height);
  m.zoom = clamp_zoom(viewport.zoom);
  m.fit = 1.0f;
  if (viewport.width > 0 && viewport.height > 0 && m.canvas_w != 0 && m.canvas_h != 0)
    m.fit = min_or_first(viewport.width / m.canvas_w, viewport.height / m.canvas_h);
  m.s = m.zoom * m.fit;
  m.ox = (viewport.width - m.s * m.canvas_w) / 2 + viewport.pan_x;
  m.oy = (viewport.height - m.s * m.canvas_h) / 2 + viewport.pan_y;
  return m;
}

std::pair<float, float> clip_box_size(const ClipRow& row, float scale, float canvas_w, float canvas_h) noexcept {
  const auto iw = static_cast<float>(row.source_width);
  const auto ih = static_cast<float>(row.source_height);
  const bool sized = row.source_width >= 1 && row.source_height >= 1;
  if (!row.media_id.empty() && sized) {
    const float k = min_or_first(canvas_w / iw, canvas_h / ih);
    return {iw * k * scale, ih * k * scale};
  }
  const bool full_frame = row.crop_w == 1.0f && row.crop_h == 1.0f && row.crop_x == 0.0f && row.crop_y == 0.0f;
  const bool real_crop = row.crop_w > 0 && row.crop_h > 0 && !full_frame;
  if (row.media_id.empty() && sized && !real_crop) return {iw * scale, ih * scale};
  return {canvas_w * scale, canvas_h * scale};
}

bool is_canvas_visual(std::string_view kind_label, std::string_view media_id) noexcept {
  if (!media_id.empty()) return true;
  return kind_label == "text" || kind_label == "rect" || kind_label == "ellipse" || kind_label == "solid" ||
         kind_label == "sticker";
}

std::optional<ClipRow> find_clip_row_at(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame) {
  const ClipRow* found = find_clip(sequence, clip_id, false).row;
  if (found == nullptr || !is_canvas_visual(found->kind_label, found->media_id)) return std::nullopt;
  ClipRow row = *found;
  const EvaluatedTransform t = transform_at_frame(row, frame);
  row.position_x = t.position_x;
  row.position_y = t.position_y;
  row.anchor_x = t.anchor_x;
  row.anchor_y = t.anchor_y;
  row.scale = t.scale;
  row.rotation = t.rotation;
  row.opacity = t.opacity;
  return row;
}

ClipGeometry clip_canvas_geometry(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame,
                                  const Viewport& viewport, const std::optional<GestureTransform>& override_transform) {
  const ClipRow* row = shown_clip(sequence, clip_id, frame, true);
  if (row == nullptr) return {};
  const CanvasMapping m = mapping_of(sequence, viewport);
  if (!m.usable()) return {};
  Pose pose = pose_of(transform_at_frame(*row, frame));
  if (override_transform) {
    pose.anchor_x = override_transform->anchor_x;
    pose.anchor_y = override_transform->anchor_y;
    pose.position_x = override_transform->position_x;
    pose.position_y = override_transform->position_y;
    pose.rotation = override_transform->rotation;
    pose.scale = override_transform->scale;
  }
  const Box box = place_box(*row, pose, m);
  ClipGeometry out;
  const Point pivot = to_viewport(m, box.pivot);
  out.pivot_x = pivot.x;
  out.pivot_y = pivot.y;
  const std::array<Point, 4> corners = {to_viewport(m, box.corner(-1, -1)), to_viewport(m, box.corner(1, -1)),
                                        to_viewport(m, box.corner(1, 1)), to_viewport(m, box.corner(-1, 1))};
  for (std::size_t i = 0; i < 4; ++i) {
    out.corner_x[i] = corners[i].x;
    out.corner_y[i] = corners[i].y;
  }
  const Point br = corners[2];
  const Point bl = corners[3];
  const Point e{br.x - bl.x, br.y - bl.y};
  const float length = std::fmax(std::hypot(e.x, e.y), float_epsilon);
  out.handle_x = (br.x + bl.x) / 2 + 26.0f * -e.y / length;
  out.handle_y = (br.y + bl.y) / 2 + 26.0f * e.x / length;
  out.valid = true;
  return out;
}

SpritePlacement gesture_sprite_placement(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame,
                                         const Viewport& viewport,
                                         const std::optional<GestureTransform>& override_transform) {
  const ClipRow* row = shown_clip(sequence, clip_id, frame, true);
  if (row == nullptr) return {};
  const CanvasMapping m = mapping_of(sequence, viewport);
  if (!m.usable()) return {};
  Pose pose = pose_of(transform_at_frame(*row, frame));
  if (override_transform && override_transform->valid) {
    pose.anchor_x = override_transform->anchor_x;
    pose.anchor_y = override_transform->anchor_y;
    pose.position_x = override_transform->position_x;
    pose.position_y = override_transform->position_y;
    pose.rotation = override_transform->rotation;
    pose.scale = override_transform->scale;
    pose.opacity = override_transform->opacity;
  }
  const float natural_w = clip_box_size(*row, 1.0f, m.canvas_w, m.canvas_h).first;
  const Box box = place_box(*row, pose, m);

  SpritePlacement out;
  out.relative_scale = natural_w <= float_epsilon ? 1.0f : box.bw / natural_w;
  const float aspect = m.canvas_h == 0 ? 1.0f : m.canvas_w / m.canvas_h;
  const float fw = min_or_first(viewport.width, viewport.height * aspect);
  const float fh = aspect > 0 ? fw / aspect : fw;
  out.canvas_display_width = fw * m.zoom;
  out.canvas_display_height = fh * m.zoom;
  const float dx = (viewport.width - out.canvas_display_width) / 2 + viewport.pan_x;
  const float dy = (viewport.height - out.canvas_display_height) / 2 + viewport.pan_y;
  out.centre_x = (m.ox + m.s * m.canvas_w / 2) - dx;
  out.centre_y = (m.oy + m.s * m.canvas_h / 2) - dy;
  out.offset_x = m.s * (box.centre.x - m.canvas_w / 2) + dx;
  out.offset_y = m.s * (box.centre.y - m.canvas_h / 2) + dy;
  out.rotation = pose.rotation * degrees_to_radians * radians_to_degrees;
  out.opacity = pose.opacity;
  out.valid = true;
  return out;
}

bool clip_canvas_hit(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x, float y,
                     const Viewport& viewport) {
  const ClipRow* row = shown_clip(sequence, clip_id, frame, false);
  if (row == nullptr) return false;
  const CanvasMapping m = mapping_of(sequence, viewport);
  if (!m.usable()) return false;
  return place_box(*row, pose_of(transform_at_frame(*row, frame)), m).contains(to_canvas(m, {x, y}));
}

std::pair<std::string, std::string> clip_at_canvas_point(const SequenceData& sequence, std::int32_t frame, float x,
                                                         float y, const Viewport& viewport) {
  const CanvasMapping m = mapping_of(sequence, viewport);
  if (!m.usable()) return {};
  const Point q = to_canvas(m, {x, y});
  if (!(q.x >= 0 && q.x <= m.canvas_w && q.y >= 0 && q.y <= m.canvas_h)) return {};
  for (const TrackRow& track : sequence.tracks) {
    if (!pickable_track(track)) continue;
    for (const ClipRow& row : track.clips) {
      if (!covers(row, frame) || !is_canvas_visual(row.kind_label, row.media_id)) continue;
      if (place_box(row, pose_of(transform_at_frame(row, frame)), m).contains(q)) return {row.id, track.id};
    }
  }
  return {};
}

PivotPoint clip_pivot_point(float canvas_height, float canvas_width, const ClipRow& row, const Viewport& viewport) {
  const CanvasMapping m = canvas_mapping(canvas_width, canvas_height, viewport);
  if (!m.usable()) return {};
  const Point pivot = to_viewport(m, place_box(row, pose_of_row(row), m).pivot);
  return {true, pivot.x, pivot.y};
}

GestureTransform move_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                              float y0, float x1, float y1, const Viewport& viewport, float tolerance) {
  const auto row = find_clip_row_at(sequence, clip_id, frame);
  if (!row) return {};
  const CanvasMapping m = mapping_of(sequence, viewport);
  if (!m.usable()) return {};
  const float w = m.canvas_w;
  const float h = m.canvas_h;
  float ax = w / 2 + row->position_x * w + (x1 - x0) / m.s;
  float ay = h / 2 + row->position_y * h + (y1 - y0) / m.s;
  GestureTransform out = gesture_from(*row);
  if (std::fabs(ax - w / 2) <= tolerance / m.s) {
    ax = w / 2;
    out.snapped_v = true;
  }
  if (std::fabs(ay - h / 2) <= tolerance / m.s) {
    ay = h / 2;
    out.snapped_h = true;
  }
  out.position_x = (ax - w / 2) / w;
  out.position_y = (ay - h / 2) / h;
  out.guide_x = m.ox + m.s * w / 2;
  out.guide_y = m.oy + m.s * h / 2;
  out.changed = out.position_x != row->position_x || out.position_y != row->position_y;
  return out;
}

GestureTransform scale_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                               float y0, float x1, float y1, const Viewport& viewport) {
  const auto row = find_clip_row_at(sequence, clip_id, frame);
  if (!row) return {};
  const PivotPoint pivot = clip_pivot_point(sequence.canvas_height, sequence.canvas_width, *row, viewport);
  if (!pivot.valid) return {};
  const float d0 = std::hypot(x0 - pivot.x, y0 - pivot.y);
  const float d1 = std::hypot(x1 - pivot.x, y1 - pivot.y);
  if (d0 <= float_epsilon) return {};
  GestureTransform out = gesture_from(*row);
  const float scale = row->scale * d1 / d0;
  out.scale = scale <= 0.05f ? 0.05f : scale;
  out.changed = out.scale != row->scale;
  return out;
}

GestureTransform rotate_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float x0,
                                float y0, float x1, float y1, const Viewport& viewport, float tolerance) {
  const auto row = find_clip_row_at(sequence, clip_id, frame);
  if (!row) return {};
  const PivotPoint pivot = clip_pivot_point(sequence.canvas_height, sequence.canvas_width, *row, viewport);
  if (!pivot.valid) return {};
  const float a0 = std::atan2(y0 - pivot.y, x0 - pivot.x);
  const float a1 = std::atan2(y1 - pivot.y, x1 - pivot.x);
  const float raw = wrap_degrees((a1 * radians_to_degrees - a0 * radians_to_degrees) + row->rotation);
  const float right_angle = wrap_degrees(std::round(raw / 90.0f) * 90.0f);
  const float distance = std::fabs(wrap_degrees(raw - right_angle));
  GestureTransform out = gesture_from(*row);
  out.rotation = distance <= tolerance ? right_angle : raw;
  out.changed = out.rotation != row->rotation;
  return out;
}

GestureTransform anchor_gesture(const SequenceData& sequence, std::string_view clip_id, std::int32_t frame, float,
                                float, float x1, float y1, const Viewport& viewport) {
  const auto row = find_clip_row_at(sequence, clip_id, frame);
  if (!row) return {};
  const CanvasMapping m = mapping_of(sequence, viewport);
  if (!m.usable()) return {};
  const Box box = place_box(*row, pose_of_row(*row), m);
  const Point q = to_canvas(m, {x1, y1});
  const float dx = box.centre.x - q.x;
  const float dy = box.centre.y - q.y;
  const float u = (box.c * dx + box.n * dy) / box.bw;
  const float v = (box.c * dy - box.n * dx) / box.bh;
  GestureTransform out = gesture_from(*row);
  out.anchor_x = 0.5f - u;
  out.anchor_y = 0.5f - v;
  out.position_x = (q.x - m.canvas_w / 2) / m.canvas_w;
  out.position_y = (q.y - m.canvas_h / 2) / m.canvas_h;
  out.changed = out.anchor_x != row->anchor_x || out.anchor_y != row->anchor_y ||
                out.position_x != row->position_x || out.position_y != row->position_y;
  return out;
}

}  // namespace morvane::desktop::timeline
