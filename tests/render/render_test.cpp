// Real projects rendered end to end on the GPU (llvmpipe in CI). Skipped only
// when no EGL display can be opened, and never in CI (CI=true).

#include "render/api.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "compositor/gpu.hpp"
#include "models/catalog.hpp"
#include "render/png.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/render/fake_video_source.hpp"
#include "tests/render/project_builder.hpp"
#include "tests/support/gpu_required.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::render {
namespace {

using models::CanvasAspect;
using models::TrackKind;
using testing::at;
using testing::ProjectBuilder;
using Pixel = std::array<int, 4>;

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto created = RenderContext::create();
    if (created) {
      context_ = std::move(*created);
      return;
    }
    const auto* gpu = created.error().get_if<RenderError::Compositor>();
    if (gpu != nullptr && gpu->error.is<compositor::CompositorError::NoAdapter>())
      skip_reason_ = created.error().message();
    else
      failure_ = created.error().message();
  }
  static void TearDownTestSuite() {
    context_.reset();
    compositor::terminate_gpu_displays();
  }

  void SetUp() override {
    if (!skip_reason_.empty()) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(skip_reason_);
    ASSERT_TRUE(failure_.empty()) << failure_;
    ASSERT_TRUE(context_->make_current());
    context_->media = MediaCache{};
  }

  // Pooled fake decoders write to `log`: close them while it lives.
  void TearDown() override {
    if (context_) context_->media = MediaCache{};
  }

  RenderContext& context() { return *context_; }
  testing::FetchLog log;

  RgbaImage render(const models::Project& project, std::int64_t tick, std::uint32_t w, std::uint32_t h) {
    auto image = render_frame_at_size(context(), project, at(tick), w, h);
    EXPECT_TRUE(image) << image.error().message();
    return image ? std::move(*image) : RgbaImage{};
  }

  static inline std::unique_ptr<RenderContext> context_;
  static inline std::string skip_reason_;
  static inline std::string failure_;
};

Pixel pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels.at(i), image.pixels.at(i + 1), image.pixels.at(i + 2), image.pixels.at(i + 3)};
}

::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int tolerance = 3) {
  for (std::size_t c = 0; c < 4; ++c)
    if (std::abs(actual[c] - expected[c]) > tolerance)
      return ::testing::AssertionFailure() << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                           << actual[3] << "), expected (" << expected[0] << ", " << expected[1]
                                           << ", " << expected[2] << ", " << expected[3] << ")";
  return ::testing::AssertionSuccess();
}

TEST_F(RenderTest, EmptySceneIsTheBackgroundAndTimingsAreKept) {
  ProjectBuilder b;
  b.project.timeline.canvas.background = {0, 0, 255};
  const std::uint64_t pass = context().pass();
  const RgbaImage image = render(b.project, 0, 320, 320);
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 180u) << "a preview fits inside the asked size";
  EXPECT_TRUE(near(pixel(image, 160, 90), {0, 0, 255, 255}));
  EXPECT_EQ(context().pass(), pass + 1);
  EXPECT_GE(context().composite_ms, 0.0);
}

TEST_F(RenderTest, SolidClipPlacedOnTheCanvas) {
  ProjectBuilder b;
  auto& solid = b.solid(b.track(TrackKind::Sticker), {255, 0, 0, 255}, 0, 30);
  solid.transform.position = models::Param<models::Vec2>::constant({0.25f, 0.0f});
  solid.transform.scale = models::Param<float>::constant(0.5f);
  const RgbaImage image = render(b.project, 10, 320, 180);
  EXPECT_TRUE(near(pixel(image, 240, 90), {255, 0, 0, 255})) << "inside the right half-size solid";
  EXPECT_TRUE(near(pixel(image, 40, 90), {0, 0, 0, 255})) << "background outside it";
  EXPECT_TRUE(near(pixel(image, 240, 20), {0, 0, 0, 255}));
}

TEST_F(RenderTest, StillImageFromAPngFile) {
  morvane::testing::TempDir dir;
  RgbaImage green = *rgba_image_zeroed(4, 4);
  for (std::size_t i = 0; i < green.pixels.size(); i += 4) {
    green.pixels[i + 1] = 200;
    green.pixels[i + 3] = 255;
  }
  const auto bytes = encode_png(green);
  ASSERT_TRUE(bytes);
  const auto path = dir.path() / "green.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  ProjectBuilder b;
  b.video(b.track(TrackKind::Video), b.media(path, 4, 4, true), 0, 30);
  const RgbaImage image = render(b.project, 0, 320, 180);
  EXPECT_TRUE(near(pixel(image, 160, 90), {0, 200, 0, 255})) << "fitted square in the middle";
  EXPECT_TRUE(near(pixel(image, 20, 90), {0, 0, 0, 255})) << "background beside the square";
}

TEST_F(RenderTest, VideoClipShowsTheFrameOfItsTime) {
  morvane::testing::TempDir dir;
  const auto path = dir.path() / "bars.mp4";
  decoder::testing::VideoFixture fixture;
  fixture.frames = 30;
  decoder::testing::write_test_video(path, fixture);
  ProjectBuilder b(CanvasAspect::Auto);
  b.video(b.track(TrackKind::Video), b.media(path, 128, 64), 0, 30);
  ASSERT_EQ(canvas_size(b.project), std::pair(128u, 64u));

  // Bar b (16 pixels wide) is white when bit b of the frame index is set.
  const auto shown_index = [](const RgbaImage& image) {
    int index = 0;
    for (int bar = 0; bar < 8; ++bar)
      if (pixel(image, static_cast<std::uint32_t>(bar * 16 + 8), 32)[0] > 128) index |= 1 << bar;
    return index;
  };
  for (const std::int64_t tick : {5, 6, 21}) {
    const auto image = render_frame(context(), b.project, at(tick));
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(shown_index(*image), tick);
  }
}

TEST_F(RenderTest, TextAndShapeDrawInk) {
  ProjectBuilder b(CanvasAspect::Square1x1);
  models::TextStyle style;
  style.size = 200.0f;
  style.fill = {255, 255, 255, 255};
  auto& text = b.generated(b.track(TrackKind::Text), models::Generator::Text{"HELLO", style}, 0, 30);
  text.transform.position = models::Param<models::Vec2>::constant({0.0f, -0.3f});
  models::Generator::Shape ellipse;
  ellipse.shape = models::Shape::Ellipse{};
  ellipse.rgba = models::Param<models::Rgba>::constant({0, 0, 255, 255});
  ellipse.width = models::Param<float>::constant(400.0f);
  ellipse.height = models::Param<float>::constant(400.0f);
  auto& shape = b.generated(b.track(TrackKind::Sticker), ellipse, 0, 30);
  shape.transform.position = models::Param<models::Vec2>::constant({0.0f, 0.25f});

  const RgbaImage image = render(b.project, 0, 540, 540);
  ASSERT_EQ(image.width, 540u);
  int ink = 0;
  for (std::uint32_t y = 30; y < 130; ++y)
    for (std::uint32_t x = 0; x < 540; ++x) ink += pixel(image, x, y)[0] > 200 ? 1 : 0;
  EXPECT_GT(ink, 500) << "white letters in the upper band";
  EXPECT_TRUE(near(pixel(image, 270, 405), {0, 0, 255, 255})) << "ellipse centre";
  EXPECT_TRUE(near(pixel(image, 270 + 95, 405 + 95), {0, 0, 0, 255})) << "outside the ellipse's curve";
}

TEST_F(RenderTest, CrossfadeAtItsMidpointMixesBothSides) {
  ProjectBuilder b;
  const auto lane = b.track(TrackKind::Sticker);
  const auto left = b.solid(lane, {255, 0, 0, 255}, 0, 30).id;
  const auto right = b.solid(lane, {0, 0, 255, 255}, 30, 30).id;
  b.transition(lane, left, right, 10);
  EXPECT_TRUE(near(pixel(render(b.project, 30, 160, 90), 80, 45), {128, 0, 128, 255}, 4));
  EXPECT_TRUE(near(pixel(render(b.project, 24, 160, 90), 80, 45), {255, 0, 0, 255})) << "before the window";
}

TEST_F(RenderTest, TransitionSidesThatCannotBeDrawn) {
  ProjectBuilder b;
  const auto lane = b.track(TrackKind::Sticker);
  const auto left = b.solid(lane, {255, 0, 0, 255}, 0, 30).id;
  const auto right = b.generated(lane, models::Generator::Lottie{"/nonexistent/sticker.json", 64, 64}, 30, 30).id;
  b.transition(lane, left, right, 10);
  EXPECT_TRUE(near(pixel(render(b.project, 30, 160, 90), 80, 45), {128, 0, 0, 255}, 4))
      << "a Lottie side that fails to load fades out against nothing";

  const auto scene = resolve_frame(b.project, at(30));
  ASSERT_TRUE(scene);
  struct Case {
    SceneItemKind::Variant side;
    const char* message;
  };
  Case cases[] = {
      {SceneItemKind::Adjustment{}, "unsupported: nested canvas pass"},
      {SceneItemKind::Sticker{"no_such_sticker", 0.0}, "unsupported: unknown sticker asset"},
  };
  for (Case& c : cases) {
    Scene broken = scene->clone();
    broken.items[0].get_if<SceneItemKind::Transition>()->to->kind = std::move(c.side);
    const auto image = render_scene(context(), b.project, broken);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message(), c.message);
  }
}

// A clip split in two and joined by a transition: both sides show the same
// file at different times, so each needs its own decoder position.
TEST_F(RenderTest, TransitionSidesOfOneSplitClipKeepTheirOwnDecoders) {
  context().media.open_decoder = testing::fake_opener(log);
  ProjectBuilder b;
  const auto lane = b.track(TrackKind::Video);
  const auto media = b.media("split.mp4", 16, 16);
  const auto left = b.video(lane, media, 0, 30, 0).id;
  const auto right = b.video(lane, media, 30, 30, 30).id;
  b.transition(lane, left, right, 10);

  for (const std::int64_t tick : {27, 28}) ASSERT_TRUE(render_frame_at_size(context(), b.project, at(tick), 32, 18));
  ASSERT_EQ(log.opened.size(), 2u) << "one decoder per side";
  ASSERT_EQ(log.fetches.size(), 4u);
  const std::int64_t expected_times[] = {27, 30, 28, 30};  // left plays, right holds its first frame
  const std::uint32_t expected_decoders[] = {0, 1, 0, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log.fetches[i].at.value, expected_times[i]) << i;
    EXPECT_EQ(log.fetches[i].decoder, expected_decoders[i]) << i;
  }
}

TEST_F(RenderTest, RefusedGpuFramesSwitchTheContextToCpuFramesOnce) {
  log.gpu_frames_in_gpu_mode = true;
  log.luma = 235;
  context().media.open_decoder = testing::fake_opener(log);
  ProjectBuilder b;
  b.video(b.track(TrackKind::Video), b.media("gpu.mp4", 16, 16), 0, 30);
  ASSERT_FALSE(context().force_cpu_frames());
  const auto image = render_frame_at_size(context(), b.project, at(0), 32, 18);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(context().force_cpu_frames());
  ASSERT_EQ(log.modes.size(), 2u);
  EXPECT_EQ(log.modes[1], decoder::DecodeMode::Cpu) << "reopened for CPU planes";
  EXPECT_GT(pixel(*image, 16, 9)[0], 200);
}

TEST_F(RenderTest, GestureLayersAndClipSizes) {
  ProjectBuilder b;
  const auto bottom = b.solid(b.track(TrackKind::Sticker), {255, 0, 0, 255}, 0, 30).id;
  auto& top = b.solid(b.track(TrackKind::Sticker), {0, 255, 0, 255}, 0, 30);
  top.transform.scale = models::Param<float>::constant(0.5f);
  top.transform.position = models::Param<models::Vec2>::constant({0.3f, 0.0f});

  const auto sprites = render_gesture_layers(context(), b.project, at(0), top.id, 160, 90);
  ASSERT_TRUE(sprites) << sprites.error().message();
  ASSERT_TRUE(*sprites);
  EXPECT_FALSE((*sprites)->above) << "nothing lies over the top clip";
  EXPECT_TRUE(near(pixel((*sprites)->below, 80, 45), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel((*sprites)->clip, 80, 45), {0, 255, 0, 255})) << "at the identity transform";
  EXPECT_TRUE(near(pixel((*sprites)->clip, 5, 5), {0, 255, 0, 255})) << "scale 1 covers the canvas";

  const auto under = render_gesture_layers(context(), b.project, at(0), bottom, 160, 90);
  ASSERT_TRUE(under && *under);
  ASSERT_TRUE((*under)->above);
  EXPECT_TRUE(near(pixel(*(*under)->above, 120, 45), {0, 255, 0, 255})) << "the top clip where it lies";
  EXPECT_EQ(pixel(*(*under)->above, 20, 45)[3], 0) << "transparent beside it";
  EXPECT_FALSE(*render_gesture_layers(context(), b.project, at(40), top.id, 160, 90)) << "not visible then";

  EXPECT_EQ(render_clip_alone(context(), models::Generator::SolidColor{}, 1920, 1080, 0), std::pair(1920u, 1080u));
  EXPECT_EQ(render_clip_alone(context(), models::Generator::Sticker{"heart"}, 1920, 1080, 0), std::pair(256u, 256u));
  EXPECT_FALSE(render_clip_alone(context(), models::Generator::Text{"   ", {}}, 1920, 1080, 0));
  const auto text = render_clip_alone(context(), models::Generator::Text{"Hi", {}}, 1920, 1080, 0);
  ASSERT_TRUE(text);
  EXPECT_GT(text->first, 0u);
  const auto image = render_clip_image(context(), models::Generator::Text{"Hi", {}}, 1920, 1080, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::pair(image->width, image->height), *text);
  EXPECT_FALSE(render_clip_image(context(), models::Generator::SolidColor{}, 1920, 1080, 0));
}

TEST(Unpremultiply, RestoresStraightColour) {
  RgbaImage image{3, 1, {128, 0, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255}};
  unpremultiply(image);
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255}));
}

}  // namespace
}  // namespace morvane::render
