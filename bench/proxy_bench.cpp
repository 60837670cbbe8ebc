// Proxy generation of a generated 3840 × 2160, 60-frame clip, beside the
// ffmpeg command line making the same proxy (960 pixels wide, a keyframe
// every 15 frames, no sound, x264 at its default preset "medium" on both
// sides). Each iteration times both and reports `ratio` = ours / ffmpeg's
// wall time; the target is at most 1.5.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "desktop/proxy/proxy_worker.hpp"
#include "render/context.hpp"
#include "tests/decoder/media_fixtures.hpp"

namespace {

using namespace morvane;

struct Source {
  decoder::testing::TempDir dir;
  std::filesystem::path path;
  Source() : path(dir.path() / "uhd.mp4") {
    decoder::testing::VideoFixture fixture;
    fixture.width = 3840;
    fixture.height = 2160;
    fixture.frames = 60;
    decoder::testing::write_test_video(path, fixture);
  }
};

const Source& source() {
  static Source s;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ProxyVersusFfmpeg(benchmark::State& state) {
  if (!render::RenderContext::create()) {
    state.SkipWithError("no GPU render context");
    return;
  }
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    state.SkipWithError("the ffmpeg command line is not installed");
    return;
  }
  const Source& src = source();
  const auto ours = src.dir.path() / "ours.mp4";
  const auto theirs = src.dir.path() / "theirs.mp4";
  const std::string command = "ffmpeg -loglevel error -y -i '" + src.path.string() +
                              "' -vf scale=960:-2 -g 15 -an -c:v libx264 -preset medium '" + theirs.string() + "'";
  double ours_s = 0;
  double theirs_s = 0;
  for (auto _ : state) {
    std::filesystem::remove(ours);
    auto start = std::chrono::steady_clock::now();
    auto frames = desktop::proxy::make_proxy(src.path, ours, nullptr);
    ours_s += seconds_since(start);
    if (!frames) {
      state.SkipWithError(frames.error().c_str());
      return;
    }
    start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    theirs_s += seconds_since(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours_s / n;
  state.counters["ffmpeg_s"] = theirs_s / n;
  state.counters["ratio"] = ours_s / theirs_s;
}
BENCHMARK(BM_ProxyVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
