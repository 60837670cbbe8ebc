#pragma once
// The preview worker's state and the dispatch: the one match through which
// every command the loop does not treat itself reaches its handler.
//
// Everything here is owned by the worker thread ("morvane-preview") and
// used there only; the export flags are the one piece another thread (the
// export job, whose thread the worker owns) holds too.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/named_thread.hpp"
#include "core/ui_poster.hpp"
#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/frame_cache.hpp"
#include "desktop/preview_worker/frame_fit.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "desktop/preview_worker/ui_records.hpp"
#include "engine/engine.hpp"
#include "models/clip.hpp"
#include "models/time.hpp"

namespace morvane::desktop::preview_worker {

using Clock = std::chrono::steady_clock;

// Shared with the export thread.
struct ExportFlags {
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// The export job of a worker: the flags it shares with the job and the
// job's thread "morvane-export". Destroying the slot (the worker's end)
// stops a running job, which cancels it and removes its partial output, and
// joins its thread.
struct ExportJobSlot {
  ExportFlags flags;
  NamedThread thread;  // after the flags: it is joined before they go
};

// One copied clip: what a paste needs to build it anew.
struct ClipboardEntry {
  std::optional<std::uint64_t> link;  // the source's link group at copy time
  models::ClipSource content;
  models::TrackId track;
  std::int64_t duration = 0;  // timeline ticks
  std::int64_t start = 0;     // timeline start minus the block's base tick
  models::TrackKind track_kind = models::TrackKind::Video;
  // The pool path of the media at copy time. The clipboard outlives the
  // project, so a paste checks that the id still names this file.
  std::optional<std::filesystem::path> media_path;
};

// A copied block of clips, ready to paste; entries by start, ascending.
struct Clipboard {
  std::int64_t base_tick = 0;
  std::vector<ClipboardEntry> entries;
};

struct WorkerState {
  WorkerState(engine::Engine e, PublicationContext c, UiHandle<PreviewState> p)
      : engine(std::move(e)), ctx(std::move(c)), preview(std::move(p)), tick_rate(engine.project.timeline.frame_rate) {}

  engine::Engine engine;
  PublicationContext ctx;
  UiHandle<PreviewState> preview;
  // The rate ticks are read at: the open project's timeline rate, read again
  // whenever a command replaces or rebuilds the project.
  models::Rational tick_rate{24, 1};
  FrameFitState fit;
  FrameCache frames;
  std::optional<Clipboard> clipboard;
  bool main_lane_magnet = true;
  bool link_mode = true;
  bool sprite_mode = false;
  ExportJobSlot exports;
  std::int64_t last_frame_tick = 0;
  bool frame_owed = false;
  std::optional<Clock::time_point> settle_deadline;
  std::optional<Clock::time_point> autosave_deadline;
  // Why the newest save of the open project failed; cleared by a good save
  // or a replaced session.
  std::optional<std::string> last_save_error;
};

// Renders `tick` and posts it to the UI (no bookkeeping of the loop).
void render_tick(WorkerState& state, std::int64_t tick, bool burst);

// Runs the command's handler. Never fails: failures end in a log line.
void dispatch_command(PreviewCommand command, WorkerState& state);

// Whether a frame is owed once the command has been handled.
bool command_owes_frame(const PreviewCommand& command) noexcept;

// Whether the command may replace the open project, so that the tick rate
// is read again after it.
bool command_rereads_tick_rate(const PreviewCommand& command) noexcept;

// Claims the request and, when claimed, sends the operation's result. A
// withdrawn request runs nothing and gets no answer; a gone requester drops
// the result.
template <class R, class F>
void run_claimed(ClaimedReply<R> request, F&& operation) {
  if (request.claim && !request.claim->claim()) return;
  (void)request.reply.try_send(std::forward<F>(operation)());
}

}  // namespace morvane::desktop::preview_worker
