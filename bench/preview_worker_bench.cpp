// The preview worker's hot paths: draining a long queue of frame requests
// (one render), a frame-cache hit, and a projection of a large project next
// to the two project copies it makes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "bench/blank_render.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "desktop/preview_worker/render.hpp"
#include "desktop/preview_worker/worker_loop.hpp"
#include "engine/engine.hpp"

namespace morvane::desktop::preview_worker {
namespace {

// Accepts every closure and drops it unrun.
class DroppingPoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure) override { return {}; }
  bool on_ui_thread() const override { return false; }
};

void BM_DrainTenThousandFrameRequests(benchmark::State& state) {
  std::atomic<int> renders{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto [tx, rx] = channel<PreviewCommand>();
    for (std::int64_t tick = 0; tick < 10'000; ++tick) (void)tx.send(PreviewCommand::RequestFrame{tick});
    { auto closed = std::move(tx); }
    auto [ready_tx, ready_rx] = bounded_channel<ReadyMessage>(1);
    PublicationContext ctx;
    ctx.poster = std::make_shared<DroppingPoster>();
    WorkerStart start{std::move(rx), std::move(ready_tx), std::move(ctx), {}, bench::blank_render(&renders)};
    renders = 0;
    state.ResumeTiming();
    run_preview_worker(std::move(start));
    if (renders != 1) state.SkipWithError("the drain did not render exactly once");
  }
}
BENCHMARK(BM_DrainTenThousandFrameRequests)->Unit(benchmark::kMillisecond);

void BM_FrameCacheHit(benchmark::State& state) {
  std::atomic<int> renders{0};
  auto engine = engine::Engine::create_untitled(100, bench::blank_render(&renders)).value();
  FrameFitState fit;
  set_viewport_size(fit, 1920, 1080);
  FrameCache cache;
  const models::RationalTime at{12, engine.project.timeline.frame_rate};
  SharedFrame first = render_fitted_frame(engine, at, fit, cache, false);
  for (auto _ : state) {
    SharedFrame hit = render_fitted_frame(engine, at, fit, cache, false);
    if (hit != first) state.SkipWithError("missed the cache");
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_FrameCacheHit);

engine::Engine thousand_clip_engine(std::atomic<int>* renders) {
  auto engine = engine::Engine::create(100, engine::new_project("bench", 30, 1), bench::blank_render(renders)).value();
  models::MediaSource media;
  media.id = *models::MediaId::next();
  media.path = "/nonexistent/bench-media.mov";
  media.width = 1920;
  media.height = 1080;
  media.frame_rate = {30, 1};
  media.duration = {100'000, {30, 1}};
  const models::MediaId id = engine.project.insert_media(std::move(media)).value();
  for (int t = 0; t < 10; ++t) {
    auto out = engine.apply(engine::Action::AddTrack{models::TrackKind::Video, "V", std::nullopt, false}).value();
    const auto track = std::get<engine::EditChange::CreatedTrack>(out.edit()->value).track;
    for (int c = 0; c < 100; ++c) {
      const models::TimeRange source{{c * 10, {30, 1}}, {10, {30, 1}}};
      (void)engine.apply(engine::Action::AddClip{track, id, source, {c * 10, {30, 1}}});
    }
  }
  return engine;
}

void BM_PublishProjectionThousandClips(benchmark::State& state) {
  std::atomic<int> renders{0};
  auto engine = thousand_clip_engine(&renders);
  PublicationContext ctx;
  ctx.poster = std::make_shared<DroppingPoster>();
  for (auto _ : state) publish_projection(engine, ctx);
}
BENCHMARK(BM_PublishProjectionThousandClips)->Unit(benchmark::kMicrosecond);

void BM_TwoClonesThousandClips(benchmark::State& state) {
  std::atomic<int> renders{0};
  auto engine = thousand_clip_engine(&renders);
  for (auto _ : state) {
    models::Project a = engine.project.clone();
    models::Project b = engine.project.clone();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_TwoClonesThousandClips)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvane::desktop::preview_worker
