#pragma once
// The export job. `Export` takes a copy of the open project, works out the
// output size and rate and starts one thread, "morvane-export", that
// renders and encodes the whole timeline with its own render context while
// the preview worker goes on. Progress and the outcome reach the export
// dialog as `ExportJobStatus` records posted to the UI thread.
//
// `start_export` runs on the preview worker thread, which owns the job's
// thread through its `ExportJobSlot`; the job body runs on "morvane-export"
// and touches only its record; the two share the running and cancel flags.
// At most one job runs at a time. A cancel, or a stop of the job's thread,
// ends the job before its next frame and leaves the destination as it was.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "encoder/settings.hpp"
#include "engine/engine.hpp"
#include "models/project.hpp"
#include "render/error.hpp"
#include "render/export.hpp"

namespace morvane::desktop::preview_worker {

struct ExportJobStatus {
  std::string message;  // empty while running, else the outcome
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  bool running = false;
  bool done = false;
  bool failed = false;
};

// Renders and encodes the project into the destination; what the job runs.
using ExportRunner =
    std::function<render::RenderResult<std::uint64_t>(const models::Project& project,
                                                       const std::filesystem::path& destination,
                                                       const encoder::ExportSettings& settings,
                                                       const render::ExportProgress& progress)>;

// A fresh render context and `export_to_file`.
render::RenderResult<std::uint64_t> export_with_fresh_context(const models::Project& project,
                                                              const std::filesystem::path& destination,
                                                              const encoder::ExportSettings& settings,
                                                              const render::ExportProgress& progress);

// The project's canvas scaled to the target height (0 or absent: the canvas
// height) at the given rate (absent or not positive: the timeline's),
// normalised.
encoder::ExportSettings export_job_settings(const models::Project& project, std::optional<std::uint32_t> height,
                                            std::optional<models::Rational> frame_rate);

// The `Export` handler. Refuses (WARN, nothing else) while a job runs.
void start_export(engine::Engine& engine, const PublicationContext& ctx, ExportJobSlot& slot,
                  PreviewCommand::Export request, ExportRunner runner = export_with_fresh_context);

// Posts the status to the UI thread, where it fills `ExportState`.
void publish_export_state(const PublicationContext& ctx, ExportJobStatus status);

// The UI thread's side of `publish_export_state`.
void apply_export_state(ExportState& state, const ExportJobStatus& status);

}  // namespace morvane::desktop::preview_worker
