#pragma once
// The catalogue presets resolution evaluates: the entrance, exit and combo
// animations that move a clip's transform over time, and the filter looks
// that add to a clip's colour adjustments. Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "models/clip.hpp"
#include "models/look.hpp"
#include "models/time.hpp"
#include "models/transform.hpp"
#include "render/scene.hpp"

namespace morvane::render {

// What one preset does to a transform at one moment.
struct AnimationDelta {
  float dx = 0.0f;  // canvas units
  float dy = 0.0f;
  float scale = 1.0f;
  float rotation = 0.0f;  // degrees
  float opacity = 1.0f;
};

// The standard bounce-out curve on 0..1.
double bounce_out(double e);
// An entrance or exit preset at eased progress `e`; unknown ids do nothing.
AnimationDelta entrance_delta(std::string_view id, double e);
AnimationDelta exit_delta(std::string_view id, double e);
// A combo preset at loop phase `o` (0..1, one loop a second).
AnimationDelta combo_delta(std::string_view id, double o);

// Applies the clip's animation presets at local tick `t` on a timeline of
// frame rate `rate`: the combo alone when the clip has one, otherwise the
// entrance while t is inside its window and the exit inside its own.
void apply_clip_animations(models::ClipTransform& transform, const models::Clip& clip, std::int64_t t,
                           models::Rational rate);

// The grade a filter preset adds at full intensity; zeros for other ids.
Grade filter_preset_grade(std::string_view id);
// The clip look's grade: adjustments plus the filter's preset scaled by its
// intensity, each clamped to -1..1; none when all six are 0.
std::optional<Grade> look_grade(const models::Filter* filter, const models::ColorAdjustments& adjust);

}  // namespace morvane::render
