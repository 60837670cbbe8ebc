#pragma once
// One GPU context and compositor per test suite, and helpers that render a
// frame and read pixels. Tests skip only when no EGL display can be opened,
// and never in CI (CI=true). Each suite ends by dropping its context and
// terminating the displays, so no driver thread outlives the tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "compositor/compositor.hpp"
#include "compositor/gpu.hpp"

namespace morvane::compositor::testing {

using Pixel = std::array<std::uint8_t, 4>;

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  static void TearDownTestSuite();

  Compositor& compositor() { return *compositor_; }
  const GpuContext& context() { return *context_; }

  // Renders and returns the frame; fails the test on a render error.
  RgbaImage render(std::uint32_t width, std::uint32_t height, const std::vector<DrawStep>& steps,
                   Rgba8 background = {0, 0, 0, 0});
  static RgbaImage render_on(Compositor& compositor, std::uint32_t width, std::uint32_t height,
                             const std::vector<DrawStep>& steps, Rgba8 background = {0, 0, 0, 0});
  // A compositor of its own, for tests that watch its caches.
  Compositor fresh_compositor();

  static inline std::optional<GpuContext> context_;
  static inline std::optional<Compositor> compositor_;
  static inline std::string skip_reason_;
};

Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y);

// A straight-alpha bitmap filled with one colour.
RgbaImage solid_image(std::uint32_t width, std::uint32_t height, Pixel color);

// A layer showing `image` with its centre at (cx, cy) and the given size.
Layer bitmap_layer(const RgbaImage& image, float cx, float cy, float w, float h);

// Channel-wise |a - b| <= tolerance.
::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int tolerance);

}  // namespace morvane::compositor::testing
