#include "decoder/video_fetch.hpp"

#include <algorithm>
#include <cmath>

namespace morvane::decoder {

namespace {

using i128 = __int128;

// b − a as the fraction num/den (den > 0) of seconds; both rates positive.
struct Difference {
  i128 num;
  i128 den;
};

Difference difference(models::RationalTime a, models::RationalTime b) {
  const i128 lhs = static_cast<i128>(b.value) * b.rate.den * a.rate.num;
  const i128 rhs = static_cast<i128>(a.value) * a.rate.den * b.rate.num;
  return {lhs - rhs, static_cast<i128>(a.rate.num) * b.rate.num};
}

}  // namespace

FetchRate FetchRate::of(models::Rational frame_rate) {
  if (frame_rate.num >= 1 && frame_rate.den >= 1) {
    return {static_cast<double>(frame_rate.num) / static_cast<double>(frame_rate.den), true, frame_rate};
  }
  return {};
}

double fetch_window_seconds(double seek_cost_ms, double frame_cost_ms, double fps) {
  double ratio = seek_cost_ms / frame_cost_ms;
  if (std::isnan(ratio)) ratio = 0.0;
  double window = std::max(ratio, 0.0) / fps;
  window = std::max(window, 2.0 / fps);
  return std::min(window, 10.0);
}

bool time_before(models::RationalTime a, models::RationalTime b) { return difference(a, b).num > 0; }

bool time_close(models::RationalTime earlier, models::RationalTime later, const FetchRate& rate,
                std::int64_t resolution_ticks) {
  const Difference d = difference(earlier, later);
  if (d.num < 0) return false;
  i128 scaled = 0;
  i128 allowed = 0;
  if (__builtin_mul_overflow(d.num, static_cast<i128>(10'000'000), &scaled) ||
      __builtin_mul_overflow(d.den, static_cast<i128>(std::max<std::int64_t>(resolution_ticks, 1)), &allowed) ||
      scaled > allowed) {
    return false;
  }
  if (!rate.declared) return true;
  i128 lhs = 0;
  i128 rhs = 0;
  if (__builtin_mul_overflow(d.num, static_cast<i128>(2) * rate.rate.num, &lhs) ||
      __builtin_mul_overflow(d.den, static_cast<i128>(rate.rate.den), &rhs)) {
    return false;
  }
  return lhs <= rhs;
}

bool decode_forward_preferred(std::optional<models::RationalTime> last_pts, models::RationalTime target,
                              double seek_cost_ms, double frame_cost_ms, models::Rational frame_rate,
                              std::int64_t resolution_ticks) {
  if (!last_pts || !last_pts->rate.is_positive() || !target.rate.is_positive()) return false;
  if (!time_before(*last_pts, target)) return false;
  const FetchRate rate = FetchRate::of(frame_rate);
  const Difference gap = difference(*last_pts, target);
  i128 gap_us = 0;
  if (__builtin_mul_overflow(gap.num, static_cast<i128>(1'000'000), &gap_us)) return false;
  gap_us /= gap.den;
  const double window = fetch_window_seconds(seek_cost_ms, frame_cost_ms, rate.fps);
  const auto window_us = static_cast<i128>(window * 1'000'000.0);
  if (gap_us > window_us) return false;
  return !time_close(*last_pts, target, rate, resolution_ticks);
}

std::int64_t frame_index_at(models::RationalTime target, models::Rational rate) {
  if (!target.rate.is_positive() || !rate.is_positive()) return 0;
  if (target.rate == rate) return target.value;
  const i128 num = static_cast<i128>(target.value) * rate.num * target.rate.den;
  const i128 den = static_cast<i128>(target.rate.num) * rate.den;
  const i128 magnitude = (num < 0 ? -num : num);
  const i128 rounded = (magnitude + den / 2) / den;
  const i128 result = num < 0 ? -rounded : rounded;
  return static_cast<std::int64_t>(std::clamp<i128>(result, INT64_MIN, INT64_MAX));
}

std::int64_t ticks_of(models::RationalTime time) {
  const i128 num = std::max<std::int32_t>(time.rate.num, 1);
  const i128 den = std::max<std::int32_t>(time.rate.den, 1);
  const i128 ticks = static_cast<i128>(time.value) * den * 10'000'000 / num;
  return static_cast<std::int64_t>(std::clamp<i128>(ticks, INT64_MIN, INT64_MAX));
}

}  // namespace morvane::decoder
