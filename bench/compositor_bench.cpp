// Frame compositing on the GPU context the machine offers (llvmpipe in CI),
// and the CPU-side LUT work that runs once per frame or file.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "compositor/compositor.hpp"
#include "compositor/lut.hpp"

namespace {

using namespace morvane;
using namespace morvane::compositor;

struct Gpu {
  std::optional<GpuContext> context;
  std::optional<Compositor> compositor;
  std::string error;
};

Gpu& gpu() {
  static Gpu shared = [] {
    Gpu g;
    auto context = GpuContext::create();
    if (!context) return g.error = context.error().message(), std::move(g);
    g.context = std::move(*context);
    auto compositor = Compositor::create(*g.context);
    if (!compositor) return g.error = compositor.error().message(), std::move(g);
    g.compositor = std::move(*compositor);
    return g;
  }();
  return shared;
}

RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbaImage image = rgba_image_zeroed(w, h).value();
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = static_cast<std::uint8_t>(i / 4 % w);
    image.pixels[i + 1] = static_cast<std::uint8_t>(i / 4 / w);
    image.pixels[i + 3] = 200;
  }
  return image;
}

void render_frame(benchmark::State& state, const std::vector<EffectStep>& effects) {
  Gpu& g = gpu();
  if (!g.compositor) return state.SkipWithError(g.error.c_str());
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = width * 9 / 16;
  const RgbaImage image = gradient(width, height);
  Layer layer;
  layer.source = RgbaSource{&image};
  layer.placement.center = {width / 2.0F, height / 2.0F};
  layer.placement.size = {static_cast<float>(width), static_cast<float>(height)};
  layer.effects = effects;
  const std::vector<DrawStep> steps{layer};
  CollectFrameSink sink;
  for (auto _ : state) {
    auto done = g.compositor->render(CanvasSpec{width, height, {0, 0, 0, 255}}, steps, sink);
    if (!done) return state.SkipWithError(done.error().message().c_str());
    benchmark::DoNotOptimize(sink.image().pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RenderBitmapLayer(benchmark::State& state) { render_frame(state, {}); }
BENCHMARK(BM_RenderBitmapLayer)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond);

void BM_RenderBlurredLayer(benchmark::State& state) { render_frame(state, {{EffectPass::GaussianBlur, {8}}}); }
BENCHMARK(BM_RenderBlurredLayer)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond);

std::string cube_text(int size) {
  std::string text = fmt::format("LUT_3D_SIZE {}\n", size);
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r)
        text += fmt::format("{} {} {}\n", r / float(size - 1), g / float(size - 1), b / float(size - 1));
  return text;
}

void BM_ParseCubeLut(benchmark::State& state) {
  const std::string text = cube_text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_cube_lut(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCubeLut)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond);

// Runs for every LUT of every frame, to tell a rewritten file from the cached one.
void BM_LutFingerprint(benchmark::State& state) {
  const LutTable table = *parse_cube_lut(cube_text(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(lut_fingerprint(table));
}
BENCHMARK(BM_LutFingerprint)->Arg(33)->Arg(65)->Unit(benchmark::kMicrosecond);

}  // namespace
