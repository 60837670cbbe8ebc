#include "desktop/preview_worker/export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "compositor/gpu.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/render/audio_fixtures.hpp"
#include "tests/support/gpu_required.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thread_census.hpp"

namespace morvane::desktop::preview_worker {
namespace {

using testing::captured_logs;
using testing::TestUi;

// A project on `aspect` with a solid colour clip of `frames` frames at 30/1.
models::Project solid_project(models::CanvasAspect aspect, std::int64_t frames) {
  render::testing::MixProject p({30, 1});
  p.project.timeline.canvas.aspect = aspect;
  const models::TrackId lane = p.add_track(models::TrackKind::Sticker);
  (void)p.project.timeline.insert_clip(
      lane, models::Clip::make(models::ClipId{100},
                               models::ClipSource::Generated{
                                   models::Generator{models::Generator::SolidColor{{200, 40, 40, 255}}}},
                               {{0, {30, 1}}, {frames, {30, 1}}}));
  return std::move(p.project);
}

TEST(ExportJobSettings, ScalesToTheTargetHeightAndRate) {
  struct Case {
    const char* why;
    models::CanvasAspect aspect;
    std::optional<std::uint32_t> height;
    std::optional<models::Rational> rate;
    std::uint32_t width_out, height_out;
    models::Rational rate_out;
  };
  const Case cases[] = {
      {"landscape to 720", models::CanvasAspect::Wide16x9, 720, std::nullopt, 1280, 720, {30, 1}},
      {"portrait to 720: 405 made even", models::CanvasAspect::Vertical9x16, 720, std::nullopt, 404, 720, {30, 1}},
      {"height 1 normalises to 2 × 2", models::CanvasAspect::Wide16x9, 1, std::nullopt, 2, 2, {30, 1}},
      {"height 0 keeps the canvas", models::CanvasAspect::Wide16x9, 0, models::Rational{25, 1}, 1920, 1080, {25, 1}},
      {"no height, rate 0 keeps the timeline's", models::CanvasAspect::Square1x1, std::nullopt,
       models::Rational{0, 1}, 1080, 1080, {30, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto s = export_job_settings(solid_project(c.aspect, 1), c.height, c.rate);
    EXPECT_EQ(s.width, c.width_out);
    EXPECT_EQ(s.height, c.height_out);
    EXPECT_EQ(s.frame_rate, c.rate_out);
  }
}

// A worker's view of an export: engine, publication context and flags, with
// every export status the UI received.
struct ExportDesk {
  ExportDesk(models::Project project)
      : engine(engine::Engine::create(100, std::move(project), engine::testing::cpu_render(&render)).value()) {
    exports = ui->run([] { return std::make_shared<ExportState>(); });
    ctx.poster = ui;
    ctx.export_state = ui->run([e = exports] { return UiHandle<ExportState>::bind_here(e); });
    ui->run([this] {
      ui->observer = [this] {
        if (!exports->running && !exports->done && !exports->failed) return;  // nothing posted yet
        if (seen.empty() || seen.back().message != exports->message || seen.back().frames_done != exports->frames_done ||
            seen.back().running != exports->running || seen.back().frames_total != exports->frames_total)
          seen.push_back(*exports);
      };
      return 0;
    });
  }
  ~ExportDesk() {
    wait_for_end();
    ui->run([this] {
      ui->observer = nullptr;
      return 0;
    });
  }

  // Waits for the final status and the running flag to clear.
  ExportState wait_for_end() {
    EXPECT_TRUE(ui->wait_until([this] { return !exports->running && (exports->done || exports->failed); }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (job.flags.running->load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(job.flags.running->load());
    return ui->run([this] { return *exports; });
  }
  std::vector<ExportState> statuses() {
    return ui->run([this] { return seen; });
  }

  engine::testing::RenderLog render;
  std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
  engine::Engine engine;
  std::shared_ptr<ExportState> exports;
  std::vector<ExportState> seen;  // UI thread only
  PublicationContext ctx;
  ExportJobSlot job;  // last: its thread is joined before the rest goes
};

// Counts frames through the progress callable like the export pipeline does.
ExportRunner counting_runner(std::uint64_t total, std::function<void(std::uint64_t)> each = {}) {
  return [total, each](const models::Project&, const std::filesystem::path&, const encoder::ExportSettings&,
                       const render::ExportProgress& progress) -> render::RenderResult<std::uint64_t> {
    for (std::uint64_t done = 0; done < total; ++done) {
      if (each) each(done);
      if (!progress(done, total)) return std::unexpected(render::RenderError::Cancelled{});
    }
    if (!progress(total, total)) return std::unexpected(render::RenderError::Cancelled{});
    return total;
  };
}

TEST(ExportJob, StatusesAreThrottledButTheFirstAndLastAlwaysArrive) {
  ExportDesk d(solid_project(models::CanvasAspect::Wide16x9, 10));
  start_export(d.engine, d.ctx, d.job, {"/tmp/out.mp4", 720, std::nullopt}, counting_runner(5000));
  const ExportState end = d.wait_for_end();
  EXPECT_EQ(end.message, "Saved 1280\u00d7720, 5000 frames to /tmp/out.mp4");
  EXPECT_TRUE(end.done);
  EXPECT_EQ(end.frames_done, 5000);
  EXPECT_EQ(end.progress, 1.0F);

  const auto seen = d.statuses();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(seen[0].running);
  EXPECT_EQ(seen[0].frames_total, 0) << "the status posted before the thread starts";
  EXPECT_EQ(seen[1].frames_done, 0) << "the first progress report";
  EXPECT_EQ(seen[1].frames_total, 5000);
  EXPECT_LT(seen.size(), 100u) << "throttled";
  EXPECT_EQ(seen[seen.size() - 2].frames_done, 5000) << "done equal to total always posts";
  EXPECT_FALSE(captured_logs("export job finished frames=5000 width=1280 height=720 path=/tmp/out.mp4").empty());
}

TEST(ExportJob, ASecondExportIsRefusedAndTheCopyIsTakenAtTheCommand) {
  ExportDesk d(solid_project(models::CanvasAspect::Wide16x9, 10));
  d.engine.project.name = "before";
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> runs{0};
  std::string exported_name;
  auto [mixer_tx, mixer_rx] = channel<MixerCommand>();
  d.ctx.audio = std::move(mixer_tx);
  start_export(d.engine, std::exchange(d.ctx, PublicationContext{d.ctx.poster, {}, {}, {}, {}, {}, d.ctx.export_state}),
               d.job, {"/tmp/a.mp4", std::nullopt, std::nullopt},
               [&](const models::Project& project, const std::filesystem::path&, const encoder::ExportSettings&,
                   const render::ExportProgress& progress) -> render::RenderResult<std::uint64_t> {
                 ++runs;
                 exported_name = project.name;
                 (void)progress(0, 3);
                 released.wait();
                 return 3;
               });
  d.engine.project.name = "after";
  EXPECT_EQ(mixer_rx.try_recv().error(), RecvError::Disconnected) << "the job holds no other worker's channel open";
  const std::size_t refusals = captured_logs("export refused: a job is already running").size();
  start_export(d.engine, d.ctx, d.job, {"/tmp/b.mp4", std::nullopt, std::nullopt}, counting_runner(1));
  EXPECT_EQ(captured_logs("export refused: a job is already running").size(), refusals + 1);
  EXPECT_TRUE(d.job.flags.running->load());
  release.set_value();
  const ExportState end = d.wait_for_end();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(exported_name, "before");
  EXPECT_EQ(end.message, "Saved 1920\u00d71080, 3 frames to /tmp/a.mp4");
}

TEST(ExportJob, CancelBeforeAJobIsClearedByTheNextExportAndFailuresAreReported) {
  ExportDesk d(solid_project(models::CanvasAspect::Square1x1, 10));
  d.job.flags.cancel->store(true);
  start_export(d.engine, d.ctx, d.job, {"/tmp/c.mp4", 100, models::Rational{25, 1}}, counting_runner(4));
  EXPECT_EQ(d.wait_for_end().message, "Saved 100\u00d7100, 4 frames to /tmp/c.mp4");

  start_export(d.engine, d.ctx, d.job, {"/tmp/d.mp4", std::nullopt, std::nullopt},
               [](const models::Project&, const std::filesystem::path&, const encoder::ExportSettings&,
                  const render::ExportProgress&) -> render::RenderResult<std::uint64_t> {
                 return std::unexpected(render::RenderError::Unsupported{"no encoder"});
               });
  const ExportState failed = d.wait_for_end();
  EXPECT_EQ(failed.message, "Export failed: unsupported: no encoder");
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.frames_total, 0);
  EXPECT_FALSE(captured_logs("export job failed: unsupported: no encoder path=/tmp/d.mp4").empty());
}

TEST(ExportJob, StoppingItsThreadCancelsTheJobAndLeavesNothingInTheFolder) {
  morvane::testing::TempDir dir;
  const auto destination = dir / "out.mp4";
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t drawn = 0;
  bool released = false;
  // Real staging and a real encoder; the frames are drawn on the CPU and
  // the fourth one waits until the test lets it go.
  const render::ExportFrameRenderer draw = [&](models::RationalTime, std::uint32_t width, std::uint32_t height) {
    std::unique_lock lock(mutex);
    if (++drawn == 4) {
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    return render::RenderResult<RgbaImage>(
        RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 128)});
  };
  {
    ExportDesk d(solid_project(models::CanvasAspect::Square1x1, 300));
    start_export(d.engine, d.ctx, d.job, {destination, 64, std::nullopt},
                 [&](const models::Project& project, const std::filesystem::path& to,
                     const encoder::ExportSettings& settings, const render::ExportProgress& progress) {
                   return render::export_staged(project, to, settings, progress, draw, encoder::open_encoder);
                 });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return drawn >= 4; });
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "the staging directory exists while the job runs";
    d.job.thread.request_stop();  // what the worker's end does
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    d.job.thread.join();
    const ExportState end = d.wait_for_end();
    EXPECT_EQ(end.message, "Export cancelled");
    EXPECT_LT(drawn, 300u);
  }
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no staging left behind";
  const auto threads = morvane::testing::other_threads();
  EXPECT_EQ(std::count(threads.begin(), threads.end(), "morvane-export"), 0);
}

class ExportJobGpu : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { compositor::terminate_gpu_displays(); }
  void SetUp() override {
    auto context = render::RenderContext::create();
    if (!context) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(context.error().message());
  }
};

TEST_F(ExportJobGpu, ExportsTheScaledTimelineToAFile) {
  morvane::testing::TempDir dir;
  const auto destination = dir / "out.mp4";
  ExportDesk d(solid_project(models::CanvasAspect::Wide16x9, 3));
  start_export(d.engine, d.ctx, d.job, {destination, 720, std::nullopt});
  const ExportState end = d.wait_for_end();
  EXPECT_EQ(end.message, "Saved 1280\u00d7720, 3 frames to " + destination.string());
  EXPECT_TRUE(end.done);
  EXPECT_TRUE(std::filesystem::exists(destination));
}

TEST_F(ExportJobGpu, CancelAfterATenthLeavesNoFile) {
  morvane::testing::TempDir dir;
  const auto destination = dir / "out.mp4";
  ExportDesk d(solid_project(models::CanvasAspect::Square1x1, 30));
  const ExportFlags flags = d.job.flags;
  start_export(d.engine, d.ctx, d.job, {destination, 64, std::nullopt},
               [flags](const models::Project& project, const std::filesystem::path& to,
                       const encoder::ExportSettings& settings, const render::ExportProgress& progress) {
                 return export_with_fresh_context(project, to, settings, [&](std::uint64_t done, std::uint64_t total) {
                   if (done * 10 >= total && done > 0) flags.cancel->store(true);  // what CancelExport does
                   return progress(done, total);
                 });
               });
  const ExportState end = d.wait_for_end();
  EXPECT_EQ(end.message, "Export cancelled");
  EXPECT_TRUE(end.failed);
  EXPECT_FALSE(end.done);
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0)
      << "no staging left behind";
}

}  // namespace
}  // namespace morvane::desktop::preview_worker
