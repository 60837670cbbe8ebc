#include "desktop/agent_app_control/execute.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/log.hpp"
#include "desktop/agent/tools/host_json.hpp"
#include "desktop/agent_app_control/specs.hpp"

namespace morvane::desktop::agent_app_control {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent_app_control::execute";

using json::Value;
using Failure = std::unexpected<std::string>;
using Request = AppControlRequest;

constexpr std::string_view kCancelledBeforeRun = "cancelled before the app-control tool could run";
constexpr std::string_view kCancelledBeforeDispatch = "cancelled before the app-control UI dispatch";
constexpr std::string_view kEventLoopGone = "the Morvane event loop is unavailable; the app may be closing";
constexpr std::string_view kCancelledWaiting = "cancelled while waiting for the Morvane UI";
constexpr std::string_view kTimedOut = "the Morvane UI did not respond within 2 seconds; it may be busy or closing";
constexpr std::string_view kReplyClosed = "the Morvane UI response channel closed before the action completed";

bool rate_valid(std::int32_t num, std::int32_t den) { return num >= 1 && den >= 1; }

// A 32-bit float widened to 64 bits, or null when not finite.
Value f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

const char* theme_key(std::int32_t index) {
  if (index == 0) return "default";
  if (index == 1) return "amber";
  return "dark-blue";
}

const char* playback_name(PlaybackAction action) {
  switch (action) {
    case PlaybackAction::Play: return "play";
    case PlaybackAction::Pause: return "pause";
    case PlaybackAction::Toggle: return "toggle";
    case PlaybackAction::Stop: return "stop";
  }
  return "play";
}

const char* loop_name(LoopAction action) {
  switch (action) {
    case LoopAction::Set: return "set";
    case LoopAction::Enable: return "enable";
    case LoopAction::Disable: return "disable";
    case LoopAction::Clear: return "clear";
  }
  return "set";
}

const char* zoom_name(ZoomAction action) {
  switch (action) {
    case ZoomAction::Set: return "set";
    case ZoomAction::In: return "in";
    case ZoomAction::Out: return "out";
    case ZoomAction::Fit: return "fit";
  }
  return "set";
}

const char* window_name(WindowAction action) {
  switch (action) {
    case WindowAction::Minimize: return "minimize";
    case WindowAction::Restore: return "restore";
    case WindowAction::Maximize: return "maximize";
    case WindowAction::Fullscreen: return "fullscreen";
    case WindowAction::ExitFullscreen: return "exit-fullscreen";
  }
  return "minimize";
}

struct PanelInfo {
  const char* name;
  UiFlag flag;
};

PanelInfo panel_info(PanelId panel) {
  switch (panel) {
    case PanelId::Library: return {"library", UiFlag::LibraryPanel};
    case PanelId::Inspector: return {"inspector", UiFlag::InspectorPanel};
    case PanelId::Assistant: return {"assistant", UiFlag::AssistantPanel};
    case PanelId::Timeline: return {"timeline", UiFlag::TimelinePanel};
    case PanelId::Preview: return {"preview", UiFlag::PreviewFullscreen};
    case PanelId::Settings: return {"settings", UiFlag::SettingsDialog};
    case PanelId::Export: return {"export", UiFlag::ExportDialog};
    case PanelId::Canvas: return {"canvas", UiFlag::CanvasPopover};
  }
  return {"library", UiFlag::LibraryPanel};
}

Value playback(AppControlUi& ui, PlaybackAction action) {
  const bool playing = ui.playing();
  switch (action) {
    case PlaybackAction::Play:
      if (!playing) ui.play();
      break;
    case PlaybackAction::Pause:
      if (playing) ui.pause();
      break;
    case PlaybackAction::Toggle:
      ui.toggle_playback();
      break;
    case PlaybackAction::Stop:
      ui.pause();
      ui.seek_to_start();
      break;
  }
  return Value{{"action", playback_name(action)}, {"playing", ui.playing()}, {"playhead_tick", ui.playhead_tick()}};
}

std::expected<Value, std::string> seek(AppControlUi& ui, double seconds) {
  const timeline::SequenceData sequence = ui.sequence();
  if (!rate_valid(sequence.rate_num, sequence.rate_den))
    return Failure("cannot seek because the timeline frame rate is invalid");
  const std::int32_t wanted = seconds_to_ticks(seconds, sequence.rate_num, sequence.rate_den);
  const std::int32_t tick = std::max(std::min(wanted, ui.end_frame()), 0);
  ui.set_playhead_tick(tick);
  return Value{{"playhead_tick", tick},
               {"playhead_seconds", ticks_to_seconds(tick, sequence.rate_num, sequence.rate_den)}};
}

std::expected<Value, std::string> loop_range(AppControlUi& ui, const Request::LoopRange& request) {
  switch (request.action) {
    case LoopAction::Set: {
      const timeline::SequenceData sequence = ui.sequence();
      if (!rate_valid(sequence.rate_num, sequence.rate_den))
        return Failure("cannot set a loop range because the timeline frame rate is invalid");
      const std::int32_t in = seconds_to_ticks(request.start_seconds, sequence.rate_num, sequence.rate_den);
      const std::int32_t out = seconds_to_ticks(request.end_seconds, sequence.rate_num, sequence.rate_den);
      if (in >= out) return Failure("loop range endpoints collapse to the same frame; choose a wider range");
      const std::int32_t end = std::max(ui.sequence_end_frame(sequence), 0);
      if (out > end)
        return Failure(fmt::format("loop range ends at {:.3f}s, beyond the {:.3f}s sequence", request.end_seconds,
                                   ticks_to_seconds(end, sequence.rate_num, sequence.rate_den)));
      ui.set_loop_in_tick(in);
      ui.set_loop_out_tick(out);
      ui.set_loop_enabled(true);
      break;
    }
    case LoopAction::Enable: {
      const std::int32_t in = ui.loop_in_tick();
      if (in < 0 || in >= ui.loop_out_tick()) return Failure("cannot enable looping until a valid range is set");
      ui.set_loop_enabled(true);
      break;
    }
    case LoopAction::Disable:
      ui.set_loop_enabled(false);
      break;
    case LoopAction::Clear:
      ui.set_loop_enabled(false);
      ui.set_loop_in_tick(-1);
      ui.set_loop_out_tick(-1);
      break;
  }
  return Value{{"action", loop_name(request.action)},
               {"loop_enabled", ui.loop_enabled()},
               {"range_in_tick", ui.loop_in_tick()},
               {"range_out_tick", ui.loop_out_tick()}};
}

Value timeline_zoom(AppControlUi& ui, const Request::TimelineZoom& request) {
  switch (request.action) {
    case ZoomAction::Set: ui.set_zoom(request.value); break;
    case ZoomAction::In: ui.zoom_in(); break;
    case ZoomAction::Out: ui.zoom_out(); break;
    case ZoomAction::Fit: ui.zoom_to_fit(); break;
  }
  return Value{{"action", zoom_name(request.action)}, {"zoom", f32_json(ui.zoom())}};
}

// Select (the click rule) or toggle one clip; clips on locked tracks are refused.
std::expected<Value, std::string> pick_clip(AppControlUi& ui, const std::string& clip_id, bool toggle) {
  const timeline::SequenceData sequence = ui.sequence();
  const timeline::TrackRow* found = nullptr;
  for (const timeline::TrackRow& track : sequence.tracks) {
    for (const timeline::ClipRow& clip : track.clips)
      if (clip.id == clip_id) {
        found = &track;
        break;
      }
    if (found != nullptr) break;
  }
  if (found == nullptr) return Failure(fmt::format("unknown timeline clip id '{}'", clip_id));
  if (found->locked)
    return Failure(fmt::format("clip '{}' is on locked track '{}'; unlock the track first", clip_id, found->id));
  const bool linked = ui.link_mode();
  const timeline::ClipSelection selection =
      toggle ? timeline::toggle_clip_selection(sequence, ui.selected_clip_ids(), found->id, clip_id, linked)
             : timeline::select_clip(sequence, found->id, clip_id, linked);
  ui.set_selected_clips(selection);
  return clip_selection_json(ui);
}

Value set_panel(AppControlUi& ui, const Request::Panel& request) {
  const PanelInfo info = panel_info(request.panel);
  bool visible = true;
  switch (request.action) {
    case PanelAction::Show: visible = true; break;
    case PanelAction::Hide: visible = false; break;
    case PanelAction::Toggle: visible = !ui.flag(info.flag); break;
  }
  ui.set_flag(info.flag, visible);
  return Value{{"panel", info.name}, {"visible", visible}};
}

Value window_state(AppControlUi& ui, WindowAction action) {
  switch (action) {
    case WindowAction::Minimize:
      ui.minimize();
      break;
    case WindowAction::Restore:
      ui.set_minimized(false);
      ui.set_flag(UiFlag::PreviewFullscreen, false);
      ui.set_maximized(false);
      break;
    case WindowAction::Maximize:
      ui.set_maximized(true);
      break;
    case WindowAction::Fullscreen:
      ui.set_flag(UiFlag::PreviewFullscreen, true);
      break;
    case WindowAction::ExitFullscreen:
      ui.set_flag(UiFlag::PreviewFullscreen, false);
      break;
  }
  return Value{{"status", "requested"}, {"action", window_name(action)}};
}

bool is_timeline_tool(const Request& request) {
  return std::holds_alternative<Request::Playback>(request.value) ||
         std::holds_alternative<Request::Seek>(request.value) ||
         std::holds_alternative<Request::LoopRange>(request.value) ||
         std::holds_alternative<Request::TimelineZoom>(request.value) ||
         std::holds_alternative<Request::SelectClip>(request.value) ||
         std::holds_alternative<Request::ToggleClip>(request.value) ||
         std::holds_alternative<Request::ClearSelection>(request.value);
}

std::expected<Value, std::string> act(AppControlUi& ui, const Request& request) {
  return std::visit(
      [&](const auto& r) -> std::expected<Value, std::string> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Request::Playback>) {
          return playback(ui, r.action);
        } else if constexpr (std::is_same_v<T, Request::Seek>) {
          return seek(ui, r.seconds);
        } else if constexpr (std::is_same_v<T, Request::LoopRange>) {
          return loop_range(ui, r);
        } else if constexpr (std::is_same_v<T, Request::TimelineZoom>) {
          return timeline_zoom(ui, r);
        } else if constexpr (std::is_same_v<T, Request::SelectClip>) {
          return pick_clip(ui, r.clip, false);
        } else if constexpr (std::is_same_v<T, Request::ToggleClip>) {
          return pick_clip(ui, r.clip, true);
        } else if constexpr (std::is_same_v<T, Request::ClearSelection>) {
          ui.set_selected_clips(timeline::ClipSelection{});
          return clip_selection_json(ui);
        } else if constexpr (std::is_same_v<T, Request::Panel>) {
          return set_panel(ui, r);
        } else if constexpr (std::is_same_v<T, Request::SetTheme>) {
          ui.set_theme_index(r.theme);
          return Value{{"theme", theme_key(r.theme)}, {"status", "applied-and-saved"}};
        } else if constexpr (std::is_same_v<T, Request::Window>) {
          return window_state(ui, r.action);
        } else if constexpr (std::is_same_v<T, Request::MoveWindow>) {
          ui.set_window_position(r.x, r.y);
          return Value{{"status", "requested"}, {"position", {{"x", r.x}, {"y", r.y}}}};
        } else if constexpr (std::is_same_v<T, Request::ResizeWindow>) {
          ui.set_window_size(static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height));
          return Value{{"status", "requested"}, {"size", {{"width", r.width}, {"height", r.height}}}};
        } else if constexpr (std::is_same_v<T, Request::Close>) {
          ui.request_close();
          return Value{{"status", "requested"}, {"action", "close"}};
        } else {
          static_assert(std::is_same_v<T, Request::State>);
          return app_state_snapshot(ui);
        }
      },
      request.value);
}

}  // namespace

std::int32_t seconds_to_ticks(double seconds, std::int32_t num, std::int32_t den) {
  const double ticks = std::round(seconds * static_cast<double>(num) / static_cast<double>(den));
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (ticks >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (!(ticks > 0.0)) return 0;  // negative, zero or NaN
  return static_cast<std::int32_t>(ticks);
}

double ticks_to_seconds(std::int64_t ticks, std::int32_t num, std::int32_t den) {
  if (!rate_valid(num, den)) return 0.0;
  return static_cast<double>(ticks) * static_cast<double>(den) / static_cast<double>(num);
}

std::expected<void, std::string> check_timeline_control_available(const AppControlUi& ui) {
  if (ui.flag(UiFlag::LaunchScreen))
    return Failure("timeline control is unavailable on the launch screen; open a project first");
  const bool dialog_open = ui.flag(UiFlag::SettingsDialog) || ui.flag(UiFlag::ExportDialog) ||
                           ui.flag(UiFlag::CanvasPopover) || ui.flag(UiFlag::RelinkDialog) ||
                           ui.flag(UiFlag::ConfirmDeleteMedia) || !ui.session_error().empty();
  if (dialog_open) return Failure("timeline control is blocked by an open dialog; close the dialog and retry");
  return {};
}

Value clip_selection_json(const AppControlUi& ui) {
  Value ids = Value::array();
  for (const std::string& id : ui.selected_clip_ids()) ids.push_back(id);
  return Value{{"selected_track_id", ui.selected_track_id()},
               {"selected_clip_id", ui.selected_clip_id()},
               {"selected_clip_ids", std::move(ids)}};
}

Value app_state_snapshot(AppControlUi& ui) {
  const timeline::SequenceData sequence = ui.sequence();
  const std::int32_t num = sequence.rate_num;
  const std::int32_t den = sequence.rate_den;
  const std::int32_t duration = std::max(ui.sequence_end_frame(sequence), 0);
  const WindowPosition position = ui.window_position();
  const WindowSize size = ui.window_size();

  const auto range_seconds = [&](std::int32_t tick) -> Value {
    if (tick < 0) return nullptr;
    return ticks_to_seconds(tick, num, den);
  };
  const std::int32_t playhead = ui.playhead_tick();
  const std::int32_t range_in = ui.loop_in_tick();
  const std::int32_t range_out = ui.loop_out_tick();
  Value transport{{"playing", ui.playing()},
                  {"playhead_tick", playhead},
                  {"playhead_seconds", ticks_to_seconds(playhead, num, den)},
                  {"speed_num", ui.speed_num()},
                  {"speed_den", ui.speed_den()},
                  {"loop_enabled", ui.loop_enabled()},
                  {"range_in_tick", range_in},
                  {"range_out_tick", range_out},
                  {"range_in_seconds", range_seconds(range_in)},
                  {"range_out_seconds", range_seconds(range_out)}};

  Value selection = clip_selection_json(ui);
  Value timeline{{"zoom", f32_json(ui.zoom())},
                 {"scroll_x", f32_json(ui.scroll_x())},
                 {"scroll_y", f32_json(ui.scroll_y())},
                 {"selected_track_id", std::move(selection["selected_track_id"])},
                 {"selected_clip_id", std::move(selection["selected_clip_id"])},
                 {"selected_clip_ids", std::move(selection["selected_clip_ids"])}};

  Value sequence_json{{"fps_num", num},
                      {"fps_den", den},
                      {"duration_ticks", duration},
                      {"duration_seconds", ticks_to_seconds(duration, num, den)}};

  Value panels{{"library", ui.flag(UiFlag::LibraryPanel)},
               {"inspector", ui.flag(UiFlag::InspectorPanel)},
               {"assistant", ui.flag(UiFlag::AssistantPanel)},
               {"timeline", ui.flag(UiFlag::TimelinePanel)},
               {"preview", ui.flag(UiFlag::PreviewFullscreen)},
               {"library_width", f32_json(ui.library_width())},
               {"inspector_width", f32_json(ui.inspector_width())},
               {"assistant_width", f32_json(ui.assistant_width())},
               {"timeline_height", f32_json(ui.timeline_height())}};

  Value dialogs{{"settings", ui.flag(UiFlag::SettingsDialog)},
                {"export", ui.flag(UiFlag::ExportDialog)},
                {"canvas", ui.flag(UiFlag::CanvasPopover)},
                {"relink", ui.flag(UiFlag::RelinkDialog)},
                {"confirm_delete_media", ui.flag(UiFlag::ConfirmDeleteMedia)}};

  Value window{{"position", {{"x", position.x}, {"y", position.y}}},
               {"size", {{"width", size.width}, {"height", size.height}}},
               {"minimized", ui.minimized()},
               {"maximized", ui.maximized()},
               {"fullscreen", ui.fullscreen()}};

  Value state = Value::object();
  state["transport"] = std::move(transport);
  state["timeline"] = std::move(timeline);
  state["sequence"] = std::move(sequence_json);
  state["theme"] = theme_key(ui.theme_index());
  state["panels"] = std::move(panels);
  state["dialogs"] = std::move(dialogs);
  state["launch_visible"] = ui.flag(UiFlag::LaunchScreen);
  state["window"] = std::move(window);
  return state;
}

AppControlReply execute_app_control(AppControlUi& ui, const AppControlRequest& request) {
  if (std::holds_alternative<Request::State>(request.value)) return app_state_snapshot(ui);
  if (is_timeline_tool(request))
    if (auto available = check_timeline_control_available(ui); !available) return Failure(available.error());
  auto result = act(ui, request);
  if (!result) return Failure(std::move(result).error());
  Value answer = Value::object();
  answer["result"] = std::move(*result);
  answer["state"] = app_state_snapshot(ui);
  return answer;
}

AppControlReply UiAppControlWindow::execute_app_control(const AppControlRequest& request) {
  return agent_app_control::execute_app_control(*ui_, request);
}

AppControlReply wait_for_app_control_reply(Receiver<AppControlReply>& reply, const ai::CancelFlag& cancel,
                                           std::atomic<bool>& abandoned, std::chrono::milliseconds budget) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto give_up = [&](std::string_view text) -> AppControlReply {
    abandoned.store(true);
    return Failure(std::string(text));
  };
  for (;;) {
    if (cancel.load()) return give_up(kCancelledWaiting);
    const Clock::duration elapsed = Clock::now() - start;
    if (elapsed >= budget) return give_up(kTimedOut);
    const Clock::duration slice = std::min<Clock::duration>(budget - elapsed, kReplySlice);
    auto received = reply.recv_for(slice);
    if (received) {
      if (cancel.load()) return give_up(kCancelledWaiting);
      return std::move(*received);
    }
    if (received.error() == RecvError::Disconnected) return give_up(kReplyClosed);
  }
}

std::vector<ai::HostToolSpec> AppControlExecutor::specs() const { return app_control_specs(); }

std::expected<std::optional<agent::ImportFileIdentity>, std::string> AppControlExecutor::validate(
    std::string_view name, const json::Value& arguments, const ai::CancelFlag& /*cancel*/) {
  auto parsed = parse_app_control_request(name, arguments);
  if (!parsed) return Failure(std::move(parsed).error());
  return std::nullopt;
}

std::expected<ai::ToolOutput, std::string> AppControlExecutor::execute(
    std::string_view name, const json::Value& arguments, const std::optional<agent::ImportFileIdentity>& /*approved*/,
    const ai::CancelFlag& cancel) {
  if (cancel.load()) return Failure(std::string(kCancelledBeforeRun));
  auto request = parse_app_control_request(name, arguments);
  if (!request) return Failure(std::move(request).error());

  // A theme is stored before the UI is touched; once stored it is always
  // given its chance to be applied, whatever the stop button says.
  const auto* theme = std::get_if<Request::SetTheme>(&request->value);
  const bool is_theme = theme != nullptr;
  if (is_theme) {
    if (auto saved = save_app_theme(parts_.settings_path, theme->theme); !saved)
      return Failure(std::move(saved).error());
  } else if (cancel.load()) {
    return Failure(std::string(kCancelledBeforeDispatch));
  }

  auto [sender, receiver] = bounded_channel<AppControlReply>(1);
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto posted =
      parts_.poster->post(run_app_control_on_ui(std::move(*request), std::move(sender), parts_.window, abandoned));
  if (!posted) {
    abandoned->store(true);
    log::debug(kLogTarget, "agent app-control event-loop dispatch failed",
               log::kv("error", posted.error().text));
    return Failure(std::string(kEventLoopGone));
  }

  const ai::CancelFlag never_cancelled{false};
  AppControlReply reply =
      wait_for_app_control_reply(receiver, is_theme ? never_cancelled : cancel, *abandoned, parts_.reply_budget);
  if (!reply) return Failure(std::move(reply).error());
  auto text = agent_host_json::encode_tool_response(*reply);
  if (!text) return Failure("could not encode app-control response: " + text.error());
  return ai::ToolOutput{std::move(*text), {}};
}

}  // namespace morvane::desktop::agent_app_control
