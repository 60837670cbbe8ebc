#include "desktop/thumbnails/thumbnail_worker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/desktop/strips/fakes.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop::thumbnails {
namespace {

using testing::BackendLog;
using testing::FakeBackend;
using testing::fresh_media;

struct Posted {
  std::mutex mutex;
  std::vector<std::pair<models::MediaId, RgbaImage>> images;
  bool refuse = false;
};

class RecordingThumbnailOutlet final : public ThumbnailOutlet {
 public:
  explicit RecordingThumbnailOutlet(std::shared_ptr<Posted> posted) : posted_(std::move(posted)) {}
  std::expected<void, EventLoopError> post_thumbnail(RgbaImage image, models::MediaId media) override {
    std::lock_guard lock(posted_->mutex);
    if (posted_->refuse) return std::unexpected(EventLoopError{"event loop closed"});
    posted_->images.emplace_back(media, std::move(image));
    return {};
  }

 private:
  std::shared_ptr<Posted> posted_;
};

TEST(ThumbnailWorker, FrameChoiceStaysInsideTheFirstTenthAndTheClip) {
  struct Case {
    models::Rational rate;
    std::uint64_t length;
    std::uint64_t expected;
    const char* why;
  };
  const Case cases[] = {
      {{30, 1}, 60, 6, "2 s at 30/1: a tenth of the length, not frame 90"},
      {{25, 1}, 15'000, 75, "10 min at 25/1: the frame at 3 s"},
      {{0, 1}, 100, 0, "a rate of 0/1"},
      {{30, 0}, 100, 0, "a zero denominator"},
      {{30, 1}, 1, 0, "one frame"},
      {{30000, 1001}, 100'000, 89, "3 s at NTSC, integer division"},
  };
  for (const Case& c : cases) EXPECT_EQ(thumbnail_frame_index(c.rate, c.length), c.expected) << c.why;
}

// The rows of column `col` painted in the bar colour.
std::vector<int> bar_rows(const RgbaImage& image, std::uint32_t col) {
  std::vector<int> rows;
  for (std::uint32_t r = 0; r < image.height; ++r)
    if (image.pixels[(r * image.width + col) * 4] == 169) rows.push_back(static_cast<int>(r));
  return rows;
}

TEST(ThumbnailWorker, AudioThumbnailDrawsOneBarPerPeak) {
  std::vector<float> peaks(40, 0.0F);
  peaks[1] = 1.0F;
  const RgbaImage image = draw_audio_thumbnail(peaks);
  ASSERT_EQ(image.width, 200U);
  ASSERT_EQ(image.height, 200U);
  ASSERT_TRUE(image.is_well_formed());
  EXPECT_TRUE(bar_rows(image, 0).empty());
  EXPECT_EQ(bar_rows(image, 1).size(), 8U) << "silence: 8 rows";
  EXPECT_EQ(bar_rows(image, 1).front(), 96);
  EXPECT_EQ(bar_rows(image, 3).size(), 8U);
  EXPECT_TRUE(bar_rows(image, 4).empty()) << "bars are 3 px wide";
  EXPECT_EQ(bar_rows(image, 6).size(), 160U) << "full scale: 160 rows";
  EXPECT_EQ(bar_rows(image, 6).front(), 20);
  EXPECT_EQ(bar_rows(image, 11).size(), 8U);
  const std::uint8_t* corner = image.pixels.data();
  EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{42, 70, 200, 255}));
  const std::uint8_t* bar = &image.pixels[(100 * 200 + 6) * 4];
  EXPECT_EQ((std::vector<int>{bar[0], bar[1], bar[2], bar[3]}), (std::vector<int>{169, 192, 255, 255}));
}

TEST(ThumbnailWorker, AudioThumbnailCopesWithFewManyOrNoPeaks) {
  // Three peaks: slot 66, bars 39 px wide from column 13.
  const RgbaImage few = draw_audio_thumbnail({0.5F, 0.5F, 0.5F});
  EXPECT_TRUE(bar_rows(few, 12).empty());
  EXPECT_EQ(bar_rows(few, 13).size(), 80U);
  EXPECT_EQ(bar_rows(few, 51).size(), 80U);
  EXPECT_TRUE(bar_rows(few, 52).empty());

  // More peaks than columns: 1 px bars, the ones past column 200 dropped.
  const RgbaImage many = draw_audio_thumbnail(std::vector<float>(500, 0.0F));
  EXPECT_EQ(bar_rows(many, 199).size(), 8U);

  // No peaks: the background alone (this once divided by zero).
  const RgbaImage none = draw_audio_thumbnail({});
  ASSERT_TRUE(none.is_well_formed());
  for (std::uint32_t col = 0; col < 200; col += 7) EXPECT_TRUE(bar_rows(none, col).empty());
  EXPECT_EQ(none.pixels[0], 42);
}

TEST(ThumbnailWorker, KindFollowsTheMediaSource) {
  models::MediaSource still;
  still.is_image = true;
  still.width = 10;
  models::MediaSource video;
  video.width = 1920;
  models::MediaSource sound;
  sound.has_audio = true;
  models::MediaSource nothing;
  EXPECT_EQ(thumbnail_kind_for(still), ThumbnailKind::Image);
  EXPECT_EQ(thumbnail_kind_for(video), ThumbnailKind::Video);
  EXPECT_EQ(thumbnail_kind_for(sound), ThumbnailKind::AudioOnly);
  EXPECT_EQ(thumbnail_kind_for(nothing), ThumbnailKind::Video);
  EXPECT_EQ(thumbnail_kind_name(ThumbnailKind::AudioOnly), "Audio");
}

struct LoopHarness {
  std::shared_ptr<BackendLog> calls = std::make_shared<BackendLog>();
  std::shared_ptr<Posted> posted = std::make_shared<Posted>();
  ActivityGate gate;
  std::optional<std::string> renderer_error;

  void run(std::vector<ThumbnailJob> jobs) {
    auto [tx, rx] = channel<ThumbnailJob>();
    for (auto& job : jobs) ASSERT_TRUE(tx.send(std::move(job)));
    auto fake = std::make_unique<FakeBackend>(calls);
    fake->probes["/m/two_seconds.mp4"] = testing::video_probe({30, 1}, 60);
    fake->probes["/m/still.png"] = testing::still_probe();
    fake->peaks["/m/voice.wav"] = std::vector<float>(40, 0.25F);
    fake->renderer_error = renderer_error;
    ThumbnailWorker worker(std::move(fake), std::make_unique<RecordingThumbnailOutlet>(posted));
    std::thread thread([&worker, &gate = gate, rx = std::move(rx)]() mutable {
      thumbnail_worker_loop(std::move(rx), worker, gate);
    });
    { auto drop = std::move(tx); }
    thread.join();
  }
};

TEST(ThumbnailWorkerLoop, JobsAreMadeInOrderAndFailuresPostNothing) {
  LoopHarness h;
  const auto video = fresh_media();
  const auto still = fresh_media();
  const auto voice = fresh_media();
  const auto broken = fresh_media();
  h.run({
      {"/m/two_seconds.mp4", video, ThumbnailKind::Video},
      {"/m/missing.mp4", broken, ThumbnailKind::Video},
      {"/m/still.png", still, ThumbnailKind::Image},
      {"/m/voice.wav", voice, ThumbnailKind::AudioOnly},
      {"/m/two_seconds.mp4", video, ThumbnailKind::Video},
  });
  ASSERT_EQ(h.posted->images.size(), 4U);
  EXPECT_EQ(h.posted->images[0].first, video);
  EXPECT_EQ(h.posted->images[1].first, still);
  EXPECT_EQ(h.posted->images[2].first, voice);
  EXPECT_EQ(h.posted->images[2].second.width, 200U);
  EXPECT_EQ(h.posted->images[3].first, video) << "duplicates are made again";
  ASSERT_EQ(h.calls->renders.size(), 3U);
  EXPECT_EQ(h.calls->renders[0].second, 6);
  EXPECT_EQ(h.calls->renders[1].second, 500) << "a still of 5000 frames at 1000/1";
  EXPECT_EQ(h.calls->renderer_creations, 1);

  EXPECT_FALSE(morvane::testing::captured_logs("thumbnail failed: failed to open source: no such file media_id=" +
                                               broken.to_string() + " path=/m/missing.mp4")
                   .empty());
  EXPECT_FALSE(morvane::testing::captured_logs("thumbnail ready media_id=" + voice.to_string() +
                                               " width=200 height=200 kind=Audio")
                   .empty());
}

TEST(ThumbnailWorkerLoop, RendererFailureIsRetriedAndUndeliveredImagesAreLogged) {
  LoopHarness h;
  h.renderer_error = "compositor error: no GPU adapter available";
  const auto video = fresh_media();
  h.run({{"/m/two_seconds.mp4", video, ThumbnailKind::Video}, {"/m/two_seconds.mp4", video, ThumbnailKind::Video}});
  EXPECT_TRUE(h.posted->images.empty());
  EXPECT_EQ(morvane::testing::captured_logs("thumbnail failed: compositor error: no GPU adapter available media_id=" +
                                            video.to_string())
                .size(),
            2U);

  LoopHarness refused;
  refused.posted->refuse = true;
  const auto voice = fresh_media();
  refused.run({{"/m/voice.wav", voice, ThumbnailKind::AudioOnly}});
  EXPECT_EQ(morvane::testing::captured_logs("failed to deliver thumbnail to UI: event loop closed media_id=" +
                                            voice.to_string())
                .size(),
            1U);
}

TEST(ThumbnailWorkerLoop, BusyGateHoldsJobsUntilTheChannelCloses) {
  LoopHarness h;
  h.gate.playing = true;
  h.run({{"/m/two_seconds.mp4", fresh_media(), ThumbnailKind::Video}});
  EXPECT_TRUE(h.posted->images.empty());
  EXPECT_TRUE(h.calls->probed.empty());
}

std::size_t images(Posted& posted) {
  const std::lock_guard lock(posted.mutex);
  return posted.images.size();
}

TEST(ThumbnailWorkerLoop, AStopEndsTheLoopWhileASenderLivesAndDropsWhatIsQueued) {
  struct Case {
    const char* why;
    bool busy;
  };
  const Case cases[] = {
      {"idle, waiting for a job", false},
      {"jobs held back by a busy gate", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LoopHarness h;
    h.gate.playing = c.busy;
    auto [tx, rx] = channel<ThumbnailJob>();
    ASSERT_TRUE(tx.send({"/m/voice.wav", fresh_media(), ThumbnailKind::AudioOnly}));
    ASSERT_TRUE(tx.send({"/m/voice.wav", fresh_media(), ThumbnailKind::AudioOnly}));
    auto fake = std::make_unique<FakeBackend>(h.calls);
    fake->peaks["/m/voice.wav"] = std::vector<float>(40, 0.25F);
    ThumbnailWorker worker(std::move(fake), std::make_unique<RecordingThumbnailOutlet>(h.posted));
    std::stop_source stop;
    std::thread thread([&, rx = std::move(rx)]() mutable {
      thumbnail_worker_loop(std::move(rx), worker, h.gate, stop.get_token());
    });
    // Idle: both jobs are made first, so the stop finds the loop waiting.
    while (!c.busy && images(*h.posted) < 2) std::this_thread::yield();
    stop.request_stop();
    thread.join();  // a loop deaf to the stop hangs here
    EXPECT_EQ(images(*h.posted), c.busy ? 0U : 2U);
  }
}

timeline::MediaItemRow media_row(models::MediaId id) {
  timeline::MediaItemRow row;
  row.id = std::to_string(id.value);
  row.name = "item";
  return row;
}

TEST(ThumbnailDelivery, StoresAndPatchesEveryRowOfThatItem) {
  auto editor = std::make_shared<EditorState>();
  const auto a = fresh_media();
  const auto b = fresh_media();
  editor->project_view.media = timeline::RowModel<timeline::MediaItemRow>({media_row(a), media_row(b), media_row(a)});
  editor->project_view.audio = timeline::RowModel<timeline::MediaItemRow>({media_row(a)});
  auto poster = std::make_shared<testing::ManualPoster>();
  auto outlet = make_ui_thumbnail_outlet(poster, UiHandle<EditorState>::bind_here(editor));

  ASSERT_TRUE(outlet->post_thumbnail(RgbaImage{1, 1, {1, 2, 3, 4}}, a));
  EXPECT_FALSE(editor->project_view.media[0].thumbnail);
  poster->run_pending();
  const auto cached = editor->thumbnails.cached_thumbnail(a);
  ASSERT_TRUE(cached);
  EXPECT_EQ(editor->project_view.media[0].thumbnail, cached);
  EXPECT_EQ(editor->project_view.media[2].thumbnail, cached);
  EXPECT_FALSE(editor->project_view.media[1].thumbnail);
  EXPECT_EQ(editor->project_view.audio[0].thumbnail, cached);

  evict_thumbnail(*poster, UiHandle<EditorState>::bind_here(editor), a);
  EXPECT_TRUE(editor->thumbnails.cached_thumbnail(a));
  poster->run_pending();
  EXPECT_FALSE(editor->thumbnails.cached_thumbnail(a));

  poster->close();
  evict_thumbnail(*poster, UiHandle<EditorState>::bind_here(editor), b);
  EXPECT_EQ(morvane::testing::captured_logs("failed to evict thumbnail on delete: event loop closed media_id=" +
                                            b.to_string())
                .size(),
            1U);
}

}  // namespace
}  // namespace morvane::desktop::thumbnails
