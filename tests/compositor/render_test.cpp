// Frame compositing on the real GPU device: background, canvas checks,
// placement, opacity and premultiplication, read-back orientation.

#include <cmath>
#include <numbers>

#include "tests/compositor/gpu_fixture.hpp"

namespace morvane::compositor::testing {
namespace {

using RenderTest = GpuTest;

TEST_F(RenderTest, EmptyStepListDeliversTheBackgroundInEveryPixel) {
  const RgbaImage image = render(65, 3, {}, {10, 20, 30, 255});
  ASSERT_EQ(image.width, 65U);
  ASSERT_EQ(image.height, 3U);
  ASSERT_EQ(image.pixels.size(), 65U * 3 * 4);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 65; ++x) ASSERT_EQ(pixel_at(image, x, y), (Pixel{10, 20, 30, 255})) << x << "," << y;
}

}  // namespace
}  // namespace morvane::compositor::testing
