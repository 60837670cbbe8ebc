// The strip and thumbnail workers on a generated 1080p clip: time to the
// first filmstrip delivery (renderer, probe and scratch project included),
// filmstrip frames per second once open, thumbnails per second, and a
// 256-key query of the UI's filmstrip cache.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "desktop/strips/strip_caches.hpp"
#include "desktop/strips/strip_worker.hpp"
#include "desktop/thumbnails/thumbnail_worker.hpp"
#include "tests/decoder/media_fixtures.hpp"

namespace {

using namespace morvane;
using namespace morvane::desktop;

const std::filesystem::path& clip_1080p() {
  static decoder::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    const auto p = dir.path() / "full_hd.mp4";
    decoder::testing::VideoFixture fixture;
    fixture.width = 1920;
    fixture.height = 1080;
    fixture.frames = 120;
    decoder::testing::write_test_video(p, fixture);
    return p;
  }();
  return path;
}

class CountingOutlet final : public strips::StripOutlet {
 public:
  std::expected<void, EventLoopError> post_filmstrip_frames(std::vector<strips::StripResult> results,
                                                            models::MediaId) override {
    for (const auto& r : results) frames += r.pixels ? 1 : 0;
    return {};
  }
  std::expected<void, EventLoopError> post_waveform_tiles(std::vector<strips::StripResult>, models::MediaId,
                                                          std::int32_t) override {
    return {};
  }
  std::int64_t frames = 0;
};

class CountingThumbnails final : public thumbnails::ThumbnailOutlet {
 public:
  std::expected<void, EventLoopError> post_thumbnail(RgbaImage, models::MediaId) override {
    ++made;
    return {};
  }
  std::int64_t made = 0;
};

bool renderer_available(benchmark::State& state) {
  auto backend = strips::make_media_backend();
  if (auto made = backend->ensure_renderer(); !made) {
    state.SkipWithError(made.error().c_str());
    return false;
  }
  return true;
}

void BM_FirstFilmstripDelivery(benchmark::State& state) {
  if (!renderer_available(state)) return;
  const auto& path = clip_1080p();
  for (auto _ : state) {
    auto outlet = std::make_unique<CountingOutlet>();
    CountingOutlet* counted = outlet.get();
    strips::StripWorker worker(strips::make_media_backend(), std::move(outlet));
    const models::MediaId media{1};
    worker.triage({strips::StripWorkerMessage::RegisterMedia{media, path}});
    worker.triage({strips::FilmstripRequest{media, {0}}});
    worker.serve_next();
    if (counted->frames != 1) state.SkipWithError("no frame delivered");
  }
}
BENCHMARK(BM_FirstFilmstripDelivery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FilmstripFrames(benchmark::State& state) {
  if (!renderer_available(state)) return;
  auto outlet = std::make_unique<CountingOutlet>();
  CountingOutlet* counted = outlet.get();
  strips::StripWorker worker(strips::make_media_backend(), std::move(outlet));
  const models::MediaId media{1};
  worker.triage({strips::StripWorkerMessage::RegisterMedia{media, clip_1080p()}});
  std::vector<std::int64_t> times;
  for (std::int64_t i = 0; i < 16; ++i) times.push_back(i * 250'000);
  for (auto _ : state) {
    worker.triage({strips::FilmstripRequest{media, times}});
    worker.serve_next();
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(counted->frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilmstripFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Thumbnails(benchmark::State& state) {
  if (!renderer_available(state)) return;
  auto outlet = std::make_unique<CountingThumbnails>();
  CountingThumbnails* counted = outlet.get();
  thumbnails::ThumbnailWorker worker(strips::make_media_backend(), std::move(outlet));
  const thumbnails::ThumbnailJob job{clip_1080p(), models::MediaId{1}, thumbnails::ThumbnailKind::Video};
  for (auto _ : state) worker.make(job);
  state.counters["thumbnails_per_second"] =
      benchmark::Counter(static_cast<double>(counted->made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilmstripCacheQuery256(benchmark::State& state) {
  strips::StripCaches caches;
  const models::MediaId media{1};
  std::vector<strips::StripResult> results;
  for (std::int64_t i = 0; i < 256; ++i)
    results.push_back({i * 1'000'000, std::vector<std::uint8_t>(256 * 128 * 4), 256, 128});
  caches.store_filmstrip_frames(results, media);
  auto [tx, rx] = channel<strips::StripWorkerMessage>();
  strips::StripQuery query;
  query.media = media;
  query.step_us = 1'000'000;
  query.first = 0;
  query.last = 255;
  query.px_per_second = 40.0;
  for (auto _ : state) benchmark::DoNotOptimize(strips::query_filmstrip_strip(caches, query, tx));
}
BENCHMARK(BM_FilmstripCacheQuery256);

}  // namespace
