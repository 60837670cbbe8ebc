// Costs of drawing text and path shapes per frame: a repeated text or shape
// should cost one cache lookup and a copy; a new one pays layout and raster.
#include <string>

#include <benchmark/benchmark.h>

#include "shapes/path.hpp"
#include "text/text_renderer.hpp"

namespace {

using namespace morvane;

text::TextLayerStyle title_style() {
  return text::TextLayerStyle::make(64.0f, {255, 255, 255, 255});
}

void BM_TextImageCached(benchmark::State& state) {
  text::TextRenderer renderer;
  const auto style = title_style();
  for (auto _ : state) {
    auto image = text::render_text_image(renderer, "Morning on the lake", style);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_TextImageCached);

void BM_TextImageNewText(benchmark::State& state) {
  text::TextRenderer renderer;
  const auto style = title_style();
  std::size_t n = 0;
  for (auto _ : state) {
    auto image = text::render_text_image(renderer, "Frame " + std::to_string(n++), style);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_TextImageNewText);

void BM_TextImageWrappedParagraph(benchmark::State& state) {
  text::TextRenderer renderer;
  auto style = title_style();
  style.size = 32.0f;
  style.wrap_width = 600.0f;
  style.align = text::TextAlign::Center;
  std::size_t n = 0;
  for (auto _ : state) {
    auto image = text::render_text_image(
        renderer, "The quick brown fox jumps over the lazy dog, again and again, take " + std::to_string(n++),
        style);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_TextImageWrappedParagraph);

models::ShapePath blob() {
  models::ShapePath path;
  path.closed = true;
  path.points = {{{0, 0}, {-40, 40}, {40, -40}}, {{300, 0}, {260, -40}, {340, 40}},
                 {{300, 200}, {340, 160}, {260, 240}}, {{0, 200}, {40, 240}, {-40, 160}}};
  return path;
}

void BM_PathCached(benchmark::State& state) {
  shapes::PathRasterCache cache;
  const auto path = blob();
  const shapes::PathShapeStyle style{models::Rgba{200, 40, 40, 255}, shapes::PathStroke{{0, 0, 0, 255}, 6.0f}};
  for (auto _ : state) {
    auto image = shapes::rasterize_path_shape(cache, path, style, 1.0f);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_PathCached);

void BM_PathNewScale(benchmark::State& state) {
  shapes::PathRasterCache cache;
  const auto path = blob();
  const shapes::PathShapeStyle style{models::Rgba{200, 40, 40, 255}, shapes::PathStroke{{0, 0, 0, 255}, 6.0f}};
  float scale = 1.0f;
  for (auto _ : state) {
    scale = scale > 2.0f ? 1.0f : scale + 0.001f;
    auto image = shapes::rasterize_path_shape(cache, path, style, scale);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_PathNewScale);

}  // namespace
