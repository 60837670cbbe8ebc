#pragma once
// The range of frame rates rendering accepts. A rate that is not a positive
// fraction, or that asks for fewer than one or more than a thousand frames a
// second, is refused before any tick arithmetic runs on it: such rates come
// only from damaged files or wrong callers, and would otherwise map every
// time onto tick 0 or overflow the tick conversions.

#include <string_view>

#include "models/time.hpp"
#include "render/error.hpp"

namespace morvane::render {

inline constexpr double kMinFramesPerSecond = 1.0;
inline constexpr double kMaxFramesPerSecond = 1000.0;

// Unsupported "frame rate 0/1 of the timeline is outside 1 to 1000 frames per
// second" (`what` names whose rate it is).
RenderResult<void> check_frame_rate(models::Rational rate, std::string_view what);

}  // namespace morvane::render
