#include "models/retiming.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/number_format.hpp"

namespace morvane::models {
namespace {

using Key = Keyframe<float>;

SpeedCurve keyed(std::vector<Key> keys) { return SpeedCurve::keyframed(std::move(keys)); }

bool empty_keyframed(const SpeedCurve& curve) noexcept {
  return !curve.is_constant() && curve.keyframes().empty();
}

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

}  // namespace

std::int64_t round_saturating(double x) noexcept {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);  // halves away from zero
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

bool speed_curve_in_effect(const SpeedCurve& curve) noexcept {
  if (const float* c = curve.constant_value()) return *c != 1.0f;
  return !curve.keyframes().empty();
}

double speed_curve_integral(const SpeedCurve& curve, double x) noexcept {
  const double a = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  if (const float* c = curve.constant_value()) return a * static_cast<double>(*c);
  const auto keys = curve.keyframes();
  if (keys.empty()) return a;  // an empty curve plays as the constant 1.0

  auto pos = [](const Key& k) { return static_cast<double>(k.tick) / 1000.0; };
  const double tau0 = pos(keys.front());
  double area = std::min(a, tau0) * static_cast<double>(keys.front().value);
  if (tau0 >= a) return area;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const double t0 = pos(keys[i - 1]);
    const double t1 = pos(keys[i]);
    const double span = t1 - t0;
    if (span > 0) {
      const auto l = static_cast<float>((std::min(a, t1) - t0) / span);
      const double eased = keys[i - 1].easing.integral(l);
      const double y0 = keys[i - 1].value;
      const double y1 = keys[i].value;
      area += ((y1 - y0) * eased + static_cast<double>(l) * y0) * span;
    }
    if (t1 >= a) return area;
  }
  area += (a - pos(keys.back())) * static_cast<double>(keys.back().value);
  return area;
}

std::optional<SpeedCurve> speed_curve_preset(std::string_view id) {
  const Easing lin = Easing::linear();
  const Easing in = Easing::ease_in();
  const Easing out = Easing::ease_out();
  const Easing io = Easing::ease_in_out();
  if (id == "plunge") return keyed({{0, 1.5f, io}, {500, 0.3f, io}, {1000, 1.5f, lin}});
  if (id == "lull") return keyed({{0, 3.0f, io}, {400, 0.25f, io}, {600, 0.25f, io}, {1000, 3.0f, lin}});
  if (id == "sway") return keyed({{0, 2.0f, io}, {500, 0.5f, io}, {1000, 2.0f, lin}});
  if (id == "ramp_up") return keyed({{0, 0.4f, in}, {1000, 2.5f, lin}});
  if (id == "ramp_down") return keyed({{0, 2.5f, out}, {1000, 0.4f, lin}});
  if (id == "stutter")
    return keyed({{0, 1.0f, lin}, {250, 3.0f, lin}, {500, 1.0f, lin}, {750, 3.0f, lin}, {1000, 1.0f, lin}});
  if (id == "rush_in") return keyed({{0, 3.0f, out}, {300, 1.0f, lin}, {1000, 1.0f, lin}});
  if (id == "rush_out") return keyed({{0, 1.0f, lin}, {700, 1.0f, in}, {1000, 3.0f, lin}});
  return std::nullopt;
}

Status<ModelError> validate_speed_curve(const SpeedCurve& curve) {
  return curve.check_values([](float v) -> Status<ModelError> {
    if (std::isfinite(v) && v >= speed_ramp_min && v <= speed_ramp_max) return {};
    return std::unexpected(invalid(fmt::format("speed ramp value {} must be within {}..={}", display_number(v),
                                               display_number(speed_ramp_min), display_number(speed_ramp_max))));
  });
}

Status<ModelError> validate_speed_curve_for_edit(const SpeedCurve& curve) {
  MORVANE_TRY_VOID(curve.validate());
  for (const Key& k : curve.keyframes())
    if (k.tick < 0 || k.tick > speed_curve_ticks)
      return std::unexpected(
          invalid(fmt::format("speed ramp keyframe tick {} is outside 0..={}", k.tick, speed_curve_ticks)));
  return validate_speed_curve(curve);
}

Status<ModelError> validate_speed(Rational speed) {
  if (speed.is_positive()) return {};
  return std::unexpected(invalid(fmt::format("speed {}/{} must have a positive numerator and denominator",
                                             speed.num, speed.den)));
}

Rational effective_speed(Rational speed) noexcept { return speed.is_positive() ? speed : Rational{1, 1}; }

ModelResult<std::pair<SpeedCurve, SpeedCurve>> split_speed_curve(const SpeedCurve& curve, double x) {
  if (!std::isfinite(x) || x <= 0.0 || x >= 1.0)
    return std::unexpected(invalid("speed-ramp split must lie strictly inside the clip"));
  if (curve.is_constant() || empty_keyframed(curve)) return std::pair{curve, curve};
  auto left = speed_curve_segment(curve, 0.0, x);
  if (!left) return std::unexpected(std::move(left).error());
  auto right = speed_curve_segment(curve, x, 1.0);
  if (!right) return std::unexpected(std::move(right).error());
  return std::pair{std::move(*left), std::move(*right)};
}

ModelResult<SpeedCurve> speed_curve_segment(const SpeedCurve& curve, double from, double to) {
  const auto keys = curve.keyframes();
  if (keys.empty()) return curve;
  const double a = from * 1000.0;
  const double b = to * 1000.0;

  std::vector<double> times{a};
  for (const Key& k : keys) {
    const auto h = static_cast<double>(k.tick);
    if (a < h && h < b) times.push_back(h);
  }
  times.push_back(b);

  const auto first_tick = static_cast<double>(keys.front().tick);
  const auto last_tick = static_cast<double>(keys.back().tick);
  std::vector<Key> built;
  built.reserve(times.size());
  for (std::size_t j = 0; j < times.size(); ++j) {
    const double u = times[j];
    const bool last = j + 1 == times.size();
    std::int64_t tick = j == 0 ? 0 : last ? speed_curve_ticks : round_saturating((u - a) / (b - a) * 1000.0);
    if (!built.empty() && built.back().tick >= tick)
      return std::unexpected(invalid("speed-ramp keyframe is too close to the split boundary"));

    Easing easing = Easing::linear();
    if (!last && u >= first_tick && u < last_tick) {
      // The segment [K, H) of the curve that holds u.
      std::size_t i = 0;
      while (i + 2 < keys.size() && static_cast<double>(keys[i + 1].tick) <= u) ++i;
      const Key& k0 = keys[i];
      const Key& k1 = keys[i + 1];
      if (k0.value != k1.value) {
        const auto kt = static_cast<double>(k0.tick);
        const auto ht = static_cast<double>(k1.tick);
        const double next = times[j + 1];
        if (next > ht + 2.220446049250313e-16)
          return std::unexpected(invalid("speed-ramp split crossed an untracked keyframe"));
        const auto sub_from = static_cast<float>(std::clamp((u - kt) / (ht - kt), 0.0, 1.0));
        const auto sub_to = static_cast<float>(std::clamp((next - kt) / (ht - kt), 0.0, 1.0));
        easing = MORVANE_TRY(k0.easing.subsegment(sub_from, sub_to));
      }
    }
    built.push_back(Key{tick, curve.value_at(u, 1.0f), easing});
  }

  SpeedCurve out = keyed(std::move(built));
  MORVANE_TRY_VOID(validate_speed_curve_for_edit(out));
  return out;
}

}  // namespace morvane::models
