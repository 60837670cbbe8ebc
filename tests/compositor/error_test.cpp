#include <gtest/gtest.h>

#include "compositor/compositor.hpp"
#include "compositor/error.hpp"
#include "compositor/gpu.hpp"
#include "tests/support/gpu_required.hpp"

namespace morvane::compositor {
namespace {

TEST(CompositorErrorTest, EveryVariantShowsItsText) {
  const struct {
    CompositorError error;
    const char* text;
  } cases[] = {
      {CompositorError::NoAdapter{"none"}, "no GPU adapter available: none"},
      {CompositorError::RequestDevice{"refused"}, "failed to request GPU device: refused"},
      {CompositorError::InvalidCanvas{0, 720}, "invalid canvas dimensions: 0x720"},
      {CompositorError::UnsupportedFrameFormat{"P010"}, "unsupported frame format: P010"},
      {CompositorError::MalformedFrame{"coded size is 0x0"}, "malformed frame: coded size is 0x0"},
      {CompositorError::BufferMap{}, "GPU buffer map failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(GpuContextTest, CreatesAnOffscreenContextOrReportsNoAdapter) {
  auto context = GpuContext::create();
  if (!context) {
    ASSERT_TRUE(context.error().is<CompositorError::NoAdapter>()) << context.error().message();
    MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(context.error().message());
  }
  EXPECT_TRUE(context->platform() == "device" || context->platform() == "surfaceless");
  EXPECT_GE(context->limits().max_texture_size, 2048U);
  EXPECT_GE(context->limits().max_3d_texture_size, 256U);
  EXPECT_TRUE(context->make_current().has_value());

  // No Direct3D 12 device behind GLES, and nothing is cached between calls.
  for (int i = 0; i < 2; ++i) {
    const auto device = context->d3d12_device();
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(), "unsupported frame format: device is not the D3D12 backend");
  }
}

TEST(GpuContextTest, CopiesShareOneContextThatOutlivesTheOriginal) {
  auto context = GpuContext::create();
  if (!context) {
    ASSERT_TRUE(context.error().is<CompositorError::NoAdapter>()) << context.error().message();
    MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(context.error().message());
  }
  std::optional<GpuContext> copy(*context);
  context = std::unexpected(CompositorError::BufferMap{});  // drops the original handle
  EXPECT_TRUE(copy->make_current().has_value());
}

// Tests end their suites this way so that no driver thread outlives them.
TEST(GpuContextTest, AfterTheDisplaysAreTerminatedANewContextStartsAfresh) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      auto context = GpuContext::create();
      if (!context) {
        ASSERT_TRUE(context.error().is<CompositorError::NoAdapter>()) << context.error().message();
        MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(context.error().message());
      }
      ASSERT_TRUE(context->make_current().has_value());
      auto compositor = Compositor::create(*context);
      ASSERT_TRUE(compositor.has_value()) << compositor.error().message();
    }
    terminate_gpu_displays();
  }
}

}  // namespace
}  // namespace morvane::compositor
