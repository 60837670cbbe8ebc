// The frame path: resolving a busy timeline (runs for every preview and
// exported frame) and rendering it on the GPU the machine offers (llvmpipe in CI).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "models/project.hpp"
#include "models/timeline.hpp"
#include "models/track.hpp"
#include "render/api.hpp"
#include "render/resolve.hpp"

namespace {

using namespace morvane;

constexpr models::Rational kRate{30, 1};

// Eight lanes of keyframed solids and shapes with looks and effects, plus a
// text lane and a crossfade on the first lane.
models::Project busy_project() {
  models::Project project = models::Project::make("bench", kRate.num, kRate.den);
  project.timeline.canvas.aspect = models::CanvasAspect::Wide16x9;
  std::uint64_t next_clip = 1;
  for (std::uint64_t lane = 1; lane <= 9; ++lane) {
    const models::TrackId id{lane};
    const auto kind = lane == 9 ? models::TrackKind::Text : models::TrackKind::Sticker;
    models::Track track = models::Track::make(id, kind, "lane");
    for (std::int64_t start = 0; start < 600; start += 60) {
      const models::ClipId clip_id{next_clip++};
      models::Generator generator = models::Generator::SolidColor{{200, 100, 50, 255}};
      if (lane == 9) generator = models::Generator::Text{"Benchmark title", {}};
      if (lane % 2 == 0) {
        models::Generator::Shape ellipse;
        ellipse.shape = models::Shape::Ellipse{};
        generator = ellipse;
      }
      models::Clip clip = models::Clip::make(clip_id, models::ClipSource::Generated{generator},
                                             {{start, kRate}, {60, kRate}});
      clip.transform.scale = models::Param<float>::keyframed({{0, 0.2f, {}}, {59, 0.4f, {}}});
      clip.filter = models::Filter{"warm", 0.8f};
      clip.effects.push_back(models::EffectInstance{"vignette", {}});
      clip.animation_in = models::AnimationRef{"zoom_in"};
      track.clips.emplace(clip_id, std::move(clip));
      project.timeline.clip_index.emplace(clip_id, id);
    }
    if (lane == 1) track.transitions.push_back(models::Transition{models::ClipId{1}, models::ClipId{2}, "crossfade", 10});
    project.timeline.tracks.emplace(id, std::move(track));
    project.timeline.order.push_back(id);
  }
  return project;
}

void BM_ResolveFrame(benchmark::State& state) {
  const models::Project project = busy_project();
  std::int64_t tick = 0;
  for (auto _ : state) {
    auto scene = render::resolve_frame(project, {tick++ % 600, kRate});
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_ResolveFrame);

void BM_RenderPreviewFrame(benchmark::State& state) {
  auto context = render::RenderContext::create();
  if (!context) {
    state.SkipWithError(context.error().message().c_str());
    return;
  }
  const models::Project project = busy_project();
  std::int64_t tick = 0;
  for (auto _ : state) {
    auto image = render::render_preview_frame(**context, project, {tick++ % 600, kRate}, 640, 360, {});
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_RenderPreviewFrame)->Unit(benchmark::kMillisecond);

}  // namespace
