#pragma once
// The preview's output size: the viewport raised to multiples of 64, scaled
// by an adaptive quality tier that follows how long frames take, with the
// long side never above 1440 pixels.
//
// Owned by the preview worker's loop; used on the worker thread only.

#include <chrono>
#include <cstdint>
#include <utility>

namespace morvane::desktop::preview_worker {

inline constexpr double kTierScale[4] = {1.0, 0.7, 0.5, 0.35};

struct FrameFitState {
  std::uint32_t viewport_width = 0;  // multiples of 64; 0 until the first viewport size
  std::uint32_t viewport_height = 0;
  std::uint32_t tier = 0;  // 0 full quality .. 3 the floor
  double avg_ms = 0.0;
  double window_max_ms = 0.0;
  std::uint32_t window_count = 0;
  std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
};

// Viewport sides are kept as multiples of this many pixels.
inline constexpr std::uint32_t kViewportStep = 64;

// A side raised to the next multiple of `kViewportStep` (0 counts as 1).
std::uint32_t raise_to_viewport_step(std::uint32_t side) noexcept;

// Stores the raised size; true when either stored side changed.
bool set_viewport_size(FrameFitState& state, std::uint32_t width, std::uint32_t height) noexcept;

// The size every preview render of the worker fits its frame into.
std::pair<std::uint32_t, std::uint32_t> preview_output_size(const FrameFitState& state) noexcept;

// Feeds one render-cost sample (milliseconds) and moves the tier when due.
// `now` is when the sample was taken.
void compute_quality_tier(FrameFitState& state, double sample_ms,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace morvane::desktop::preview_worker
