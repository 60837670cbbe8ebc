#pragma once
// The assistant's app tools at work: the host's `app` executor, which
// parses a call, stores a new theme first, posts the request to the UI
// thread and waits up to 2 seconds for its one-slot reply; and, on the UI
// thread, the actions themselves over `AppControlUi`, each answered with its
// result and a snapshot of the editor's state taken afterwards.
//
// `AppControlUi` is the editor as these tools see it: the layout, timeline,
// theme and editor properties they read and write, the timeline controls
// and window callbacks they call, and the native window. The Qt binding and
// the tests' fake implement it. Everything below that takes an
// `AppControlUi` runs on the UI thread only; `AppControlExecutor` and
// `wait_for_app_control_reply` run on the assistant's thread. The abandon
// flag is the only state the two sides share.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_host.hpp"
#include "core/channel.hpp"
#include "core/json.hpp"
#include "core/ui_poster.hpp"
#include "desktop/agent/tool_host.hpp"
#include "desktop/agent_app_control/parse.hpp"
#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/selection.hpp"

namespace morvane::desktop::agent_app_control {


inline constexpr std::chrono::milliseconds kReplyBudget{2000};
inline constexpr std::chrono::milliseconds kReplySlice{25};

// The layout's boolean properties the app tools read or set.
enum class UiFlag : std::uint8_t {
  LibraryPanel,
  InspectorPanel,
  AssistantPanel,
  TimelinePanel,
  PreviewFullscreen,  // the "preview" panel
  SettingsDialog,
  ExportDialog,
  CanvasPopover,
  RelinkDialog,
  ConfirmDeleteMedia,
  LaunchScreen,
};

struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class AppControlUi {
 public:
  virtual ~AppControlUi() = default;

  // Layout.
  virtual bool flag(UiFlag flag) const = 0;
  virtual void set_flag(UiFlag flag, bool value) = 0;

  // Timeline state.
  virtual bool playing() const = 0;
  virtual std::int32_t playhead_tick() const = 0;
  virtual void set_playhead_tick(std::int32_t tick) = 0;
  virtual std::int32_t speed_num() const = 0;
  virtual std::int32_t speed_den() const = 0;
  virtual bool loop_enabled() const = 0;
  virtual void set_loop_enabled(bool enabled) = 0;
  virtual std::int32_t loop_in_tick() const = 0;  // -1: unset
  virtual std::int32_t loop_out_tick() const = 0;
  virtual void set_loop_in_tick(std::int32_t tick) = 0;
  virtual void set_loop_out_tick(std::int32_t tick) = 0;
  virtual float zoom() const = 0;  // logical pixels per frame
  virtual std::string selected_track_id() const = 0;
  virtual std::string selected_clip_id() const = 0;
  virtual timeline::SelectionModel selected_clip_ids() const = 0;
  virtual bool link_mode() const = 0;
  // Stores the anchor clip, its track and the id list together.
  virtual void set_selected_clips(const timeline::ClipSelection& selection) = 0;

  // Theme: 0 default, 1 amber, 2 dark-blue.
  virtual std::int32_t theme_index() const = 0;
  virtual void set_theme_index(std::int32_t index) = 0;

  // Editor state.
  virtual timeline::SequenceData sequence() const = 0;
  virtual std::string session_error() const = 0;  // non-empty while the error overlay shows

  // Timeline viewport, logical pixels.
  virtual float scroll_x() const = 0;
  virtual float scroll_y() const = 0;

  // Timeline controls.
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void toggle_playback() = 0;
  virtual void seek_to_start() = 0;
  virtual void set_zoom(float zoom) = 0;
  virtual void zoom_in() = 0;
  virtual void zoom_out() = 0;
  virtual void zoom_to_fit() = 0;
  virtual std::int32_t end_frame() = 0;
  // The sequence-end callback: the end of `sequence` in timeline frames.
  virtual std::int32_t sequence_end_frame(const timeline::SequenceData& sequence) = 0;

  // Window chrome callbacks.
  virtual void request_close() = 0;
  virtual void minimize() = 0;
  virtual void set_maximized(bool maximized) = 0;

  // The toolkit window.
  virtual bool minimized() const = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual bool maximized() const = 0;
  virtual bool fullscreen() const = 0;

  // The window adapter, physical pixels. A platform that cannot report the
  // position (Wayland) gives 0,0 and ignores a move.
  virtual WindowPosition window_position() const = 0;
  virtual WindowSize window_size() const = 0;
  virtual void set_window_position(std::int32_t x, std::int32_t y) = 0;
  virtual void set_window_size(std::uint32_t width, std::uint32_t height) = 0;

  // The main window's panel sizes, logical pixels.
  virtual float library_width() const = 0;
  virtual float inspector_width() const = 0;
  virtual float assistant_width() const = 0;
  virtual float timeline_height() const = 0;
};

// round(seconds × num ÷ den), halves away from zero; 2147483647 at or above
// it, 0 for a negative result. The rate must be valid (both parts ≥ 1).
std::int32_t seconds_to_ticks(double seconds, std::int32_t num, std::int32_t den);
// ticks × den ÷ num, or 0 while the rate is unknown (a part below 1).
double ticks_to_seconds(std::int64_t ticks, std::int32_t num, std::int32_t den);

// Nothing, or why the timeline tools cannot act now.
std::expected<void, std::string> check_timeline_control_available(const AppControlUi& ui);

// {"selected_clip_id", "selected_clip_ids", "selected_track_id"}.
json::Value clip_selection_json(const AppControlUi& ui);

// The editor's state as one object: "dialogs", "launch_visible", "panels",
// "sequence", "theme", "timeline", "transport", "window".
json::Value app_state_snapshot(AppControlUi& ui);

// The snapshot alone for `State`; else {"result", "state"} after the action,
// or the error text with nothing changed.
AppControlReply execute_app_control(AppControlUi& ui, const AppControlRequest& request);

// The main window as the UI job reaches it.
class UiAppControlWindow final : public AppControlWindow {
 public:
  explicit UiAppControlWindow(std::shared_ptr<AppControlUi> ui) : ui_(std::move(ui)) {}
  AppControlReply execute_app_control(const AppControlRequest& request) override;

 private:
  std::shared_ptr<AppControlUi> ui_;
};

// Waits at most 2 seconds, in slices of at most 25 ms so a stop is seen
// quickly; sets `abandoned` on every exit without a usable answer.
AppControlReply wait_for_app_control_reply(Receiver<AppControlReply>& reply, const ai::CancelFlag& cancel,
                                           std::atomic<bool>& abandoned,
                                           std::chrono::milliseconds budget = kReplyBudget);

struct AppControlParts {
  std::shared_ptr<UiPoster> poster;
  UiHandle<AppControlWindow> window;
  std::filesystem::path settings_path;
  std::chrono::milliseconds reply_budget = kReplyBudget;  // shorter in tests only
};

// The host's `app` executor.
class AppControlExecutor final : public agent::HostToolExecutor {
 public:
  explicit AppControlExecutor(AppControlParts parts) : parts_(std::move(parts)) {}

  std::vector<ai::HostToolSpec> specs() const override;
  // Parses only; the app tools need no file identity.
  std::expected<std::optional<agent::ImportFileIdentity>, std::string> validate(
      std::string_view name, const json::Value& arguments, const ai::CancelFlag& cancel) override;
  std::expected<ai::ToolOutput, std::string> execute(std::string_view name, const json::Value& arguments,
                                                     const std::optional<agent::ImportFileIdentity>& approved,
                                                     const ai::CancelFlag& cancel) override;

 private:
  AppControlParts parts_;
};

}  // namespace morvane::desktop::agent_app_control
