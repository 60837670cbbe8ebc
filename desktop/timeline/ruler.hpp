#pragma once
// The timeline ruler's ticks and labels for the visible pixel range. Pure;
// called on the UI thread on every scroll and zoom change.

#include <cstdint>
#include <string>

#include "desktop/timeline/rows.hpp"

namespace morvane::desktop::timeline {

inline constexpr std::size_t max_ruler_ticks = 2048;

struct RulerTick {
  std::string label;  // empty for minor ticks
  float x = 0;        // ruler pixels
  bool major = false;
  friend bool operator==(const RulerTick&, const RulerTick&) = default;
};

// Whole frames per second: the rate rounded up (30000/1001 counts as 30).
std::int64_t whole_fps(std::int64_t rate_num, std::int64_t rate_den) noexcept;

// The major and minor tick steps in frames at this zoom (rate must be positive).
struct RulerSteps {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  friend bool operator==(const RulerSteps&, const RulerSteps&) = default;
};
RulerSteps ruler_steps(std::int64_t fps, float px_per_frame) noexcept;

// Ticks in frame order; `origin_x` is where frame 0 lies (minus the scroll).
// Nothing for a width, pixel scale or rate part that is not positive; at
// most `max_ruler_ticks`; never a tick before frame 0.
RowModel<RulerTick> ruler_ticks(float origin_x, float width, float px_per_frame, std::int32_t rate_num,
                                std::int32_t rate_den);

}  // namespace morvane::desktop::timeline
