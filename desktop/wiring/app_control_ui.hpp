#pragma once
// The app tools' view of the editor (`AppControlUi`) over the Qt globals of
// one main window, the plain editor record behind them and the main
// window's toolkit window, which is also its window adapter.
//
// UI thread only. The globals and the window are held weakly: once the main
// window is gone, reads give defaults and writes do nothing.

#include <QPointer>
#include <QQuickWindow>

#include <filesystem>
#include <memory>

#include "core/ui_poster.hpp"
#include "desktop/agent_app_control/execute.hpp"
#include "desktop/timeline/editor_state.hpp"
#include "desktop/wiring/main_window.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::app {

class QtAppControlUi final : public agent_app_control::AppControlUi {
 public:
  // `editor` is the plain record the globals' sequence and session error
  // are copied from.
  QtAppControlUi(ui::UiGlobals& globals, QQuickWindow* window, std::shared_ptr<const EditorState> editor)
      : globals_(&globals), window_(window), editor_(std::move(editor)) {}

  bool flag(agent_app_control::UiFlag flag) const override;
  void set_flag(agent_app_control::UiFlag flag, bool value) override;

  bool playing() const override;
  std::int32_t playhead_tick() const override;
  void set_playhead_tick(std::int32_t tick) override;
  std::int32_t speed_num() const override;
  std::int32_t speed_den() const override;
  bool loop_enabled() const override;
  void set_loop_enabled(bool enabled) override;
  std::int32_t loop_in_tick() const override;
  std::int32_t loop_out_tick() const override;
  void set_loop_in_tick(std::int32_t tick) override;
  void set_loop_out_tick(std::int32_t tick) override;
  float zoom() const override;
  std::string selected_track_id() const override;
  std::string selected_clip_id() const override;
  timeline::SelectionModel selected_clip_ids() const override;
  bool link_mode() const override;
  void set_selected_clips(const timeline::ClipSelection& selection) override;

  std::int32_t theme_index() const override;
  void set_theme_index(std::int32_t index) override;

  timeline::SequenceData sequence() const override;
  std::string session_error() const override;

  float scroll_x() const override;
  float scroll_y() const override;

  void play() override;
  void pause() override;
  void toggle_playback() override;
  void seek_to_start() override;
  void set_zoom(float zoom) override;
  void zoom_in() override;
  void zoom_out() override;
  void zoom_to_fit() override;
  std::int32_t end_frame() override;
  std::int32_t sequence_end_frame(const timeline::SequenceData& sequence) override;

  void request_close() override;
  void minimize() override;
  void set_maximized(bool maximized) override;

  bool minimized() const override;
  void set_minimized(bool minimized) override;
  bool maximized() const override;
  bool fullscreen() const override;

  agent_app_control::WindowPosition window_position() const override;
  agent_app_control::WindowSize window_size() const override;
  void set_window_position(std::int32_t x, std::int32_t y) override;
  void set_window_size(std::uint32_t width, std::uint32_t height) override;

  float library_width() const override;
  float inspector_width() const override;
  float assistant_width() const override;
  float timeline_height() const override;

 private:
  float root_size(const char* name) const;

  QPointer<ui::UiGlobals> globals_;
  QPointer<QQuickWindow> window_;
  std::shared_ptr<const EditorState> editor_;
};

// The app tools of one main window. `window` is what the posted UI jobs
// reach: the caller keeps it on the UI thread for as long as the main window
// lives; once it is dropped, the tools answer "the Morvane window is closed".
struct AppControlBinding {
  std::shared_ptr<agent_app_control::AppControlWindow> window;
  std::shared_ptr<agent_app_control::AppControlExecutor> executor;
};

// On the UI thread.
AppControlBinding bind_app_control(MainWindow& window, std::shared_ptr<const EditorState> editor,
                                   std::shared_ptr<UiPoster> poster, std::filesystem::path settings_path);

}  // namespace morvane::desktop::app
