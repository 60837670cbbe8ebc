#include "desktop/preview_worker/export.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <utility>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "desktop/timeline/view_text.hpp"
#include "render/context.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::export";

constexpr auto kStatusInterval = std::chrono::milliseconds(100);

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::int32_t clamp_count(std::uint64_t count) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(count, INT32_MAX));
}

struct ExportJob {
  models::Project project;
  std::filesystem::path destination;
  encoder::ExportSettings settings;
  PublicationContext ctx;
  ExportFlags flags;
  ExportRunner runner;
};

// Everything of the job but the final post; the job's resources are gone
// when it returns.
ExportJobStatus run_export_job(ExportJob& job, const std::stop_token& stop) {
  const auto& s = job.settings;
  const std::string path = path_text(job.destination);
  log::info(kLogTarget, "export job started", log::kv("path", path), log::kv("size", fmt::format("{}x{}", s.width, s.height)));

  std::optional<std::chrono::steady_clock::time_point> last_post;
  const render::ExportProgress progress = [&](std::uint64_t done, std::uint64_t total) {
    if (job.flags.cancel->load() || stop.stop_requested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (done != total && last_post && now - *last_post < kStatusInterval) return true;
    last_post = now;
    publish_export_state(job.ctx, ExportJobStatus{{}, done, total, true, false, false});
    return true;
  };
  auto written = job.runner(job.project, job.destination, s, progress);

  if (written) {
    log::info(kLogTarget, "export job finished", log::kv("frames", *written), log::kv("width", s.width),
              log::kv("height", s.height), log::kv("path", path));
    return {fmt::format("Saved {}\u00d7{}, {} frames to {}", s.width, s.height, *written, path), *written, *written,
            false, true, false};
  }
  if (written.error().is<render::RenderError::Cancelled>()) {
    log::info(kLogTarget, "export job cancelled", log::kv("path", path));
    return {"Export cancelled", 0, 0, false, false, true};
  }
  const std::string error = written.error().message();
  log::error(kLogTarget, "export job failed: " + error, log::kv("path", path));
  return {"Export failed: " + error, 0, 0, false, false, true};
}

void export_job_thread(std::unique_ptr<ExportJob> job, const std::stop_token& stop) {
  const PublicationContext ctx = job->ctx;
  const ExportFlags flags = job->flags;
  ExportJobStatus status = run_export_job(*job, stop);
  job.reset();
  publish_export_state(ctx, std::move(status));
  flags.running->store(false);
}

}  // namespace

render::RenderResult<std::uint64_t> export_with_fresh_context(const models::Project& project,
                                                              const std::filesystem::path& destination,
                                                              const encoder::ExportSettings& settings,
                                                              const render::ExportProgress& progress) {
  auto context = render::RenderContext::create();
  if (!context) return std::unexpected(std::move(context.error()));
  return render::export_to_file(**context, project, destination, settings, progress);
}

encoder::ExportSettings export_job_settings(const models::Project& project, std::optional<std::uint32_t> height,
                                            std::optional<models::Rational> frame_rate) {
  encoder::ExportSettings settings = render::export_settings_for_project(project);
  const std::uint64_t canvas_height = settings.height;
  if (height && *height != 0 && canvas_height != 0) {
    const std::uint64_t width = (static_cast<std::uint64_t>(*height) * settings.width + canvas_height / 2) / canvas_height;
    settings.width = width < 3 ? 2 : static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX));
    settings.height = *height;
  }
  if (frame_rate && frame_rate->num > 0 && frame_rate->den > 0) settings.frame_rate = *frame_rate;
  return render::normalized_export_settings(settings);
}

void start_export(engine::Engine& engine, const PublicationContext& ctx, ExportJobSlot& slot,
                  PreviewCommand::Export request, ExportRunner runner) {
  const ExportFlags& flags = slot.flags;
  if (flags.running->exchange(true)) {
    log::warn(kLogTarget, "export refused: a job is already running");
    return;
  }
  flags.cancel->store(false);
  auto job = std::make_unique<ExportJob>();
  job->project = engine.project.clone();
  job->settings = export_job_settings(job->project, request.height, request.frame_rate);
  job->destination = std::move(request.path);
  // Only what the statuses need: the other workers' channels are not held open by the job.
  job->ctx.poster = ctx.poster;
  job->ctx.export_state = ctx.export_state;
  job->flags = flags;
  job->runner = std::move(runner);
  publish_export_state(ctx, ExportJobStatus{{}, 0, 0, true, false, false});
  // The previous job, if any, has ended: its thread is joined here.
  slot.thread = NamedThread();
  auto started = NamedThread::start("morvane-export", [job = std::move(job)](std::stop_token stop) mutable {
    export_job_thread(std::move(job), stop);
  });
  if (!started) {
    log::error(kLogTarget, "failed to spawn export thread: " + started.error());
    flags.running->store(false);
    publish_export_state(ctx, ExportJobStatus{"Export failed to start: " + started.error(), 0, 0, false, false, true});
    return;
  }
  slot.thread = std::move(*started);
}

void publish_export_state(const PublicationContext& ctx, ExportJobStatus status) {
  if (!ctx.poster) {
    log::error(kLogTarget, "failed to publish export state to UI: no UI event loop");
    return;
  }
  auto posted = ctx.poster->post([handle = ctx.export_state, s = std::move(status)] {
    if (auto state = handle.upgrade()) apply_export_state(*state, s);
  });
  if (!posted) log::error(kLogTarget, "failed to publish export state to UI: " + posted.error().message());
}

void apply_export_state(ExportState& state, const ExportJobStatus& status) {
  state.running = status.running;
  state.done = status.done;
  state.failed = status.failed;
  state.frames_done = clamp_count(status.frames_done);
  state.frames_total = clamp_count(status.frames_total);
  state.progress = status.frames_total == 0
                       ? 0.0F
                       : static_cast<float>(std::min(1.0, static_cast<double>(status.frames_done) /
                                                              static_cast<double>(status.frames_total)));
  state.message = status.message;
}

}  // namespace morvane::desktop::preview_worker
