// Edit engine: one move applied and undone on a large project, and a ripple
// delete (with its undo) on a long track.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/blank_render.hpp"
#include "engine/engine.hpp"

namespace {

using namespace morvane;
using namespace morvane::engine;
using models::RationalTime;
using models::TimeRange;

constexpr models::Rational fps{30, 1};

struct Scene {
  Engine engine;
  std::vector<models::TrackId> tracks;
  std::vector<models::ClipId> clips;
};

// `clip_count` clips of 10 ticks with 5-tick gaps, spread over `track_count`
// video tracks.
Scene build(std::size_t track_count, std::size_t clip_count) {
  auto engine = Engine::create(100, new_project("bench", 30, 1), morvane::bench::blank_render()).value();
  models::MediaSource media;
  media.id = *models::MediaId::next();
  media.frame_rate = fps;
  media.duration = RationalTime{100'000'000, fps};
  media.width = 1920;
  const models::MediaId id = engine.project.insert_media(media).value();
  Scene scene{std::move(engine), {}, {}};
  for (std::size_t t = 0; t < track_count; ++t) {
    auto out = scene.engine.apply(Action::AddTrack{models::TrackKind::Video, "lane", std::nullopt, false}).value();
    scene.tracks.push_back(std::get<EditChange::CreatedTrack>(out.edit()->value).track);
  }
  for (std::size_t i = 0; i < clip_count; ++i) {
    const auto track = scene.tracks[i % track_count];
    const auto start = static_cast<std::int64_t>(i / track_count) * 15;
    auto out = scene.engine.apply(Action::AddClip{track, id, TimeRange{{0, fps}, {10, fps}}, RationalTime{start, fps}});
    scene.clips.push_back(std::get<EditChange::Created>(out.value().edit()->value).clip);
  }
  return scene;
}

void BM_MoveAndUndoOn5000Clips(benchmark::State& state) {
  Scene scene = build(10, 5000);
  const models::ClipId clip = scene.clips[2500];
  const models::TrackId track = scene.tracks[2500 % 10];
  for (auto _ : state) {
    auto out = scene.engine.apply(Action::MoveClip{clip, track, RationalTime{1'000'000, fps}});
    benchmark::DoNotOptimize(out);
    history_undo(scene.engine);
  }
}
BENCHMARK(BM_MoveAndUndoOn5000Clips);

void BM_RippleDeleteAndUndoOn1000ClipTrack(benchmark::State& state) {
  Scene scene = build(1, 1000);
  const models::ClipId clip = scene.clips[10];
  for (auto _ : state) {
    auto out = scene.engine.apply(Action::RippleDelete{clip});
    benchmark::DoNotOptimize(out);
    history_undo(scene.engine);
  }
}
BENCHMARK(BM_RippleDeleteAndUndoOn1000ClipTrack);

}  // namespace
