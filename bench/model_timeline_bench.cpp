// Timeline side of the model: the per-frame retiming query, the deep copy the
// preview worker makes to publish a project, and bulk clip insertion.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "models/project.hpp"
#include "models/retiming.hpp"

namespace {

using namespace morvane::models;

constexpr Rational fps{30, 1};

TimeRange ticks(std::int64_t start, std::int64_t duration) {
  return TimeRange{RationalTime{start, fps}, RationalTime{duration, fps}};
}

Clip media_clip(std::uint64_t id, std::int64_t start, std::int64_t duration) {
  return Clip::make(ClipId{id}, ClipSource::Media{MediaId{1}, ticks(0, duration)}, ticks(start, duration));
}

void BM_SourceTimeAtFiveKeyRamp(benchmark::State& state) {
  Clip clip = media_clip(1, 0, 3000);
  clip.speed_curve = *speed_curve_preset("stutter");  // five keyframes
  std::int64_t at = 0;
  for (auto _ : state) {
    auto shown = clip.source_time_at(RationalTime{at, fps});
    benchmark::DoNotOptimize(shown);
    at = at == 2999 ? 0 : at + 1;
  }
}
BENCHMARK(BM_SourceTimeAtFiveKeyRamp);

Project project_with_clips(int count) {
  Project p = Project::make("bench", fps.num, fps.den);
  for (std::uint64_t lane = 1; lane <= 5; ++lane)
    (void)p.timeline.add_track(Track::make(TrackId{lane}, TrackKind::Video, "V"));
  for (int i = 0; i < count; ++i) {
    Clip clip = media_clip(static_cast<std::uint64_t>(i) + 1, (i / 5) * 30, 30);
    clip.volume = Param<float>::keyframed({{0, 0.5f, {}}, {29, 1.0f, {}}});
    (void)p.timeline.insert_clip(TrackId{static_cast<std::uint64_t>(i % 5) + 1}, std::move(clip));
  }
  return p;
}

void BM_ProjectClone5000Clips(benchmark::State& state) {
  const Project p = project_with_clips(5000);
  for (auto _ : state) {
    Project copy = p.clone();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ProjectClone5000Clips)->Unit(benchmark::kMillisecond);

void BM_Insert10000ClipsOneLane(benchmark::State& state) {
  for (auto _ : state) {
    Timeline t = Timeline::make(fps);
    (void)t.add_track(Track::make(TrackId{1}, TrackKind::Video, "V"));
    for (std::uint64_t i = 0; i < 10000; ++i)
      benchmark::DoNotOptimize(t.insert_clip(TrackId{1}, media_clip(i + 1, static_cast<std::int64_t>(i) * 10, 10)));
  }
}
BENCHMARK(BM_Insert10000ClipsOneLane)->Unit(benchmark::kMillisecond);

}  // namespace
