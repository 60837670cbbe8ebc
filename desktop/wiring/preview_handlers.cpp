#include "desktop/wiring/preview_handlers.hpp"

#include <cmath>
#include <limits>

namespace morvane::desktop::app {
namespace {

using C = preview_worker::PreviewCommand;

}  // namespace

std::uint32_t physical_pixels(float logical, double scale) noexcept {
  const double value = std::round(static_cast<double>(logical) * scale);  // halves away from zero
  if (std::isnan(value) || value <= 0.0) return 0;
  constexpr double top = std::numeric_limits<std::uint32_t>::max();
  if (value >= top) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

void scrub_to(const WindowRef& ref, PreviewHandlerDeps& deps, std::int32_t tick) {
  deps.gate->note_frame_request();
  (void)deps.preview.send(C{C::RequestFrame{tick}});
  if (MainWindow* main = ref.upgrade(); main != nullptr && main->globals().timeline().playing()) return;
  if (!deps.audio) return;
  const std::int64_t generation = deps.clock->generation.fetch_add(1) + 1;
  deps.clock->playing.store(false);
  deps.clock->scrub.store(true);
  (void)deps.audio->send(
      MixerCommand{MixerCommand::Scrub{tick, static_cast<std::uint64_t>(generation)}});
}

void install_preview_handlers(const WindowRef& ref, PreviewHandlerDeps deps) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  auto shared = std::make_shared<PreviewHandlerDeps>(std::move(deps));
  ui::EditorState& editor = main->globals().editor();

  main->globals().preview().on_set_viewport_size([ref, shared](float width, float height) {
    double scale = 1.0;
    if (MainWindow* window = ref.upgrade(); window != nullptr && window->window() != nullptr) {
      scale = window->window()->devicePixelRatio();
    }
    (void)shared->preview.send(C{C::SetViewportSize{physical_pixels(width, scale), physical_pixels(height, scale)}});
  });
  editor.on_seek([ref, shared](int tick) { scrub_to(ref, *shared, tick); });
  editor.on_request_frame([shared](int tick) { (void)shared->preview.send(C{C::RequestFrame{tick}}); });
  editor.on_refresh_frame([ref, shared] {
    MainWindow* window = ref.upgrade();
    if (window == nullptr) return;
    (void)shared->preview.send(C{C::RequestFrame{window->globals().timeline().playhead_tick()}});
  });
  editor.on_set_main_lane_magnet([shared](bool on) { (void)shared->preview.send(C{C::SetMainLaneMagnet{on}}); });
  editor.on_undo([shared] { (void)shared->preview.send(C{C::Undo{}}); });
  editor.on_redo([shared] { (void)shared->preview.send(C{C::Redo{}}); });
}

}  // namespace morvane::desktop::app
