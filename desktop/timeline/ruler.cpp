#include "desktop/timeline/ruler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace morvane::desktop::timeline {

namespace {

constexpr float major_min_px = 90.0f;
constexpr float minor_min_px = 13.0f;
constexpr float margin_px = 60.0f;

// A float as a 64-bit integer, saturating; NaN gives 0.
std::int64_t to_i64(float value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0f) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t saturate_i64(__int128 value) noexcept {
  constexpr auto lo = static_cast<__int128>(std::numeric_limits<std::int64_t>::min());
  constexpr auto hi = static_cast<__int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::clamp(value, lo, hi));
}

__int128 floor_div(__int128 a, __int128 b) noexcept {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string major_label(std::int64_t frame, std::int64_t fps) {
  if (frame % fps != 0) return fmt::format("{}f", frame % fps);
  const std::int64_t seconds = frame / fps;
  if (seconds < 3600) return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

std::int64_t whole_fps(std::int64_t rate_num, std::int64_t rate_den) noexcept {
  return saturate_i64((static_cast<__int128>(rate_num) + rate_den - 1) / rate_den);
}

RulerSteps ruler_steps(std::int64_t fps, float px_per_frame) noexcept {
  static constexpr std::array<std::int64_t, 11> fractions = {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30};
  static constexpr std::array<std::int64_t, 18> seconds = {1,   2,   3,   5,    10,   15,   30,    60,    120,
                                                           180, 300, 600, 900, 1800, 3600, 7200, 18000, 36000};
  static constexpr std::array<std::int64_t, 7> divisors = {10, 8, 6, 5, 4, 3, 2};
  RulerSteps steps;
  for (const std::int64_t k : fractions) {
    if (k < fps && fps % k == 0 && static_cast<float>(k) * px_per_frame >= major_min_px) {
      steps.major = k;
      break;
    }
  }
  if (steps.major == 0) {
    steps.major = saturate_i64(static_cast<__int128>(fps) * 36000);
    for (const std::int64_t n : seconds) {
      const std::int64_t step = saturate_i64(static_cast<__int128>(fps) * n);
      if (static_cast<float>(step) * px_per_frame >= major_min_px) {
        steps.major = step;
        break;
      }
    }
  }
  steps.minor = steps.major;
  for (const std::int64_t d : divisors) {
    if (steps.major % d == 0 && static_cast<float>(steps.major / d) * px_per_frame >= minor_min_px) {
      steps.minor = steps.major / d;
      break;
    }
  }
  return steps;
}

RowModel<RulerTick> ruler_ticks(float origin_x, float width, float px_per_frame, std::int32_t rate_num,
                                std::int32_t rate_den) {
  if (rate_num <= 0 || rate_den <= 0 || !(px_per_frame > 0) || !(width > 0)) return {};
  const std::int64_t fps = whole_fps(rate_num, rate_den);
  const RulerSteps steps = ruler_steps(fps, px_per_frame);
  const std::int64_t margin = to_i64(std::ceil(margin_px / px_per_frame));
  const std::int64_t first = saturate_i64(static_cast<__int128>(to_i64(std::floor(-origin_x / px_per_frame))) - margin);
  const std::int64_t last = saturate_i64(static_cast<__int128>(to_i64(std::ceil((width - origin_x) / px_per_frame))) + margin);

  // Frames below 0 get no tick, and 0 is a multiple of every step.
  __int128 frame = floor_div(static_cast<__int128>(first) + steps.minor - 1, steps.minor) * steps.minor;
  frame = std::max<__int128>(frame, 0);

  std::vector<RulerTick> ticks;
  ticks.reserve(128);
  for (; frame <= last && ticks.size() < max_ruler_ticks; frame += steps.minor) {
    const auto at = static_cast<std::int64_t>(frame);
    RulerTick tick;
    tick.x = std::round(static_cast<float>(at) * px_per_frame + origin_x);
    tick.major = at % steps.major == 0;
    if (tick.major) tick.label = major_label(at, fps);
    ticks.push_back(std::move(tick));
  }
  return RowModel<RulerTick>(std::move(ticks));
}

}  // namespace morvane::desktop::timeline
