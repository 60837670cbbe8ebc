#pragma once
// The preview panel's and the toolbar's requests to the preview worker: the
// panel's size in physical pixels, the frame under the playhead, scrubbing
// (which also plays a short burst of sound and quiets the background media
// workers), the main-lane magnet, undo and redo. Installed on `PreviewState`
// and `EditorState` by the engine wiring; every handler only sends.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/channel.hpp"
#include "desktop/audio/mixer_command.hpp"
#include "desktop/audio/playback_state.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "desktop/wiring/main_window.hpp"

namespace morvane::desktop::app {

// value × scale rounded half away from zero, saturated into 0..2^32-1
// (not-a-number gives 0).
std::uint32_t physical_pixels(float logical, double scale) noexcept;

struct PreviewHandlerDeps {
  preview_worker::PreviewWorkerHandle preview;
  std::shared_ptr<ActivityGate> gate;
  std::shared_ptr<audio::PlaybackState> clock;
  // Absent without an audio output device.
  std::optional<Sender<MixerCommand>> audio;
};

// The scrub handler (`EditorState.seek`): notes the activity, asks for the
// frame and, unless playing, sends the mixer a `Scrub` with a fresh clock
// generation.
void scrub_to(const WindowRef& ref, PreviewHandlerDeps& deps, std::int32_t tick);

// Installs set_viewport_size, seek, request_frame, refresh_frame,
// set_main_lane_magnet, undo and redo.
void install_preview_handlers(const WindowRef& ref, PreviewHandlerDeps deps);

}  // namespace morvane::desktop::app
