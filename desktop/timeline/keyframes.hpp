#pragma once
// Keyframe navigation and inspector lookups over the UI's own rows: a clip's
// keyframed transform and volume evaluated at the playhead, the keyframes
// either side of it, the keyframe marks of a clip's lane, the clip row for a
// selection, the duck-source check, the position that keeps a clip in place
// when its anchor moves, and the text style panel's values as a model style.
//
// Pure functions of their arguments, called on the UI thread; the keyframe
// rows are turned back into model parameters and evaluated locally.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/timeline/rows.hpp"
#include "models/param.hpp"
#include "models/text_style.hpp"

namespace morvane::desktop::timeline {

struct EvaluatedTransform {
  float position_x = 0;
  float position_y = 0;
  float anchor_x = 0.5f;
  float anchor_y = 0.5f;
  float scale = 1;
  float rotation = 0;
  float opacity = 1;
  friend bool operator==(const EvaluatedTransform&, const EvaluatedTransform&) = default;
};

struct KeyframeNeighbours {
  std::int32_t easing = 0;  // of the keyframe exactly at the frame
  std::int32_t next = -1;
  std::int32_t prev = -1;
  bool has_keyframes = false;
  bool at_keyframe = false;
  friend bool operator==(const KeyframeNeighbours&, const KeyframeNeighbours&) = default;
};

struct TransformKeyframeState {
  EvaluatedTransform transform;
  KeyframeNeighbours position;
  KeyframeNeighbours anchor;
  KeyframeNeighbours scale;
  KeyframeNeighbours rotation;
  KeyframeNeighbours opacity;
};

struct VolumeAtFrame {
  float value = 0;
  KeyframeNeighbours neighbours;
};

struct ClipLookup {
  ClipRow row;
  std::int32_t kind = 0;
  bool found = false;
};

// The text style panel's values.
struct TextStyleInput {
  std::string font;
  float size = 90.0f;
  UiColor fill{255, 255, 255, 255};
  float letter_spacing = 0;
  float line_spacing = 1.2f;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool wrap = true;
  std::int32_t align_h = 1;
  std::int32_t align_v = 1;
  std::int32_t text_case = 0;  // "case"
  bool stroke_enabled = false;
  UiColor stroke_color{0, 0, 0, 255};
  float stroke_width = 6.0f;
  bool background_enabled = false;
  std::uint8_t background_red = 0;
  std::uint8_t background_green = 0;
  std::uint8_t background_blue = 0;
  float background_opacity = 1.0f;
  float background_radius = 0;
  bool shadow_enabled = false;
  std::uint8_t shadow_red = 0;
  std::uint8_t shadow_green = 0;
  std::uint8_t shadow_blue = 0;
  float shadow_opacity = 230.0f / 255.0f;
  float shadow_blur = 0.15f;
  float shadow_distance = 5.0f;
};

// The frame clamped into the clip: [start, start + max(length, 1) - 1].
std::int64_t clamped_clip_frame(const ClipRow& row, std::int32_t frame) noexcept;

// Keyframe rows as a model parameter; an empty list is the row's constant.
models::Param<float> param_from_rows(const RowModel<KeyframeRow>& rows, float constant);
models::Param<models::Vec2> pair_param_from_rows(const RowModel<KeyframeRow>& rows, models::Vec2 constant);

EvaluatedTransform transform_at_frame(const ClipRow& row, std::int32_t frame);
// The volume at the clamped frame.
float param_value_at_frame(const ClipRow& row, std::int32_t frame);
KeyframeNeighbours keyframe_prev_next(const RowModel<KeyframeRow>& rows, std::int32_t frame) noexcept;
TransformKeyframeState keyframe_neighbours(const ClipRow& row, std::int32_t frame);
// The volume and its neighbouring keyframes (the inspector's volume lookup).
VolumeAtFrame volume_at_frame(const ClipRow& row, std::int32_t frame);
// The frames of every transform keyframe (volume not included), sorted, once each.
RowModel<std::int32_t> clip_keyframe_frames(const ClipRow& row);

// The position that keeps the clip's centre in place when its anchor becomes
// (anchor_x, anchor_y) at the given scale and rotation (degrees).
std::pair<float, float> anchor_compensated_position(const SequenceData& sequence, const ClipRow& row,
                                                    std::int32_t frame, float anchor_x, float anchor_y,
                                                    float scale, float rotation);

ClipLookup clip_inspector_row(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id);

// Whether an audio track other than `track_id` already ducks.
bool has_other_duck_source(const SequenceData& sequence, std::string_view track_id) noexcept;

models::TextStyle text_style_from_ui(const TextStyleInput& input);

}  // namespace morvane::desktop::timeline
