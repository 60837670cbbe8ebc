// The strip and thumbnail workers on real files, decoded and rendered by the
// real backend (llvmpipe where there is no GPU).

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/strips/strip_worker.hpp"
#include "desktop/thumbnails/thumbnail_worker.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/desktop/strips/fakes.hpp"
#include "tests/support/gpu_required.hpp"

namespace morvane::desktop {
namespace {

using decoder::testing::TempDir;

class CollectingThumbnails final : public thumbnails::ThumbnailOutlet {
 public:
  explicit CollectingThumbnails(std::vector<RgbaImage>* images) : images_(images) {}
  std::expected<void, EventLoopError> post_thumbnail(RgbaImage image, models::MediaId) override {
    images_->push_back(std::move(image));
    return {};
  }

 private:
  std::vector<RgbaImage>* images_;
};

TEST(StripMediaIntegration, FramesAndThumbnailsFitTheirBoxes) {
  {
    auto probe = strips::make_media_backend();
    if (auto made = probe->ensure_renderer(); !made) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(made.error());
  }
  TempDir dir;
  const auto clip = dir.path() / "wide.mp4";
  decoder::testing::VideoFixture video;
  video.width = 640;
  video.height = 240;
  video.frames = 30;
  video.with_audio = true;
  decoder::testing::write_test_video(clip, video);

  auto out = std::make_shared<testing::DeliveryLog>();
  strips::StripWorker worker(strips::make_media_backend(), std::make_unique<testing::RecordingOutlet>(out));
  const auto media = testing::fresh_media();
  worker.triage({strips::StripWorkerMessage::RegisterMedia{media, clip}});
  worker.triage({strips::FilmstripRequest{media, {0, 500'000}}});
  worker.triage({strips::WaveformRequest{-1, media, {0}}});
  while (worker.has_pending()) worker.serve_next();

  ASSERT_EQ(out->deliveries.size(), 2U);
  const auto& tiles = out->deliveries[0].results;
  ASSERT_TRUE(tiles.at(0).pixels);
  EXPECT_EQ(tiles[0].pixels->size(), 256U * 112 * 4);
  for (const auto& frame : out->deliveries[1].results) {
    ASSERT_TRUE(frame.pixels) << frame.time_us;
    EXPECT_EQ(frame.width, 256U);
    EXPECT_EQ(frame.height, 96U) << "640 x 240 fitted into 256 x 128";
    EXPECT_EQ(frame.pixels->size(), static_cast<std::size_t>(frame.width) * frame.height * 4);
  }

  std::vector<RgbaImage> images;
  thumbnails::ThumbnailWorker thumbs(strips::make_media_backend(), std::make_unique<CollectingThumbnails>(&images));
  thumbs.make({clip, media, thumbnails::ThumbnailKind::Video});
  const auto sound = dir.path() / "tone.wav";
  decoder::testing::AudioFixture audio;
  audio.sample = [](int, std::int64_t i) { return 0.5F * std::sin(static_cast<float>(i) * 0.05F); };
  decoder::testing::write_test_audio(sound, audio);
  thumbs.make({sound, testing::fresh_media(), thumbnails::ThumbnailKind::AudioOnly});

  ASSERT_EQ(images.size(), 2U);
  EXPECT_EQ(images[0].width, 256U) << "640 x 240 fitted into 256 x 256";
  EXPECT_EQ(images[0].height, 96U);
  EXPECT_TRUE(images[0].is_well_formed());
  EXPECT_EQ(images[1].width, 200U);
  EXPECT_EQ(images[1].height, 200U);
}

}  // namespace
}  // namespace morvane::desktop
