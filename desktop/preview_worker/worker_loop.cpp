#include "desktop/preview_worker/worker_loop.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/log.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/overrides.hpp"
#include "desktop/preview_worker/project.hpp"
#include "desktop/preview_worker/render.hpp"
#include "desktop/preview_worker/sessions.hpp"
#include "render/engine_services.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::worker_loop";

using C = PreviewCommand;

// A render of the loop or of a drain: the owed frame is paid and the settle
// deadline dropped.
void render_now(WorkerState& s, std::int64_t tick, bool burst) {
  render_tick(s, tick, burst);
  s.frame_owed = false;
  s.settle_deadline.reset();
}

void frame_drain(WorkerState& s, Receiver<PreviewCommand>& rx, std::int64_t tick) {
  std::int64_t wanted = tick;
  std::uint64_t coalesced = 0;
  while (auto next = rx.try_recv()) {
    if (auto* frame = next->get_if<C::RequestFrame>()) {
      wanted = frame->tick;
      ++coalesced;
    } else if (next->is<C::OverrideTransform>()) {
      wanted = override_tick(*next);
      apply_live_override(s, std::move(*next));
    } else {
      dispatch_command(std::move(*next), s);
    }
  }
  const bool burst = coalesced > 0 || rx.has_queued();
  render_now(s, wanted, burst);
  if (burst) {
    s.settle_deadline = Clock::now() + kSettleDelay;
  } else {
    const std::int64_t step = wanted - s.last_frame_tick;
    if (step >= 1 && step <= 8 && !rx.has_queued() && !has_live_override(s.engine)) {
      // Warm the cache with the frame a slow playback will ask for next.
      (void)render_fitted_frame(s.engine, models::RationalTime{wanted + step, s.tick_rate}, s.fit, s.frames, false);
    }
  }
  s.last_frame_tick = wanted;
  s.frame_owed = false;
}

void override_drain(WorkerState& s, Receiver<PreviewCommand>& rx, PreviewCommand first) {
  const std::size_t kind = first.value.index();
  const bool transform = first.is<C::OverrideTransform>();
  std::optional<PreviewCommand> pending = std::move(first);
  std::int64_t wanted = override_tick(*pending);
  while (auto next = rx.try_recv()) {
    if (next->value.index() == kind) {
      wanted = override_tick(*next);
      pending = std::move(*next);
    } else if (auto* frame = next->get_if<C::RequestFrame>()) {
      wanted = frame->tick;
    } else {
      if (pending) apply_live_override(s, std::move(*std::exchange(pending, std::nullopt)));
      dispatch_command(std::move(*next), s);
    }
  }
  if (pending) apply_live_override(s, std::move(*pending));
  s.last_frame_tick = wanted;
  if (transform && s.sprite_mode) return;  // the UI moves the sprites itself
  render_now(s, wanted, false);
}

// Whether the command is followed by the autosave check.
bool checks_autosave(const PreviewCommand& command) noexcept {
  return !(command.is<C::RequestFrame>() || command.is<C::PreviewCacheStats>() ||
           command.is<C::ClearPreviewCache>() || command.is<C::CacheMaintenance>());
}

void handle_received(WorkerState& s, Receiver<PreviewCommand>& rx, PreviewCommand command) {
  if (auto* frame = command.get_if<C::RequestFrame>()) {
    frame_drain(s, rx, frame->tick);
  } else if (auto* viewport = command.get_if<C::SetViewportSize>()) {
    if (set_viewport_size(s.fit, viewport->width, viewport->height)) render_now(s, s.last_frame_tick, false);
  } else if (is_live_override(command)) {
    override_drain(s, rx, std::move(command));
  } else if (auto* gesture = command.get_if<C::BeginTransformGesture>()) {
    begin_transform_gesture(s, std::move(*gesture));
  } else if (command.is<C::EndGestureSprite>()) {
    end_gesture_sprite_mode(s);
  } else {
    const bool owes = command_owes_frame(command);
    dispatch_command(std::move(command), s);
    if (owes) s.frame_owed = true;
  }
}

void run_loop(WorkerState& s, Receiver<PreviewCommand>& rx, const std::stop_token& stop) {
  for (;;) {
    if (s.frame_owed && !rx.has_queued()) render_now(s, s.last_frame_tick, false);

    RecvResult<PreviewCommand> received = std::unexpected(RecvError::Empty);
    bool settle_fired = false;
    if (!s.settle_deadline && !s.autosave_deadline) {
      received = rx.recv(stop);
    } else {
      settle_fired = s.settle_deadline && (!s.autosave_deadline || *s.settle_deadline <= *s.autosave_deadline);
      received = rx.recv_until(settle_fired ? *s.settle_deadline : *s.autosave_deadline, stop);
    }
    if (!received) {
      if (received.error() != RecvError::Empty) return;
      if (settle_fired) {
        render_now(s, s.last_frame_tick, false);
      } else {
        (void)save_tracked(s, std::nullopt);
        s.autosave_deadline.reset();
      }
      continue;
    }

    const bool check = checks_autosave(*received);
    handle_received(s, rx, std::move(*received));
    if (check) {
      if (s.engine.revision != s.engine.saved_revision) {
        s.autosave_deadline = Clock::now() + kAutosaveDelay;
      } else {
        s.autosave_deadline.reset();
      }
    }
  }
}

}  // namespace

void run_preview_worker(WorkerStart start) {
  auto built = start.project ? engine::Engine::create(start.history_limit, std::move(*start.project), start.make_render)
                             : engine::Engine::create_untitled(start.history_limit, start.make_render);
  if (!built) {
    log::error(kLogTarget, "preview worker exited: " + built.error().message());
    return;
  }
  // Imports probe their files with the decoder; without a prober every
  // import would fail as unsupported.
  if (!built->prober) built->prober = render::decoder_media_prober();
  WorkerState state(std::move(*built), std::move(start.ctx), std::move(start.preview));
  const models::Timeline& timeline = state.engine.project.timeline;
  const WorkerReady ready{timeline.end_tick().value, timeline.frame_rate};
  log::debug(kLogTarget, start.project ? "preview worker ready" : "preview worker ready (empty project)",
             log::kv("duration_ticks", ready.duration_ticks),
             log::kv("tl_rate", fmt::format("{}/{}", ready.frame_rate.num, ready.frame_rate.den)));
  if (!start.ready.send(ReadyMessage{ready})) {
    log::error(kLogTarget, "preview worker exited: sending on a disconnected channel");
    return;
  }
  publish_projection(state.engine, state.ctx);
  run_loop(state, start.commands, start.stop);
  // An edit whose autosave was still due is written now rather than lost.
  if (state.autosave_deadline) (void)save_tracked(state, std::nullopt);
}

std::optional<RunningWorker> start_preview_worker(PublicationContext ctx, UiHandle<PreviewState> preview,
                                                  engine::RenderContextFactory make_render,
                                                  std::uint64_t history_limit) {
  auto [commands_tx, commands_rx] = channel<PreviewCommand>();
  auto [ready_tx, ready_rx] = bounded_channel<ReadyMessage>(1);
  WorkerStart start{std::move(commands_rx), std::move(ready_tx), std::move(ctx), std::move(preview),
                    std::move(make_render), history_limit};
  auto thread = NamedThread::start("morvane-preview", [start = std::move(start)](std::stop_token stop) mutable {
    start.stop = std::move(stop);
    run_preview_worker(std::move(start));
  });
  if (!thread) {
    log::error(kLogTarget, "preview worker exited: " + thread.error());
    return std::nullopt;
  }
  auto ready = ready_rx.recv();
  if (!ready || !*ready) {
    thread->join();
    return std::nullopt;
  }
  return RunningWorker{PreviewWorkerHandle(std::move(commands_tx)), std::move(*thread), **ready};
}

}  // namespace morvane::desktop::preview_worker
