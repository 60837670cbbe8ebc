#include "desktop/timeline/keyframes.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/timeline/canvas.hpp"

namespace morvane::desktop::timeline {

namespace {

models::Easing easing_of(const KeyframeRow& row) noexcept {
  switch (row.easing) {
    case 1: return models::Easing::ease_in();
    case 2: return models::Easing::ease_out();
    case 3: return models::Easing::ease_in_out();
    case 4: return models::Easing::bezier(row.bezier_x1, row.bezier_y1, row.bezier_x2, row.bezier_y2);
    default: return models::Easing::linear();
  }
}

// round(clamp(opacity, 0, 1) * 255) as a byte; NaN gives 0.
std::uint8_t alpha_of(float opacity) noexcept {
  const float clamped = std::clamp(opacity, 0.0f, 1.0f);
  if (!(clamped >= 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(clamped * 255.0f), 0.0f, 255.0f));
}

std::pair<float, float> rotate(float u, float v, float c, float n) noexcept { return {u * c - v * n, u * n + v * c}; }

}  // namespace

std::int64_t clamped_clip_frame(const ClipRow& row, std::int32_t frame) noexcept {
  const std::int64_t first = row.start;
  const std::int64_t last = first + std::max<std::int64_t>(row.length, 1) - 1;
  return std::clamp<std::int64_t>(frame, first, last);
}

models::Param<float> param_from_rows(const RowModel<KeyframeRow>& rows, float constant) {
  if (rows.empty()) return models::Param<float>::constant(constant);
  std::vector<models::Keyframe<float>> keys;
  keys.reserve(rows.size());
  for (const KeyframeRow& row : rows) keys.push_back({row.frame, row.value, easing_of(row)});
  return models::Param<float>::keyframed(std::move(keys));
}

models::Param<models::Vec2> pair_param_from_rows(const RowModel<KeyframeRow>& rows, models::Vec2 constant) {
  if (rows.empty()) return models::Param<models::Vec2>::constant(constant);
  std::vector<models::Keyframe<models::Vec2>> keys;
  keys.reserve(rows.size());
  for (const KeyframeRow& row : rows) keys.push_back({row.frame, {row.value, row.value_y}, easing_of(row)});
  return models::Param<models::Vec2>::keyframed(std::move(keys));
}

EvaluatedTransform transform_at_frame(const ClipRow& row, std::int32_t frame) {
  const auto at = static_cast<double>(clamped_clip_frame(row, frame));
  const models::Vec2 position = pair_param_from_rows(row.kf_position, {row.position_x, row.position_y}).value_at(at);
  const models::Vec2 anchor = pair_param_from_rows(row.kf_anchor, {row.anchor_x, row.anchor_y}).value_at(at);
  return {position[0],
          position[1],
          anchor[0],
          anchor[1],
          param_from_rows(row.kf_scale, row.scale).value_at(at),
          param_from_rows(row.kf_rotation, row.rotation).value_at(at),
          param_from_rows(row.kf_opacity, row.opacity).value_at(at)};
}

float param_value_at_frame(const ClipRow& row, std::int32_t frame) {
  const auto at = static_cast<double>(clamped_clip_frame(row, frame));
  return param_from_rows(row.kf_volume, row.volume).value_at(at);
}

KeyframeNeighbours keyframe_prev_next(const RowModel<KeyframeRow>& rows, std::int32_t frame) noexcept {
  KeyframeNeighbours out;
  out.has_keyframes = !rows.empty();
  for (const KeyframeRow& row : rows) {
    if (row.frame == frame) {
      out.at_keyframe = true;
      out.easing = row.easing;
    } else if (row.frame < frame) {
      out.prev = row.frame;
    } else if (out.next == -1) {
      out.next = row.frame;
    }
  }
  return out;
}

TransformKeyframeState keyframe_neighbours(const ClipRow& row, std::int32_t frame) {
  return {transform_at_frame(row, frame),         keyframe_prev_next(row.kf_position, frame),
          keyframe_prev_next(row.kf_anchor, frame), keyframe_prev_next(row.kf_scale, frame),
          keyframe_prev_next(row.kf_rotation, frame), keyframe_prev_next(row.kf_opacity, frame)};
}

VolumeAtFrame volume_at_frame(const ClipRow& row, std::int32_t frame) {
  return {param_value_at_frame(row, frame), keyframe_prev_next(row.kf_volume, frame)};
}

RowModel<std::int32_t> clip_keyframe_frames(const ClipRow& row) {
  std::vector<std::int32_t> frames;
  for (const auto* list : {&row.kf_position, &row.kf_anchor, &row.kf_scale, &row.kf_rotation, &row.kf_opacity})
    for (const KeyframeRow& key : *list) frames.push_back(key.frame);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return RowModel<std::int32_t>(std::move(frames));
}

std::pair<float, float> anchor_compensated_position(const SequenceData& sequence, const ClipRow& row,
                                                    std::int32_t frame, float anchor_x, float anchor_y,
                                                    float scale, float rotation) {
  const EvaluatedTransform t = transform_at_frame(row, frame);
  const float w = canvas_pixels(sequence.canvas_width);
  const float h = canvas_pixels(sequence.canvas_height);
  const auto [bw, bh] = clip_box_size(row, scale, w, h);
  const float theta = rotation * degrees_to_radians;
  const float c = std::cos(theta);
  const float n = std::sin(theta);
  const float px = w / 2 + t.position_x * w;
  const float py = h / 2 + t.position_y * h;
  const auto [cu, cv] = rotate((0.5f - t.anchor_x) * bw, (0.5f - t.anchor_y) * bh, c, n);
  const float cx = px + cu;
  const float cy = py + cv;
  const auto [nu, nv] = rotate((0.5f - anchor_x) * bw, (0.5f - anchor_y) * bh, c, n);
  return {((cx - nu) - w / 2) / w, ((cy - nv) - h / 2) / h};
}

ClipLookup clip_inspector_row(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id) {
  if (track_id.empty() || clip_id.empty()) return {};
  for (const TrackRow& track : sequence.tracks) {
    if (track.id != track_id) continue;
    for (const ClipRow& row : track.clips)
      if (row.id == clip_id) return {row, track.kind, true};
  }
  return {};
}

bool has_other_duck_source(const SequenceData& sequence, std::string_view track_id) noexcept {
  return std::any_of(sequence.tracks.begin(), sequence.tracks.end(), [&](const TrackRow& track) {
    return track.kind == 1 && track.duck_source && track.id != track_id;
  });
}

models::TextStyle text_style_from_ui(const TextStyleInput& input) {
  models::TextStyle style;
  style.font = input.font;
  style.size = input.size;
  style.fill = input.fill;
  style.letter_spacing = input.letter_spacing;
  style.line_spacing = input.line_spacing;
  style.bold = input.bold;
  style.italic = input.italic;
  style.underline = input.underline;
  style.wrap = input.wrap;
  style.align_h = input.align_h == 0   ? models::TextAlignH::Left
                  : input.align_h == 2 ? models::TextAlignH::Right
                                       : models::TextAlignH::Center;
  style.align_v = input.align_v == 0   ? models::TextAlignV::Top
                  : input.align_v == 2 ? models::TextAlignV::Bottom
                                       : models::TextAlignV::Middle;
  switch (input.text_case) {
    case 1: style.text_case = models::TextCase::Upper; break;
    case 2: style.text_case = models::TextCase::Lower; break;
    case 3: style.text_case = models::TextCase::Title; break;
    default: style.text_case = models::TextCase::Normal; break;
  }
  if (input.stroke_enabled) style.stroke = models::TextStroke{input.stroke_color, input.stroke_width};
  if (input.background_enabled)
    style.background = models::TextBackground{
        {input.background_red, input.background_green, input.background_blue, alpha_of(input.background_opacity)},
        input.background_radius};
  if (input.shadow_enabled)
    style.shadow = models::TextShadow{
        {input.shadow_red, input.shadow_green, input.shadow_blue, alpha_of(input.shadow_opacity)},
        input.shadow_blur,
        input.shadow_distance};
  style.effect_preset.reset();
  return style;
}

}  // namespace morvane::desktop::timeline
