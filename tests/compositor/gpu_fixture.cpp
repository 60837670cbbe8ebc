#include "tests/compositor/gpu_fixture.hpp"

#include <cstdlib>

#include "tests/support/gpu_required.hpp"
#include "tests/support/thread_census.hpp"

namespace morvane::compositor::testing {
namespace {

// Tests outside GpuTest open contexts of their own; whatever displays they
// left initialised are terminated at the end of the run, and no thread may
// be left running.
class ThreadsEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    terminate_gpu_displays();
    EXPECT_EQ(morvane::testing::threads_still_running(std::chrono::seconds(30)), std::vector<std::string>{})
        << "threads still running at exit";
  }
};

const auto* const g_threads_end = ::testing::AddGlobalTestEnvironment(new ThreadsEnd);

}  // namespace

void GpuTest::SetUp() {
  if (!context_ && skip_reason_.empty()) {
    auto created = GpuContext::create();
    if (!created) {
      // Only a machine without any EGL display may skip; every other failure is a fault.
      if (created.error().is<CompositorError::NoAdapter>()) {
        skip_reason_ = created.error().message();
      } else {
        FAIL() << created.error().message();
      }
    } else {
      context_ = std::move(*created);
      auto made = Compositor::create(*context_);
      ASSERT_TRUE(made.has_value()) << made.error().message();
      compositor_ = std::move(*made);
    }
  }
  if (!skip_reason_.empty()) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(skip_reason_);
}

void GpuTest::TearDownTestSuite() {
  compositor_.reset();
  context_.reset();
  terminate_gpu_displays();
}

RgbaImage GpuTest::render(std::uint32_t width, std::uint32_t height, const std::vector<DrawStep>& steps,
                          Rgba8 background) {
  return render_on(compositor(), width, height, steps, background);
}

Compositor GpuTest::fresh_compositor() {
  auto made = Compositor::create(context());
  EXPECT_TRUE(made.has_value()) << made.error().message();
  return std::move(*made);
}

RgbaImage GpuTest::render_on(Compositor& compositor, std::uint32_t width, std::uint32_t height,
                             const std::vector<DrawStep>& steps, Rgba8 background) {
  CollectFrameSink sink;
  auto done = compositor.render(CanvasSpec{width, height, background}, steps, sink);
  EXPECT_TRUE(done.has_value()) << done.error().message();
  return sink.take_image();
}

Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels.at(at), image.pixels.at(at + 1), image.pixels.at(at + 2), image.pixels.at(at + 3)};
}

RgbaImage solid_image(std::uint32_t width, std::uint32_t height, Pixel color) {
  RgbaImage image = rgba_image_zeroed(width, height).value();
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 4; ++c) image.pixels[i + c] = color[c];
  return image;
}

Layer bitmap_layer(const RgbaImage& image, float cx, float cy, float w, float h) {
  Layer layer;
  layer.source = RgbaSource{&image};
  layer.placement.center = {cx, cy};
  layer.placement.size = {w, h};
  return layer;
}

::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int tolerance) {
  for (std::size_t c = 0; c < 4; ++c) {
    if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
      return ::testing::AssertionFailure() << "pixel (" << int(actual[0]) << ", " << int(actual[1]) << ", "
                                           << int(actual[2]) << ", " << int(actual[3]) << ") is not within "
                                           << tolerance << " of (" << int(expected[0]) << ", " << int(expected[1])
                                           << ", " << int(expected[2]) << ", " << int(expected[3]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace morvane::compositor::testing
