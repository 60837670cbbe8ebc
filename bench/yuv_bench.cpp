// RGBA to NV12 on one 1080p frame: the per-frame CPU cost of exporting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "encoder/yuv.hpp"

namespace {

void BM_RgbaToNv12_1080p(benchmark::State& state) {
  constexpr std::uint32_t width = 1920, height = 1080;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + 7);
  for (auto _ : state) {
    auto nv12 = morvane::encoder::rgba_to_nv12(pixels, width, height, width * 4, true);
    benchmark::DoNotOptimize(nv12.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_RgbaToNv12_1080p);

}  // namespace
