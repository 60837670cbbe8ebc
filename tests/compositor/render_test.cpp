// Frame compositing on the real GPU device: background, canvas and bitmap
// checks, placement, opacity and premultiplication, read-back orientation.

#include <cmath>
#include <numbers>
#include <thread>

#include "tests/compositor/gpu_fixture.hpp"

namespace morvane::compositor::testing {
namespace {

using RenderTest = GpuTest;

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};

// Counts its calls and hands out a buffer of a chosen size.
class CountingSink final : public FrameSink {
 public:
  explicit CountingSink(std::size_t bytes = 0, bool exact = true) : bytes_(bytes), exact_(exact) {}
  std::span<std::uint8_t> frame_buffer(std::uint32_t width, std::uint32_t height) override {
    ++calls;
    buffer.assign((exact_ ? std::size_t{width} * height * 4 : bytes_) + 16, 0xAB);
    return std::span(buffer).first(buffer.size() - 16);
  }
  int calls = 0;
  std::vector<std::uint8_t> buffer;  // 16 guard bytes past what is handed out

 private:
  std::size_t bytes_;
  bool exact_;
};

// A 20 × 20 bitmap with a red, green, blue and white quadrant (reading order).
RgbaImage quadrants() {
  RgbaImage image = rgba_image_zeroed(20, 20).value();
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 20; ++x) {
      const Pixel p = y < 10 ? (x < 10 ? kRed : kGreen) : (x < 10 ? kBlue : kWhite);
      std::copy(p.begin(), p.end(), image.pixels.begin() + (y * 20 + x) * 4);
    }
  }
  return image;
}

TEST_F(RenderTest, EmptyStepListDeliversTheBackgroundInEveryPixel) {
  const RgbaImage image = render(65, 3, {}, {10, 20, 30, 255});
  ASSERT_EQ(image.width, 65U);
  ASSERT_EQ(image.height, 3U);
  ASSERT_EQ(image.pixels.size(), 65U * 3 * 4);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 65; ++x) ASSERT_EQ(pixel_at(image, x, y), (Pixel{10, 20, 30, 255})) << x << "," << y;
  // Narrow canvases whose rows need padding in the read-back buffer.
  for (const std::uint32_t width : {1U, 64U}) {
    const RgbaImage narrow = render(width, 2, {}, {1, 2, 3, 4});
    ASSERT_EQ(narrow.pixels.size(), std::size_t{width} * 2 * 4);
    EXPECT_EQ(pixel_at(narrow, width - 1, 1), (Pixel{1, 2, 3, 4}));
  }
}

TEST_F(RenderTest, InvalidCanvasesFailWithoutCallingTheSink) {
  const std::uint32_t too_wide = context().limits().max_canvas_width() + 1;
  const struct {
    std::uint32_t width;
    std::uint32_t height;
    std::string message;
  } cases[] = {
      {0, 720, "invalid canvas dimensions: 0x720"},
      {1280, 0, "invalid canvas dimensions: 1280x0"},
      {too_wide, 1, fmt::format("invalid canvas dimensions: {}x1", too_wide)},
  };
  for (const auto& c : cases) {
    CountingSink sink;
    const auto done = compositor().render(CanvasSpec{c.width, c.height, {}}, {}, sink);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), c.message);
    EXPECT_EQ(sink.calls, 0);
  }
  // The compositor still renders after refusing.
  EXPECT_EQ(pixel_at(render(4, 4, {}, {9, 9, 9, 9}), 3, 3), (Pixel{9, 9, 9, 9}));
}

TEST_F(RenderTest, MalformedBitmapsFailTheFrameWithoutCallingTheSink) {
  const std::uint32_t limit = context().limits().max_texture_size;
  RgbaImage short_buffer = rgba_image_zeroed(4, 4).value();
  short_buffer.pixels.resize(63);
  const struct {
    RgbaImage image;
    std::string message;
  } cases[] = {
      {rgba_image_zeroed(0, 5).value(), "malformed frame: rgba bitmap is 0x5"},
      {short_buffer, "malformed frame: rgba bitmap: 63 bytes < 4×4×4"},
      {rgba_image_zeroed(limit + 1, 1).value(),
       fmt::format("malformed frame: rgba bitmap is {}x1, beyond the GPU texture limit of {}", limit + 1, limit)},
  };
  for (const auto& c : cases) {
    CountingSink sink;
    const std::vector<DrawStep> steps{bitmap_layer(c.image, 8, 8, 16, 16)};
    const auto done = compositor().render(CanvasSpec{16, 16, {}}, steps, sink);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), c.message);
    EXPECT_EQ(sink.calls, 0);
  }
}

TEST_F(RenderTest, ASinkBufferTooShortIsNeverWrittenPastItsEnd) {
  CountingSink sink(10, false);
  const auto done = compositor().render(CanvasSpec{8, 8, {1, 1, 1, 1}}, {}, sink);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "malformed frame: frame sink buffer of 10 bytes < 8x8x4");
  for (const std::uint8_t byte : sink.buffer) EXPECT_EQ(byte, 0xAB);
}

TEST_F(RenderTest, BitmapLandsAtItsPlacementTopRowFirst) {
  const RgbaImage image = quadrants();
  Layer mirrored = bitmap_layer(image, 20, 20, 20, 20);
  mirrored.placement.uv_rect = {1, 0, 0, 1};
  Layer turned = bitmap_layer(image, 20, 20, 20, 20);
  turned.placement.rotation = std::numbers::pi_v<float> / 2;
  const struct {
    Layer layer;
    std::array<Pixel, 4> quadrant;  // top-left, top-right, bottom-left, bottom-right of the quad
    const char* why;
  } cases[] = {
      {bitmap_layer(image, 20, 20, 20, 20), {kRed, kGreen, kBlue, kWhite}, "one to one"},
      {bitmap_layer(image, 20, 20, 40, 40), {kRed, kGreen, kBlue, kWhite}, "scaled up twice"},
      {mirrored, {kGreen, kRed, kWhite, kBlue}, "reversed u mirrors"},
      {turned, {kBlue, kRed, kWhite, kGreen}, "a quarter turn clockwise"},
  };
  for (const auto& c : cases) {
    const RgbaImage frame = render(48, 40, {c.layer}, {0, 0, 0, 0});
    const float half = c.layer.placement.size[0] / 2;
    const auto at = [&](float dx, float dy) {
      return pixel_at(frame, static_cast<std::uint32_t>(20 + dx * half), static_cast<std::uint32_t>(20 + dy * half));
    };
    EXPECT_EQ(at(-0.5F, -0.5F), c.quadrant[0]) << c.why;
    EXPECT_EQ(at(0.5F, -0.5F), c.quadrant[1]) << c.why;
    EXPECT_EQ(at(-0.5F, 0.5F), c.quadrant[2]) << c.why;
    EXPECT_EQ(at(0.5F, 0.5F), c.quadrant[3]) << c.why;
    EXPECT_EQ(pixel_at(frame, 20 + static_cast<std::uint32_t>(half) + 1, 20), kClear) << c.why;
    EXPECT_EQ(pixel_at(frame, 46, 38), kClear) << c.why;
  }
  // One to one, the bitmap's pixels arrive exactly: row 0 of the frame is the top.
  const RgbaImage exact = render(20, 20, {bitmap_layer(image, 10, 10, 20, 20)});
  EXPECT_EQ(exact, image);
}

TEST_F(RenderTest, OpacityAndStraightAlphaArePremultipliedOnTheCanvas) {
  const RgbaImage half_red = solid_image(8, 8, {255, 0, 0, 128});
  const RgbaImage invisible = solid_image(8, 8, {255, 255, 255, 0});
  Layer faded = bitmap_layer(half_red, 4, 4, 8, 8);
  faded.placement.opacity = 0.5F;
  const RgbaImage red = solid_image(8, 8, kRed);
  Layer gone = bitmap_layer(red, 4, 4, 8, 8);
  gone.placement.opacity = 0.0F;
  Layer solid;
  solid.source = SolidSource{{0, 0, 255, 128}};
  solid.placement = {{4, 4}, {8, 8}, 0.0F, 1.0F, {0, 0, 1, 1}};
  const struct {
    Layer layer;
    Rgba8 background;
    Pixel expected;
    const char* why;
  } cases[] = {
      {bitmap_layer(half_red, 4, 4, 8, 8), {0, 0, 0, 0}, {128, 0, 0, 128}, "premultiplied on upload"},
      {faded, {0, 0, 0, 0}, {64, 0, 0, 64}, "opacity scales all four channels"},
      {bitmap_layer(half_red, 4, 4, 8, 8), {255, 255, 255, 255}, {255, 127, 127, 255}, "over opaque white"},
      {bitmap_layer(invisible, 4, 4, 8, 8), {10, 20, 30, 40}, {10, 20, 30, 40}, "alpha 0 draws nothing"},
      {gone, {10, 20, 30, 40}, {10, 20, 30, 40}, "opacity 0 draws nothing"},
      {solid, {0, 0, 0, 0}, {0, 0, 128, 128}, "solid straight colour premultiplied by the blend"},
  };
  for (const auto& c : cases) {
    const RgbaImage frame = render(8, 8, {c.layer}, c.background);
    EXPECT_TRUE(near(pixel_at(frame, 3, 3), c.expected, 1)) << c.why;
  }
}

TEST_F(RenderTest, LaterStepsDrawOverEarlierOnes) {
  const RgbaImage red = solid_image(4, 4, kRed);
  const RgbaImage blue = solid_image(4, 4, kBlue);
  const RgbaImage frame = render(16, 8, {bitmap_layer(red, 6, 4, 8, 8), bitmap_layer(blue, 10, 4, 8, 8)});
  EXPECT_EQ(pixel_at(frame, 3, 4), kRed);
  EXPECT_EQ(pixel_at(frame, 8, 4), kBlue);
  EXPECT_EQ(pixel_at(frame, 13, 4), kBlue);
  EXPECT_EQ(pixel_at(frame, 15, 4), kClear);
}

// Upload textures are reused from frame to frame by size: each frame still
// shows its own pictures, including two same-sized ones within one frame.
TEST_F(RenderTest, FramesOfSameSizedBitmapsShowTheirOwnPictures) {
  const RgbaImage red = solid_image(4, 4, kRed);
  const RgbaImage green = solid_image(4, 4, kGreen);
  const RgbaImage blue = solid_image(4, 4, kBlue);
  const RgbaImage* sequence[][2] = {{&red, &green}, {&blue, &red}, {&green, &blue}, {&red, &red}};
  for (const auto& pair : sequence) {
    const RgbaImage frame = render(16, 8, {bitmap_layer(*pair[0], 4, 4, 8, 8), bitmap_layer(*pair[1], 12, 4, 8, 8)});
    EXPECT_EQ(pixel_at(frame, 4, 4), pixel_at(*pair[0], 0, 0));
    EXPECT_EQ(pixel_at(frame, 12, 4), pixel_at(*pair[1], 0, 0));
  }
}

TEST_F(RenderTest, CanvasSizeChangesBetweenFrames) {
  const RgbaImage image = quadrants();
  for (const auto& [w, h] : {std::pair{20U, 20U}, std::pair{33U, 7U}, std::pair{20U, 20U}}) {
    const RgbaImage frame = render(w, h, {bitmap_layer(image, 10, 10, 20, 20)}, {0, 0, 0, 255});
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    EXPECT_EQ(pixel_at(frame, 2, 2), kRed);
  }
}

}  // namespace
}  // namespace morvane::compositor::testing

namespace morvane::compositor::testing {
namespace {

// Each render context owns its own GPU context on its own thread; they share
// nothing and render at the same time.
TEST_F(RenderTest, ContextsOnSeparateThreadsRenderIndependently) {
  std::array<RgbaImage, 3> frames;
  std::array<std::string, 3> errors;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    threads.emplace_back([i, &frames, &errors] {
      auto context = GpuContext::create();
      if (!context) return void(errors[i] = context.error().message());
      auto compositor = Compositor::create(*context);
      if (!compositor) return void(errors[i] = compositor.error().message());
      const RgbaImage red = solid_image(4, 4, {255, 0, 0, 255});
      for (int frame = 0; frame < 5; ++frame) {
        CollectFrameSink sink;
        const std::vector<DrawStep> steps{bitmap_layer(red, 2 + float(i), 8, 4, 4)};
        const Rgba8 background{std::uint8_t(10 * i), 0, 0, 255};
        if (auto done = compositor->render(CanvasSpec{16, 16, background}, steps, sink); !done)
          return void(errors[i] = done.error().message());
        frames[i] = sink.take_image();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(errors[i], "") << i;
    EXPECT_EQ(pixel_at(frames[i], 15, 15), (Pixel{std::uint8_t(10 * i), 0, 0, 255})) << i;
    EXPECT_EQ(pixel_at(frames[i], 1 + std::uint32_t(i), 8), (Pixel{255, 0, 0, 255})) << i;
  }
}

}  // namespace
}  // namespace morvane::compositor::testing
