// The export job against export_to_file called directly on the same project:
// the job's own thread, project copy and throttled statuses should cost at
// most a few percent. Both sides create their render context per export.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop/preview_worker/export.hpp"
#include "render/context.hpp"
#include "render/engine_services.hpp"
#include "render/export.hpp"
#include "tests/render/audio_fixtures.hpp"

namespace morvane::desktop::preview_worker {
namespace {

// Runs closures at once on the posting thread (the records stay untouched:
// their handles belong to no thread here).
class InlinePoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    closure();
    return {};
  }
  bool on_ui_thread() const override { return false; }
};

models::Project bench_project() {
  render::testing::MixProject p({30, 1});
  p.project.timeline.canvas.aspect = models::CanvasAspect::Wide16x9;
  const auto lane = p.add_track(models::TrackKind::Sticker);
  (void)p.project.timeline.insert_clip(
      lane, models::Clip::make(models::ClipId{100},
                               models::ClipSource::Generated{
                                   models::Generator{models::Generator::SolidColor{{200, 40, 40, 255}}}},
                               {{0, {30, 1}}, {90, {30, 1}}}));
  return std::move(p.project);
}

const std::filesystem::path& destination() {
  static const auto path = std::filesystem::temp_directory_path() / "morvane-export-job-bench.mp4";
  return path;
}

void BM_ExportToFileDirect(benchmark::State& state) {
  const models::Project project = bench_project();
  const auto settings = export_job_settings(project, 720, std::nullopt);
  for (auto _ : state) {
    auto context = render::RenderContext::create();
    if (!context) {
      state.SkipWithError(context.error().message().c_str());
      return;
    }
    auto frames = render::export_to_file(**context, project, destination(), settings, {});
    if (!frames) state.SkipWithError(frames.error().message().c_str());
  }
  std::filesystem::remove(destination());
}
BENCHMARK(BM_ExportToFileDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportJob(benchmark::State& state) {
  auto engine = engine::Engine::create(100, bench_project(), render::gpu_render_context_factory());
  if (!engine) {
    state.SkipWithError("no engine");
    return;
  }
  PublicationContext ctx;
  ctx.poster = std::make_shared<InlinePoster>();
  ExportJobSlot slot;
  for (auto _ : state) {
    start_export(*engine, ctx, slot, {destination(), 720, std::nullopt});
    while (slot.flags.running->load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::filesystem::remove(destination());
}
BENCHMARK(BM_ExportJob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane::desktop::preview_worker
