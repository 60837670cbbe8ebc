#pragma once
// Retiming and speed ramps: the speed-curve arithmetic behind
// `Clip::source_time_at` (declared with the clip), the named ramp presets,
// the checks an edit runs before it stores a curve, and the split of a curve
// when its clip is split.
//
// A speed curve's keyframe ticks count thousandths of its clip's timeline
// duration (tick 1000 is the clip's end); its values are speed factors.
// A curve is "in effect" unless it is the constant 1.0 or a keyframed curve
// with no keyframes (a file may hold one; it plays as no curve at all).
//
// Pure functions over plain values; they allocate only when they build a curve.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "models/error.hpp"
#include "models/param.hpp"
#include "models/time.hpp"

namespace morvane::models {

using SpeedCurve = Param<float>;

inline constexpr float speed_ramp_min = 0.05f;
inline constexpr float speed_ramp_max = 100.0f;
inline constexpr std::int64_t speed_curve_ticks = 1000;

bool speed_curve_in_effect(const SpeedCurve& curve) noexcept;

// Area under the curve from position 0 to x (clamped to 0..1).
double speed_curve_integral(const SpeedCurve& curve, double x) noexcept;

// One of the eight named ramps ("plunge", "ramp_up", ...); exact match.
std::optional<SpeedCurve> speed_curve_preset(std::string_view id);

// Each value finite and within 0.05..=100.
Status<ModelError> validate_speed_curve(const SpeedCurve& curve);

// The whole check an edit runs before storing a curve: `Param::validate`,
// ticks within 0..=1000, then `validate_speed_curve`.
Status<ModelError> validate_speed_curve_for_edit(const SpeedCurve& curve);

// A constant speed as an edit may set it: both fields positive.
Status<ModelError> validate_speed(Rational speed);

// The speed a query uses: a stored speed with a field <= 0 plays as 1/1.
Rational effective_speed(Rational speed) noexcept;

// The curves of the two parts of a clip split at position x (0 < x < 1).
ModelResult<std::pair<SpeedCurve, SpeedCurve>> split_speed_curve(const SpeedCurve& curve, double x);

// The part of a keyframed curve between positions `from` and `to`, rebuilt
// on 0..1000. A constant (or empty) curve comes back unchanged.
ModelResult<SpeedCurve> speed_curve_segment(const SpeedCurve& curve, double from, double to);

// round(x) with halves away from zero, saturated to the signed 64-bit
// range; NaN gives 0.
std::int64_t round_saturating(double x) noexcept;

}  // namespace morvane::models
