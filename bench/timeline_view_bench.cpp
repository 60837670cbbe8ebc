// Timeline view logic on the UI thread: one whole projection rebuilt from a
// large project (50 lanes of 200 clips with keyframes and effects, 500 media
// items), next to a plain deep copy of the same project as the floor.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "desktop/timeline/projection.hpp"
#include "models/project.hpp"

namespace {

std::atomic<std::int64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace morvane;
using namespace morvane::desktop::timeline;
using models::Keyframe;
using models::Param;

constexpr models::Rational fps{30, 1};

models::Project large_project() {
  models::Project project = models::Project::make("Bench", fps.num, fps.den);
  std::vector<models::MediaId> media;
  for (int i = 0; i < 500; ++i) {
    models::MediaSource source;
    source.id = *models::MediaId::next();
    source.path = "media/clip_" + std::to_string(i) + ".mp4";
    source.width = 1920;
    source.height = 1080;
    source.frame_rate = {24, 1};
    source.duration = {24 * 600, {24, 1}};
    source.has_audio = true;
    project.media_pool.emplace(source.id, source);
    media.push_back(source.id);
  }
  for (int t = 0; t < 50; ++t) {
    const models::TrackId id = *models::TrackId::next();
    models::Track track = models::Track::make(id, models::TrackKind::Video, "Lane " + std::to_string(t));
    for (int c = 0; c < 200; ++c) {
      const models::ClipId clip_id = *models::ClipId::next();
      models::Clip clip = models::Clip::make(
          clip_id, models::ClipSource::Media{media[(t * 200 + c) % media.size()], {{48, {24, 1}}, {72, {24, 1}}}},
          {{c * 100, fps}, {90, fps}});
      clip.transform.scale = Param<float>::keyframed({Keyframe<float>{0, 1.0f, {}}, Keyframe<float>{60, 1.5f, {}}});
      clip.volume = Param<float>::keyframed({Keyframe<float>{0, 0.2f, {}}, Keyframe<float>{80, 1.0f, {}}});
      clip.effects = {models::EffectInstance{"glitch", {}}, models::EffectInstance{"vignette", {}}};
      clip.beats = {50, 60, 70};
      track.clips.emplace(clip_id, std::move(clip));
      project.timeline.clip_index.emplace(clip_id, id);
    }
    project.timeline.tracks.emplace(id, std::move(track));
    project.timeline.order.push_back(id);
  }
  return project;
}

void BM_ApplyProjectProjection(benchmark::State& state) {
  const models::Project project = large_project();
  const ThumbnailCache thumbnails;
  std::int64_t before = allocations.load();
  for (auto _ : state) {
    ProjectView view = apply_project_projection(project, {}, {}, thumbnails);
    benchmark::DoNotOptimize(view);
  }
  state.counters["allocs/publication"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplyProjectProjection)->Unit(benchmark::kMillisecond);

void BM_ProjectDeepCopyFloor(benchmark::State& state) {
  const models::Project project = large_project();
  std::int64_t before = allocations.load();
  for (auto _ : state) {
    models::Project copy = project.clone();
    benchmark::DoNotOptimize(copy);
  }
  state.counters["allocs/copy"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProjectDeepCopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
