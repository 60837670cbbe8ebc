#include "desktop/preview_worker/frame_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::frame_fit";

constexpr double kLongSideMax = 1440.0;
constexpr std::uint32_t kWindow = 32;

std::uint32_t scaled_side(std::uint32_t side, double factor) noexcept {
  const double value = std::round(static_cast<double>(side) * factor);  // ties away from zero
  const double clamped = std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  const auto out = static_cast<std::uint32_t>(clamped);
  return out < 2 ? 1 : out;
}

void change_tier(FrameFitState& state, std::uint32_t tier, std::chrono::steady_clock::time_point now) noexcept {
  state.tier = tier;
  state.avg_ms = 0.0;
  state.window_max_ms = 0.0;
  state.window_count = 0;
  state.last_change = now;
}

}  // namespace

std::uint32_t raise_to_viewport_step(std::uint32_t side) noexcept {
  constexpr std::uint64_t step = kViewportStep;
  const std::uint64_t s = side == 0 ? 1 : side;
  const std::uint64_t raised = (s + step - 1) / step * step;
  const std::uint64_t highest = std::numeric_limits<std::uint32_t>::max() / step * step;
  return static_cast<std::uint32_t>(std::min(raised, highest));
}

bool set_viewport_size(FrameFitState& state, std::uint32_t width, std::uint32_t height) noexcept {
  const std::uint32_t w = raise_to_viewport_step(width);
  const std::uint32_t h = raise_to_viewport_step(height);
  const bool changed = w != state.viewport_width || h != state.viewport_height;
  state.viewport_width = w;
  state.viewport_height = h;
  return changed;
}

std::pair<std::uint32_t, std::uint32_t> preview_output_size(const FrameFitState& state) noexcept {
  if (state.viewport_width == 0 || state.viewport_height == 0) return {1280, 720};
  const double s = kTierScale[std::min<std::uint32_t>(state.tier, 3)];
  const double longest = static_cast<double>(std::max(state.viewport_width, state.viewport_height));
  const double p = longest * s;
  const double f = p > kLongSideMax ? kLongSideMax / p * s : s;
  return {scaled_side(state.viewport_width, f), scaled_side(state.viewport_height, f)};
}

void compute_quality_tier(FrameFitState& state, double x, std::chrono::steady_clock::time_point now) {
  double previous_max = 0.0;
  if (state.window_count >= kWindow) {
    state.window_count = 1;
  } else {
    state.window_count += 1;
    previous_max = state.window_max_ms;
  }
  state.avg_ms = state.avg_ms == 0.0 ? x : 0.75 * state.avg_ms + 0.25 * x;
  state.window_max_ms = std::max(previous_max, x);

  if (x > 360.0 && state.tier < 3) {
    change_tier(state, 3, now);
    log::info(kLogTarget, "preview quality floored by a very slow composite", log::kv("tier", 3),
              log::kv("scaled_ms", x));
    return;
  }
  if (state.avg_ms > 45.0 && state.tier < 3) {
    const double avg = state.avg_ms;
    change_tier(state, state.tier + 1, now);
    log::info(kLogTarget, "preview quality tier down", log::kv("tier", state.tier), log::kv("avg_ms", avg));
    return;
  }
  if (state.window_max_ms < 45.0 && state.window_count >= 8 && state.avg_ms < 18.0 && state.tier > 0 &&
      now - state.last_change >= std::chrono::seconds(3)) {
    const double avg = state.avg_ms;
    change_tier(state, state.tier - 1, now);
    log::info(kLogTarget, "preview quality tier up", log::kv("tier", state.tier), log::kv("avg_ms", avg));
  }
}

}  // namespace morvane::desktop::preview_worker
