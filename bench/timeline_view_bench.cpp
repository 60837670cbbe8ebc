// Timeline view logic on the UI thread: one whole projection rebuilt from a
// large project (50 lanes of 200 clips with keyframes and effects, 500 media
// items), next to a plain deep copy of the same project as the floor; and the
// per-call queries over the rows of that projection, with their p50 and p99
// latencies as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "desktop/timeline/canvas.hpp"
#include "desktop/timeline/drag.hpp"
#include "desktop/timeline/keyframes.hpp"
#include "desktop/timeline/projection.hpp"
#include "desktop/timeline/ruler.hpp"
#include "desktop/timeline/selection.hpp"
#include "desktop/timeline/snap.hpp"
#include "models/project.hpp"

namespace {

std::atomic<std::int64_t> allocations{0};

}  // namespace

// Counts allocations. The replacements pair malloc with free; kept out of
// line so that GCC does not see an inlined free of a `new` pointer. Sanitizer
// builds keep their own allocator (and count nothing).
#if !defined(__SANITIZE_ADDRESS__)
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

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
  for (int m = 0; m < 100; ++m)
    project.timeline.markers.push_back(
        {*models::MarkerId::next(), {m * 200 + 17, fps}, "Marker " + std::to_string(m), models::MarkerColor::Teal});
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

// The rows of the large project as the UI holds them.
const ProjectView& large_view() {
  static const ProjectView view = [] {
    const models::Project project = large_project();
    const ThumbnailCache thumbnails;
    return apply_project_projection(project, {}, {}, thumbnails);
  }();
  return view;
}

// Times each call and reports the p50 and p99 latencies in microseconds.
template <class Call>
void timed_calls(benchmark::State& state, Call&& call) {
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// The middle clip of the last lane: the worst case for a linear search.
const ClipRow& far_clip() {
  const SequenceData& sequence = large_view().sequence;
  const TrackRow& track = sequence.tracks[sequence.tracks.size() - 1];
  return track.clips[track.clips.size() / 2];
}

const Viewport bench_viewport{1280, 720, 1, 0, 0};

void BM_ClipAtCanvasPoint(benchmark::State& state) {
  const SequenceData& sequence = large_view().sequence;
  const std::int32_t frame = far_clip().start + 10;
  timed_calls(state, [&] {
    auto hit = clip_at_canvas_point(sequence, frame, 20, 20, bench_viewport);
    benchmark::DoNotOptimize(hit);
  });
}
BENCHMARK(BM_ClipAtCanvasPoint);

void BM_MoveGesture(benchmark::State& state) {
  const SequenceData& sequence = large_view().sequence;
  const ClipRow& clip = far_clip();
  timed_calls(state, [&] {
    auto moved = move_gesture(sequence, clip.id, clip.start + 10, 100, 100, 140, 90, bench_viewport, 6);
    benchmark::DoNotOptimize(moved);
  });
}
BENCHMARK(BM_MoveGesture);

void BM_KeyframeNeighbours(benchmark::State& state) {
  const ClipRow& clip = far_clip();
  timed_calls(state, [&] {
    auto found = keyframe_neighbours(clip, clip.start + 30);
    benchmark::DoNotOptimize(found);
  });
}
BENCHMARK(BM_KeyframeNeighbours);

void BM_RulerTicksAtTheCap(benchmark::State& state) {
  timed_calls(state, [&] {
    auto ticks = ruler_ticks(0, 1e9f, 1, 30, 1);
    benchmark::DoNotOptimize(ticks);
  });
}
BENCHMARK(BM_RulerTicksAtTheCap);

const TrackRow& far_track() {
  const SequenceData& sequence = large_view().sequence;
  return sequence.tracks[sequence.tracks.size() - 1];
}

void BM_SnapClipSpan(benchmark::State& state) {
  const SequenceData& sequence = large_view().sequence;
  const ClipRow& clip = far_clip();
  timed_calls(state, [&] {
    auto snap = snap_clip_span(sequence, far_track().id, clip.id, clip.start + 7, clip.length, 6, 12345);
    benchmark::DoNotOptimize(snap);
  });
}
BENCHMARK(BM_SnapClipSpan);

void BM_ResolveClipMoveTarget(benchmark::State& state) {
  const SequenceData& sequence = large_view().sequence;
  const ClipRow& clip = far_clip();
  timed_calls(state, [&] {
    auto target = resolve_clip_move_target(sequence, far_track().id, clip.id, 7, 3, 12345, 6, false);
    benchmark::DoNotOptimize(target);
  });
}
BENCHMARK(BM_ResolveClipMoveTarget);

void BM_MarqueeSelection(benchmark::State& state) {
  const SequenceData& sequence = large_view().sequence;
  timed_calls(state, [&] {
    auto selection = marquee_selection(sequence, 2000, 6000, 10.0f, 30.0f, true);
    benchmark::DoNotOptimize(selection);
  });
}
BENCHMARK(BM_MarqueeSelection);

void BM_DragRowsModel(benchmark::State& state) {
  const SequenceData& sequence = large_view().sequence;
  const TrackRow& track = far_track();
  std::vector<std::string> ids;
  for (std::size_t i = 90; i < 110; ++i) ids.push_back(track.clips[i].id);
  const SelectionModel selection(ids);
  const ClipRow& grabbed = track.clips[100];
  timed_calls(state, [&] {
    auto plan = drag_rows_model(sequence, selection, track.id, grabbed.id, 3, 0, 12345, 6);
    benchmark::DoNotOptimize(plan);
  });
}
BENCHMARK(BM_DragRowsModel);

}  // namespace
