#pragma once
// The preview worker: the thread "morvane-preview" that owns the open
// project's engine for the whole run of the program. It announces that it
// is ready, publishes the first projection, then drains its command channel
// in batches: frame requests and live overrides coalesced to their newest
// value, every other command dispatched in arrival order, at most one
// preview render per batch, and the project saved 300 ms after the last
// edit. The loop ends, without a log line, when every sender is gone or its
// owner asks it to stop; either way it first handles every command already
// queued (a save the last close asked for) and writes an autosave that was
// still due. The export job's thread, which the worker owns, is stopped and
// joined as it ends.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <stop_token>
#include <utility>

#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/ui_poster.hpp"
#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "desktop/preview_worker/ui_records.hpp"
#include "engine/render_context.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::desktop::preview_worker {

inline constexpr std::uint64_t kHistoryLimit = 100;
inline constexpr auto kSettleDelay = std::chrono::milliseconds(250);
inline constexpr auto kAutosaveDelay = std::chrono::milliseconds(300);

// What the worker starts on: the open project's length and timeline rate.
struct WorkerReady {
  std::int64_t duration_ticks = 0;
  models::Rational frame_rate{24, 1};
};

// The start-up message: success, or (never sent today) an error text.
using ReadyMessage = std::expected<WorkerReady, std::string>;

struct WorkerStart {
  Receiver<PreviewCommand> commands;
  Sender<ReadyMessage> ready;
  PublicationContext ctx;
  UiHandle<PreviewState> preview;
  engine::RenderContextFactory make_render;
  std::uint64_t history_limit = kHistoryLimit;
  // The thread's stop token: the loop ends once it has handled what is queued.
  std::stop_token stop{};
  // The project to start on; none: an untitled, empty one.
  std::optional<models::Project> project{};
};

// The thread's body: builds the engine, sends ready, publishes, loops.
void run_preview_worker(WorkerStart start);

struct RunningWorker {
  PreviewWorkerHandle handle;
  NamedThread thread;
  WorkerReady ready;
};

// Creates the command and ready channels, starts "morvane-preview" and
// waits for its ready message. Nothing when the worker could not start (its
// thread has then been joined).
std::optional<RunningWorker> start_preview_worker(PublicationContext ctx, UiHandle<PreviewState> preview,
                                                  engine::RenderContextFactory make_render,
                                                  std::uint64_t history_limit = kHistoryLimit);

}  // namespace morvane::desktop::preview_worker
