#pragma once
// A clip's placement on the canvas: five keyframable values (position, anchor
// point, scale, rotation, opacity) in `AnimatedTransform`, and the same five
// at one moment in `ClipTransform`. Keyframe ticks count timeline ticks from
// the clip's start.
//
// The renderer evaluates the transform of every visible clip on every frame:
// evaluation allocates nothing. Plain values; edits check before they change
// anything, so a refused edit leaves the transform as it was.

#include <cstdint>

#include "core/json.hpp"
#include "models/error.hpp"
#include "models/param.hpp"

namespace morvane::models {

struct ClipTransform {
  // Offset of the content's centre from the canvas centre, as fractions of
  // the canvas width (x, right) and height (y, down).
  Vec2 position{0.0f, 0.0f};
  // A point of the content as fractions of its width and height (0.5 centre).
  Vec2 anchor_point{0.5f, 0.5f};
  float scale = 1.0f;     // 1 fits the content inside the canvas
  float rotation = 0.0f;  // clockwise, degrees
  float opacity = 1.0f;   // 0 transparent .. 1 opaque

  friend bool operator==(const ClipTransform&, const ClipTransform&) = default;
};

// All seven numbers finite, scale > 0, opacity within 0..=1; otherwise
// `ModelError::InvalidTransform` with the first failure.
Status<ModelError> validate_transform(const ClipTransform& values);

struct AnimatedTransform {
  Param<Vec2> position = Param<Vec2>::constant({0.0f, 0.0f});
  Param<Vec2> anchor_point = Param<Vec2>::constant({0.5f, 0.5f});
  Param<float> scale = Param<float>::constant(1.0f);
  Param<float> rotation = Param<float>::constant(0.0f);
  Param<float> opacity = Param<float>::constant(1.0f);

  friend bool operator==(const AnimatedTransform&, const AnimatedTransform&) = default;

  // The five values at a tick (a parameter with an empty keyframe list gives
  // its default).
  ClipTransform evaluate(std::int64_t tick) const noexcept { return evaluate_at(static_cast<double>(tick)); }
  ClipTransform evaluate_at(double time) const noexcept {
    static constexpr ClipTransform defaults{};
    return {position.value_at(time, defaults.position), anchor_point.value_at(time, defaults.anchor_point),
            scale.value_at(time, defaults.scale), rotation.value_at(time, defaults.rotation),
            opacity.value_at(time, defaults.opacity)};
  }

  // Constants take the new values; animated parameters get a linear keyframe
  // at `tick`. Callers run `validate_transform` first.
  void set_values_at(const ClipTransform& values, std::int64_t tick);
  // Every parameter becomes a constant; all keyframes are dropped.
  void set_all_constant(const ClipTransform& values);

  Status<ModelError> set_param_constant(const ParamTarget& target, const ParamValue& value);
  Status<ModelError> set_param_keyframe(const ParamTarget& target, std::int64_t tick, const ParamValue& value,
                                        Easing easing);
  Status<ModelError> remove_param_keyframe(const ParamTarget& target, std::int64_t tick);
  // Adds `delta` to every keyframe tick of all five; when any tick would
  // overflow nothing changes.
  Status<ModelError> shift_keyframes(std::int64_t delta);

  // `anchor_point` is left out when it is the constant [0.5, 0.5].
  void write_json(json::Writer& w) const;
  // Object or an array of up to five parameters; missing ones take defaults.
  static json::Result<AnimatedTransform> from_json(const json::Value& node);
};

}  // namespace morvane::models
