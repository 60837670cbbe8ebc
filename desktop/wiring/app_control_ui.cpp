#include "desktop/wiring/app_control_ui.hpp"

#include <QGuiApplication>
#include <QVariant>

#include <cmath>
#include <string>

#include "desktop/wiring/bind_states.hpp"
#include "desktop/wiring/preview_handlers.hpp"

namespace morvane::desktop::app {

namespace {

using agent_app_control::UiFlag;

// Wayland lets a window neither learn nor choose its position.
bool positions_unknown() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

QString qtext(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool QtAppControlUi::flag(UiFlag flag) const {
  if (!globals_) return false;
  const ui::LayoutState& layout = globals_->layout();
  switch (flag) {
    case UiFlag::LibraryPanel: return layout.library_visible();
    case UiFlag::InspectorPanel: return layout.inspector_visible();
    case UiFlag::AssistantPanel: return layout.assistant_visible();
    case UiFlag::TimelinePanel: return layout.timeline_visible();
    case UiFlag::PreviewFullscreen: return layout.preview_fullscreen();
    case UiFlag::SettingsDialog: return layout.settings_dialog_open();
    case UiFlag::ExportDialog: return layout.export_dialog_open();
    case UiFlag::CanvasPopover: return layout.canvas_dialog_open();
    case UiFlag::RelinkDialog: return layout.relink_dialog_open();
    case UiFlag::ConfirmDeleteMedia: return layout.confirm_delete_media_open();
    case UiFlag::LaunchScreen: return layout.launch_visible();
  }
  return false;
}

void QtAppControlUi::set_flag(UiFlag flag, bool value) {
  if (!globals_) return;
  ui::LayoutState& layout = globals_->layout();
  switch (flag) {
    case UiFlag::LibraryPanel: layout.set_library_visible(value); break;
    case UiFlag::InspectorPanel: layout.set_inspector_visible(value); break;
    case UiFlag::AssistantPanel: layout.set_assistant_visible(value); break;
    case UiFlag::TimelinePanel: layout.set_timeline_visible(value); break;
    case UiFlag::PreviewFullscreen: layout.set_preview_fullscreen(value); break;
    case UiFlag::SettingsDialog: layout.set_settings_dialog_open(value); break;
    case UiFlag::ExportDialog: layout.set_export_dialog_open(value); break;
    case UiFlag::CanvasPopover: layout.set_canvas_dialog_open(value); break;
    case UiFlag::RelinkDialog: layout.set_relink_dialog_open(value); break;
    case UiFlag::ConfirmDeleteMedia: layout.set_confirm_delete_media_open(value); break;
    case UiFlag::LaunchScreen: layout.set_launch_visible(value); break;
  }
}

bool QtAppControlUi::playing() const { return globals_ && globals_->timeline().playing(); }
std::int32_t QtAppControlUi::playhead_tick() const { return globals_ ? globals_->timeline().playhead_tick() : 0; }
void QtAppControlUi::set_playhead_tick(std::int32_t tick) {
  if (globals_) globals_->timeline().set_playhead_tick(tick);
}
std::int32_t QtAppControlUi::speed_num() const { return globals_ ? globals_->timeline().speed_num() : 1; }
std::int32_t QtAppControlUi::speed_den() const { return globals_ ? globals_->timeline().speed_den() : 1; }
bool QtAppControlUi::loop_enabled() const { return globals_ && globals_->timeline().loop_enabled(); }
void QtAppControlUi::set_loop_enabled(bool enabled) {
  if (globals_) globals_->timeline().set_loop_enabled(enabled);
}
std::int32_t QtAppControlUi::loop_in_tick() const { return globals_ ? globals_->timeline().range_in_tick() : -1; }
std::int32_t QtAppControlUi::loop_out_tick() const { return globals_ ? globals_->timeline().range_out_tick() : -1; }
void QtAppControlUi::set_loop_in_tick(std::int32_t tick) {
  if (globals_) globals_->timeline().set_range_in_tick(tick);
}
void QtAppControlUi::set_loop_out_tick(std::int32_t tick) {
  if (globals_) globals_->timeline().set_range_out_tick(tick);
}
float QtAppControlUi::zoom() const { return globals_ ? globals_->timeline().zoom() : 0.0F; }
std::string QtAppControlUi::selected_track_id() const {
  return globals_ ? globals_->timeline().selected_track_id().toStdString() : std::string();
}
std::string QtAppControlUi::selected_clip_id() const {
  return globals_ ? globals_->timeline().selected_clip_id().toStdString() : std::string();
}
timeline::SelectionModel QtAppControlUi::selected_clip_ids() const {
  if (!globals_) return {};
  std::vector<std::string> ids;
  for (const QString& id : globals_->timeline().selected_clip_ids()) ids.push_back(id.toStdString());
  return timeline::SelectionModel(std::move(ids));
}
bool QtAppControlUi::link_mode() const { return globals_ && globals_->timeline().link_mode_enabled(); }
void QtAppControlUi::set_selected_clips(const timeline::ClipSelection& selection) {
  if (!globals_) return;
  QStringList ids;
  for (const std::string& id : selection.ids) ids.append(qtext(id));
  ui::TimelineState& state = globals_->timeline();
  state.set_selected_clip_id(qtext(selection.clip_id));
  state.set_selected_track_id(qtext(selection.track_id));
  state.set_selected_clip_ids(ids);
}

std::int32_t QtAppControlUi::theme_index() const { return globals_ ? globals_->theme().theme() : 0; }
void QtAppControlUi::set_theme_index(std::int32_t index) {
  if (globals_) globals_->theme().set_theme(index);
}

timeline::SequenceData QtAppControlUi::sequence() const {
  return editor_ ? editor_->project_view.sequence : timeline::SequenceData{};
}
std::string QtAppControlUi::session_error() const { return editor_ ? editor_->session_error : std::string(); }

float QtAppControlUi::scroll_x() const { return globals_ ? globals_->viewport().scroll_x() : 0.0F; }
float QtAppControlUi::scroll_y() const { return globals_ ? globals_->viewport().scroll_y() : 0.0F; }

void QtAppControlUi::play() {
  if (globals_) globals_->controls().play();
}
void QtAppControlUi::pause() {
  if (globals_) globals_->controls().pause();
}
void QtAppControlUi::toggle_playback() {
  if (globals_) globals_->controls().toggle_playback();
}
void QtAppControlUi::seek_to_start() {
  if (globals_) globals_->controls().seek_to_start();
}
void QtAppControlUi::set_zoom(float zoom) {
  if (globals_) globals_->controls().set_zoom(zoom);
}
void QtAppControlUi::zoom_in() {
  if (globals_) globals_->controls().zoom_in();
}
void QtAppControlUi::zoom_out() {
  if (globals_) globals_->controls().zoom_out();
}
void QtAppControlUi::zoom_to_fit() {
  if (globals_) globals_->controls().zoom_to_fit();
}
std::int32_t QtAppControlUi::end_frame() { return globals_ ? globals_->controls().end_frame() : 0; }
std::int32_t QtAppControlUi::sequence_end_frame(const timeline::SequenceData& sequence) {
  return globals_ ? globals_->timecode().sequence_end_frame(ui::to_sequence(sequence)) : 0;
}

void QtAppControlUi::request_close() {
  if (globals_) globals_->window_chrome().close();
}
void QtAppControlUi::minimize() {
  if (globals_) globals_->window_chrome().minimize();
}
void QtAppControlUi::set_maximized(bool maximized) {
  if (globals_) globals_->window_chrome().set_maximized(maximized);
}

bool QtAppControlUi::minimized() const { return window_ && (window_->windowStates() & Qt::WindowMinimized); }
void QtAppControlUi::set_minimized(bool minimized) {
  if (!window_) return;
  Qt::WindowStates states = window_->windowStates();
  states.setFlag(Qt::WindowMinimized, minimized);
  window_->setWindowStates(states);
}
bool QtAppControlUi::maximized() const { return window_ && (window_->windowStates() & Qt::WindowMaximized); }
bool QtAppControlUi::fullscreen() const { return window_ && (window_->windowStates() & Qt::WindowFullScreen); }

agent_app_control::WindowPosition QtAppControlUi::window_position() const {
  if (!window_ || positions_unknown()) return {};
  const qreal ratio = window_->devicePixelRatio();
  return {static_cast<std::int32_t>(std::lround(window_->x() * ratio)),
          static_cast<std::int32_t>(std::lround(window_->y() * ratio))};
}
agent_app_control::WindowSize QtAppControlUi::window_size() const {
  if (!window_) return {};
  const qreal ratio = window_->devicePixelRatio();
  return {physical_pixels(static_cast<float>(window_->width()), ratio),
          physical_pixels(static_cast<float>(window_->height()), ratio)};
}
void QtAppControlUi::set_window_position(std::int32_t x, std::int32_t y) {
  if (!window_ || positions_unknown()) return;
  const qreal ratio = window_->devicePixelRatio();
  window_->setPosition(static_cast<int>(std::lround(x / ratio)), static_cast<int>(std::lround(y / ratio)));
}
void QtAppControlUi::set_window_size(std::uint32_t width, std::uint32_t height) {
  if (!window_) return;
  const qreal ratio = window_->devicePixelRatio();
  window_->resize(static_cast<int>(std::lround(width / ratio)), static_cast<int>(std::lround(height / ratio)));
}

float QtAppControlUi::root_size(const char* name) const {
  if (!window_) return 0.0F;
  const QVariant value = window_->property(name);
  return value.isValid() ? value.toFloat() : 0.0F;
}
float QtAppControlUi::library_width() const { return root_size("library_width"); }
float QtAppControlUi::inspector_width() const { return root_size("inspector_width"); }
float QtAppControlUi::assistant_width() const { return root_size("assistant_width"); }
float QtAppControlUi::timeline_height() const { return root_size("timeline_height"); }

AppControlBinding bind_app_control(MainWindow& window, std::shared_ptr<const EditorState> editor,
                                   std::shared_ptr<UiPoster> poster, std::filesystem::path settings_path) {
  auto ui = std::make_shared<QtAppControlUi>(window.globals(), window.window(), std::move(editor));
  AppControlBinding binding;
  binding.window = std::make_shared<agent_app_control::UiAppControlWindow>(std::move(ui));
  binding.executor = std::make_shared<agent_app_control::AppControlExecutor>(agent_app_control::AppControlParts{
      std::move(poster), UiHandle<agent_app_control::AppControlWindow>::bind_here(binding.window),
      std::move(settings_path)});
  return binding;
}

}  // namespace morvane::desktop::app
