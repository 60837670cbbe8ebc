#include "render/frame_rate.hpp"

#include <fmt/format.h>

namespace morvane::render {

RenderResult<void> check_frame_rate(models::Rational rate, std::string_view what) {
  if (rate.num >= 1 && rate.den >= 1) {
    const double fps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
    if (fps >= kMinFramesPerSecond && fps <= kMaxFramesPerSecond) return {};
  }
  return std::unexpected(RenderError::Unsupported{
      fmt::format("frame rate {}/{} of {} is outside 1 to 1000 frames per second", rate.num, rate.den, what)});
}

}  // namespace morvane::render
