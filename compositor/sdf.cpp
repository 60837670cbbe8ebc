#include "compositor/sdf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane::compositor {

SdfParams SdfParams::polygon(std::uint32_t sides, float corner_radius) {
  const std::uint32_t n = std::max<std::uint32_t>(sides, 3);
  return star(n, static_cast<float>(std::cos(std::numbers::pi / n)), corner_radius);
}

}  // namespace morvane::compositor
