#include "models/clip.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "models/project_edit.hpp"
#include "models/retiming.hpp"

namespace morvane::models {
namespace {

std::int64_t clamp_i128(__int128 v) noexcept {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  return v < lo ? lo : v > hi ? hi : static_cast<std::int64_t>(v);
}

}  // namespace

// ---- the clip's retiming queries ------------------------------------------------

std::int64_t Clip::local_tick_clamped(std::int64_t tick) const noexcept {
  const std::int64_t last = std::max<std::int64_t>(timeline.duration.value, 1) - 1;
  const __int128 local = static_cast<__int128>(tick) - timeline.start.value;
  return clamp_i128(std::clamp<__int128>(local, 0, last));
}

double Clip::local_tick_clamped_f64(double time) const noexcept {
  const double last = static_cast<double>(std::max<std::int64_t>(timeline.duration.value, 1) - 1);
  const double local = time - static_cast<double>(timeline.start.value);
  if (std::isnan(local)) return 0.0;
  return std::clamp(local, 0.0, last);
}

double Clip::effective_curve_speed() const noexcept { return speed_curve_integral(speed_curve, 1.0); }

ModelResult<std::optional<RationalTime>> Clip::source_time_at(RationalTime at) const {
  const Rational timeline_rate = timeline.start.rate;
  MORVANE_TRY(timeline.start.expect_rate(at.rate));
  const auto* media = content.get_if<ClipSource::Media>();
  const std::int64_t end = saturating_add(timeline.start.value, timeline.duration.value);
  if (at.value < timeline.start.value || at.value >= end || media == nullptr) return std::nullopt;

  const TimeRange& source = media->source;
  const std::int64_t s = source.start.value;
  const std::int64_t l = source.duration.value;
  const std::int64_t last = saturating_add(s, std::max<std::int64_t>(l - 1, 0));
  if (freeze_frame) return std::optional(source.start);

  const std::int64_t d = MORVANE_TRY(at.subtract(timeline.start)).value;
  std::int64_t m = 0;
  if (speed_curve_in_effect(speed_curve)) {
    const double p = static_cast<double>(d) / static_cast<double>(std::max<std::int64_t>(timeline.duration.value, 1));
    const double total = speed_curve_integral(speed_curve, 1.0);
    const double q = total > 0 ? speed_curve_integral(speed_curve, p) / total : p;
    m = round_saturating(static_cast<double>(l) * q);
  } else {
    const Rational sp = effective_speed(speed);
    m = clamp_i128(static_cast<__int128>(d) * sp.num / sp.den);
    m = MORVANE_TRY(rescale_time({m, timeline_rate}, source.start.rate.num, source.start.rate.den)).value;
  }
  const __int128 tick = reversed ? static_cast<__int128>(last) - m : static_cast<__int128>(s) + m;
  const std::int64_t clamped = clamp_i128(std::clamp<__int128>(tick, s, last));
  return std::optional(RationalTime{clamped, source.start.rate});
}

}  // namespace morvane::models
