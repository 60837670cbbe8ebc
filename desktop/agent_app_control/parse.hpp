#pragma once
// The assistant's twelve app tools (app_seek, app_state, app_panel, ...):
// their JSON arguments checked and turned into one typed
// `AppControlRequest`, the closure that runs a request on the UI thread, and
// the theme choice stored in the settings file.
//
// `parse_app_control_request` is pure and `save_app_theme` reads and writes
// the settings file; both run on the assistant thread. The closure made by
// `run_app_control_on_ui` runs on the UI thread; its abandoned flag is set
// by the waiting dispatcher when it gives up, and is read before the request
// runs and again before the answer is sent.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "core/ui_poster.hpp"

namespace morvane::desktop::agent_app_control {


enum class PlaybackAction : std::uint8_t { Play, Pause, Toggle, Stop };
enum class LoopAction : std::uint8_t { Set, Enable, Disable, Clear };
enum class ZoomAction : std::uint8_t { Set, In, Out, Fit };
enum class PanelAction : std::uint8_t { Show, Hide, Toggle };
enum class PanelId : std::uint8_t { Library, Inspector, Assistant, Timeline, Preview, Settings, Export, Canvas };
enum class WindowAction : std::uint8_t { Minimize, Restore, Maximize, Fullscreen, ExitFullscreen };

struct AppControlRequest {
  struct SelectClip {
    std::string clip;
    friend bool operator==(const SelectClip&, const SelectClip&) = default;
  };
  struct ToggleClip {
    std::string clip;
    friend bool operator==(const ToggleClip&, const ToggleClip&) = default;
  };
  struct ClearSelection {
    friend bool operator==(const ClearSelection&, const ClearSelection&) = default;
  };
  struct State {
    friend bool operator==(const State&, const State&) = default;
  };
  struct Playback {
    PlaybackAction action = PlaybackAction::Play;
    friend bool operator==(const Playback&, const Playback&) = default;
  };
  struct Seek {
    double seconds = 0.0;
    friend bool operator==(const Seek&, const Seek&) = default;
  };
  // `start_seconds` and `end_seconds` mean something only for `Set`.
  struct LoopRange {
    LoopAction action = LoopAction::Set;
    double start_seconds = 0.0;
    double end_seconds = 0.0;
    friend bool operator==(const LoopRange&, const LoopRange&) = default;
  };
  // `value` means something only for `Set`.
  struct TimelineZoom {
    ZoomAction action = ZoomAction::Set;
    float value = 0.0F;
    friend bool operator==(const TimelineZoom&, const TimelineZoom&) = default;
  };
  struct Panel {
    PanelAction action = PanelAction::Show;
    PanelId panel = PanelId::Library;
    friend bool operator==(const Panel&, const Panel&) = default;
  };
  // 0 "default", 1 "amber", 2 "dark-blue".
  struct SetTheme {
    std::uint8_t theme = 0;
    friend bool operator==(const SetTheme&, const SetTheme&) = default;
  };
  struct Window {
    WindowAction action = WindowAction::Minimize;
    friend bool operator==(const Window&, const Window&) = default;
  };
  struct MoveWindow {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const MoveWindow&, const MoveWindow&) = default;
  };
  struct ResizeWindow {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ResizeWindow&, const ResizeWindow&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };

  std::variant<SelectClip, ToggleClip, ClearSelection, State, Playback, Seek, LoopRange, TimelineZoom, Panel, SetTheme,
               Window, MoveWindow, ResizeWindow, Close>
      value;
  friend bool operator==(const AppControlRequest&, const AppControlRequest&) = default;
};

// The first failing check's text, for the model; nothing is logged.
std::expected<AppControlRequest, std::string> parse_app_control_request(std::string_view tool,
                                                                        const json::Value& arguments);

// ---- running a request on the UI thread ------------------------------------------

// The main window as the app tools reach it; lives on the UI thread.
class AppControlWindow {
 public:
  virtual ~AppControlWindow() = default;
  virtual std::expected<json::Value, std::string> execute_app_control(const AppControlRequest& request) = 0;
};

using AppControlReply = std::expected<json::Value, std::string>;

inline constexpr std::string_view kWindowClosedText = "the Morvane window is closed";

// The closure the dispatcher posts: does nothing once `abandoned` is set;
// answers "the Morvane window is closed" off the UI thread or once the
// window is gone; drops its answer when `abandoned` was set meanwhile.
UiClosure run_app_control_on_ui(AppControlRequest request, Sender<AppControlReply> reply,
                                UiHandle<AppControlWindow> window, std::shared_ptr<std::atomic<bool>> abandoned);

// Stores the theme in the settings file read afresh, so a malformed file is
// never overwritten from here.
std::expected<void, std::string> save_app_theme(const std::filesystem::path& settings_path, std::uint8_t theme);

}  // namespace morvane::desktop::agent_app_control
