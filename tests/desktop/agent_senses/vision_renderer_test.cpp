// The vision renderer: frame selection, labels and redaction, and real frames
// of written test media rendered by the backend (llvmpipe without a GPU).

#include "desktop/agent_senses/vision_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decoder/media_probe.hpp"
#include "models/project_edit.hpp"
#include "models/track.hpp"
#include "render/png.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/support/gpu_required.hpp"

namespace morvane::desktop {
namespace {

using decoder::testing::TempDir;

TEST(VisionFrameTime, IndexRoundsAndClamps) {
  struct Case {
    double seconds;
    std::int32_t num, den;
    std::int64_t length;
    std::int64_t index;
  };
  const Case cases[] = {
      {2.5, 30, 1, 100, 75},     {60.0, 30, 1, 100, 99},   {10.0, 1000, 1, 5000, 4999},
      {0.0, 30, 1, 0, 0},        {1.0 / 60, 30, 1, 100, 1},  // half a frame rounds away from zero
      {1e300, 30, 1, 100, 99},   {-0.0, 30, 1, 100, 0},    {0.01, 30000, 1001, 10, 0},
  };
  for (const auto& c : cases) {
    auto index = validate_frame_time(c.seconds, c.num, c.den, c.length);
    ASSERT_TRUE(index) << c.seconds;
    EXPECT_EQ(*index, c.index) << c.seconds;
  }
  EXPECT_EQ(validate_frame_time(-1.0, 30, 1, 100).error(), "frame time must not be negative (got -1s)");
  EXPECT_EQ(validate_frame_time(-1.5, 30, 1, 100).error(), "frame time must not be negative (got -1.5s)");
  EXPECT_EQ(validate_frame_time(std::nan(""), 30, 1, 100).error(), "frame time must be a finite number");
  EXPECT_EQ(validate_frame_time(1.0, 0, 1, 100).error(), "frame rate must be positive (got 0/1)");
}

TEST(VisionLabels, SafeLabelAndRedaction) {
  EXPECT_EQ(safe_asset_label("/media/clip.mp4"), "clip.mp4");
  EXPECT_EQ(safe_asset_label("/media/a\tb.mp4"), "a\xEF\xBF\xBD" "b.mp4");
  EXPECT_EQ(safe_asset_label("/media/\xFF.png"), "\xEF\xBF\xBD.png");
  for (const char* none : {"", "/media/", "/media/.", "/media/.."}) EXPECT_EQ(safe_asset_label(none), "asset") << none;
  const std::string long_name(200, 'x');
  EXPECT_EQ(safe_asset_label("/m/" + long_name), std::string(128, 'x'));

  EXPECT_EQ(redact_asset_path("/secret/dir/clip.mp4", "failed to open /secret/dir/clip.mp4 (twice: /secret/dir/clip.mp4)"),
            "failed to open clip.mp4 (twice: clip.mp4)");
  EXPECT_EQ(redact_asset_path("", "unchanged"), "unchanged");
}

TEST(VisionLabels, AttachmentSharesItsBytes) {
  auto image = png_image_attachment({1, 2, 3}, "x at 0.00s");
  EXPECT_EQ(image.mime_type, "image/png");
  EXPECT_EQ(image.label, "x at 0.00s");
  const auto copy = image;
  EXPECT_EQ(copy.data.get(), image.data.get());
  EXPECT_EQ(*copy.data, (std::vector<std::uint8_t>{1, 2, 3}));
}

// The index a fixture frame shows, read from the bars of a decoded PNG whose
// picture fills it.
int bars_of(const ai::ImageAttachment& png) {
  auto image = render::decode_png_bounded(*png.data);
  EXPECT_TRUE(image) << (image ? "" : image.error().message());
  if (!image) return -1;
  int index = 0;
  const std::uint32_t y = image->height / 2;
  for (std::uint32_t b = 0; b < 8; ++b) {
    const std::uint32_t x = b * image->width / 8 + image->width / 16;
    if (image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4] > 128) index |= 1 << b;
  }
  return index;
}

class VisionRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto made = ensure_vision_renderer(renderer); !made) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(made.error());
    clip = dir.path() / "clip.mp4";
    decoder::testing::VideoFixture video;
    video.frames = 100;  // 128 x 64 at 30/1
    decoder::testing::write_test_video(clip, video);
    still = dir.path() / "still.png";
    decoder::testing::write_test_png(still, 64, 64);
    tone = dir.path() / "tone.wav";
    decoder::testing::write_test_audio(tone, {});
  }

  VisionRenderer renderer;
  TempDir dir;
  std::filesystem::path clip, still, tone;
};

TEST_F(VisionRendering, AssetFramesShowTheChosenFrame) {
  auto at_2_5 = render_vision_image(renderer, clip, 2.5, 256, 128);
  ASSERT_TRUE(at_2_5) << at_2_5.error();
  EXPECT_EQ(at_2_5->label, "clip.mp4 at 2.50s");
  EXPECT_EQ(bars_of(*at_2_5), 75);

  auto late = render_vision_image(renderer, clip, 60.0, 256, 128);
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(late->label, "clip.mp4 at 3.30s");
  EXPECT_EQ(bars_of(*late), 99);

  auto picture = render_vision_image(renderer, still, 10.0, 64, 64);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->label, "still.png at 5.00s");

  EXPECT_EQ(render_vision_image(renderer, clip, 0.0, 0, 480).error(),
            "vision frame width and height must be greater than zero (got 0x480)");
  auto clamped = render_vision_image(renderer, clip, 0.0, 10, 5000);
  ASSERT_TRUE(clamped) << clamped.error();
  auto decoded = render::decode_png_bounded(*clamped->data);
  ASSERT_TRUE(decoded);
  // Bounded to 64 x 768, the 2:1 picture fitted inside.
  EXPECT_EQ(decoded->width, 64U);
  EXPECT_EQ(decoded->height, 32U);
}

TEST_F(VisionRendering, RefusalsNameTheAssetNotItsPath) {
  EXPECT_EQ(render_vision_image(renderer, tone, 0.0, 256, 256).error(),
            "asset tone.wav is audio-only; choose a video or still image");
  const auto missing = dir.path() / "missing.mp4";
  const auto failed = render_vision_image(renderer, missing, 0.0, 256, 256);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("could not inspect asset missing.mp4: ")) << failed.error();
  EXPECT_EQ(failed.error().find(dir.path().string()), std::string::npos) << failed.error();
  EXPECT_EQ(render_vision_image(renderer, clip, -1.0, 256, 256).error(), "frame time must not be negative (got -1s)");
}

TEST_F(VisionRendering, ProjectFramePastTheEndShowsTheLastFrame) {
  auto project = models::Project::make("p", 30, 1);
  auto probe = decoder::probe_media(clip.string());
  ASSERT_TRUE(probe);
  models::MediaSource media{*models::MediaId::next(), clip, probe->width, probe->height, probe->frame_rate,
                            {probe->duration, probe->frame_rate}, false, false};
  const auto id = media.id;
  ASSERT_TRUE(project.insert_media(media));
  const auto track = *models::TrackId::next();
  ASSERT_TRUE(project.timeline.add_track(models::Track::make(track, models::TrackKind::Video, "V")));
  ASSERT_TRUE(models::add_media_clip(project, track, id, {{0, {30, 1}}, {100, {30, 1}}}, {0, {30, 1}}));

  auto frame = render_vision_project_frame(renderer, project, 100.0, 256, 128, "project preview");
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->label, "project preview at 3.30s");
  EXPECT_EQ(bars_of(*frame), 99);

  auto empty = models::Project::make("e", 30, 1);
  auto first = render_vision_project_frame(renderer, empty, 5.0, 64, 64, "project preview");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->label, "project preview at 0.00s");
}

TEST_F(VisionRendering, SheetMarksMissingTilesAndKeepsTheRest) {
  std::vector<SheetItem> items;
  for (int i = 0; i < 13; ++i) items.push_back({{static_cast<std::uint64_t>(100 + i)}, clip, 128, 64, {100, {30, 1}}, false});
  EXPECT_EQ(render_media_pool_sheet(renderer, items, 1, 2, 1024).error(),
            "media-pool sheet accepts at most 12 visual items");
  items.pop_back();
  items[5].path = dir.path() / "gone.mp4";
  items[7] = {{107}, still, 64, 64, {5000, {1000, 1}}, true};
  auto sheet = render_media_pool_sheet(renderer, items, 1, 2, 1024);
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_EQ(sheet->image.width, 1024U);
  EXPECT_EQ(sheet->image.height, 555U);
  ASSERT_EQ(sheet->failures.size(), 1U);
  EXPECT_EQ(sheet->failures[0].id.value, 105U);
  EXPECT_TRUE(sheet->failures[0].message.starts_with("could not inspect asset gone.mp4")) << sheet->failures[0].message;

  // Tile 5 sits in row 1, column 1: its well is the failure colour, tile 4's is not.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = &sheet->image.pixels[(static_cast<std::size_t>(y) * 1024 + x) * 4];
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
  };
  const std::uint32_t cw = 244, th = 137;
  const std::uint32_t row1 = th + 36 + 32;
  EXPECT_EQ(pixel(1 * (cw + 8) + 12 + 2, row1 + 2), (std::array<std::uint8_t, 3>{68, 37, 43}));
  EXPECT_NE(pixel(0 * (cw + 8) + 12 + cw / 2, row1 + th / 2), (std::array<std::uint8_t, 3>{68, 37, 43}));

  auto narrow = render_media_pool_sheet(renderer, {}, 1, 1, 100);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->image.width, 320U);
  EXPECT_EQ(narrow->image.height, 48U + 72U);
  EXPECT_TRUE(narrow->failures.empty());
}

}  // namespace
}  // namespace morvane::desktop
