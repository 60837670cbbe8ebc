// The assistant's vision renderer on generated media: one asset frame at
// 768 x 768 with PNG encoding (compare with `ffmpeg -ss T -i f -frames:v 1
// -vf scale=768:-2 out.png` on the printed file), a twelve-tile contact
// sheet at 1024 wide, and an eight-frame strip across a ten-minute 1080p
// file (one picture per second, so the fixture stays quick to write).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "desktop/agent_senses/sense_tools.hpp"
#include "desktop/agent_senses/vision_renderer.hpp"
#include "tests/decoder/media_fixtures.hpp"

namespace {

using namespace morvane;
using namespace morvane::desktop;

decoder::testing::TempDir& bench_dir() {
  static decoder::testing::TempDir dir;
  return dir;
}

std::filesystem::path write_clip(const char* name, int frames, models::Rational fps, int keyframes) {
  const auto p = bench_dir().path() / name;
  decoder::testing::VideoFixture fixture;
  fixture.width = 1920;
  fixture.height = 1080;
  fixture.frames = frames;
  fixture.fps = fps;
  fixture.keyframe_interval = keyframes;
  decoder::testing::write_test_video(p, fixture);
  return p;
}

const std::filesystem::path& short_clip() {
  static const auto path = write_clip("short_1080p.mp4", 120, {30, 1}, 30);
  return path;
}

const std::filesystem::path& long_clip() {
  static const auto path = write_clip("ten_minutes_1080p.mp4", 600, {1, 1}, 10);
  return path;
}

bool renderer_ready(VisionRenderer& renderer, benchmark::State& state) {
  if (auto made = ensure_vision_renderer(renderer); !made) {
    state.SkipWithError(made.error().c_str());
    return false;
  }
  return true;
}

void BM_AssetFramePng768(benchmark::State& state) {
  VisionRenderer renderer;
  if (!renderer_ready(renderer, state)) return;
  std::fprintf(stderr, "asset frame file: %s at 2.5s\n", short_clip().c_str());
  for (auto _ : state) {
    auto image = render_vision_image(renderer, short_clip(), 2.5, 768, 768);
    if (!image) state.SkipWithError(image.error().c_str());
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_AssetFramePng768)->Unit(benchmark::kMillisecond);

void BM_PoolSheetTwelveTiles(benchmark::State& state) {
  VisionRenderer renderer;
  if (!renderer_ready(renderer, state)) return;
  std::vector<SheetItem> items;
  for (std::uint64_t i = 0; i < 12; ++i) items.push_back({{i + 1}, short_clip(), 1920, 1080, {120, {30, 1}}, false});
  for (auto _ : state) {
    auto sheet = render_media_pool_sheet(renderer, items, 1, 1, 1024);
    if (!sheet) state.SkipWithError(sheet.error().c_str());
    benchmark::DoNotOptimize(sheet);
  }
}
BENCHMARK(BM_PoolSheetTwelveTiles)->Unit(benchmark::kMillisecond);

void BM_EightFrameStripTenMinutes(benchmark::State& state) {
  VisionRenderer renderer;
  if (!renderer_ready(renderer, state)) return;
  auto project = models::Project::make("bench", 30, 1);
  models::MediaSource media{*models::MediaId::next(), long_clip(), 1920, 1080, {1, 1}, {600, {1, 1}}, false, false};
  const auto id = media.id.value;
  (void)project.insert_media(std::move(media));
  const json::Value arguments{{"media_id", id}, {"start_seconds", 0}, {"end_seconds", 599}, {"count", 8}};
  for (auto _ : state) {
    auto strip = dispatch_senses_tool(renderer, project, 0.0, "media_asset_strip", arguments);
    if (!strip) state.SkipWithError(strip.error().c_str());
    benchmark::DoNotOptimize(strip);
  }
}
BENCHMARK(BM_EightFrameStripTenMinutes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
