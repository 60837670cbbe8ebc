#pragma once
// The canvas-side wirings: the playback transport and the clip strips
// (`wire_canvas_callbacks`, which also installs the pure query callbacks),
// and the preview canvas's view callbacks and transform-gesture handlers
// (`wire_helper_callbacks`).
//
// Every handler runs on the UI thread; none blocks. Messages to the mixer
// and the workers are sent without waiting, and a send to a worker that has
// gone is dropped silently.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "core/channel.hpp"
#include "desktop/audio/mixer_command.hpp"
#include "desktop/audio/playback_state.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "desktop/strips/strip_caches.hpp"

namespace morvane::ui {
class UiGlobals;
}

namespace morvane::desktop {

// What the transport shares with the audio output: the mixer's channel
// (absent without an output device), the clock it advances and its rate.
struct AudioPlayback {
  std::optional<Sender<MixerCommand>> mixer;
  std::shared_ptr<audio::PlaybackState> clock = std::make_shared<audio::PlaybackState>();
  std::uint32_t sample_rate = 0;
};

// The playhead while playing. At speed 1/1 with a mixer, the audio clock:
// start tick + samples × n / (d × rate); otherwise the wall clock:
// start + n × max(now − start, 0) × a / (d × b × 1000). Exact 128-bit
// arithmetic, truncating, saturated to 32 bits; the start frame when the
// rate or speed cannot be used.
std::int32_t playhead_frame(const AudioPlayback& audio, std::int32_t start_frame, std::int32_t start_ms,
                            std::int32_t now_ms, std::int32_t rate_num, std::int32_t rate_den, std::int32_t speed_num,
                            std::int32_t speed_den);

// The tile level of a strip: ceil(log2(min_width / px_per_second)) in
// [-6, 26]; nothing when px_per_second is 0, infinite or not a number.
inline constexpr double kFilmstripTileWidth = 64;
inline constexpr double kWaveformTileWidth = 128;
inline constexpr std::int64_t kMaxStripTiles = 256;

// One clip's strip as the timeline asks for it.
struct StripAsk {
  std::string media_id;         // decimal text
  double source_start_s = 0;    // where the clip starts in its media
  std::int32_t length = 0;      // clip length in frames
  std::int32_t rate_num = 0;
  std::int32_t rate_den = 0;
  double speed = 1;
  double px_per_frame = 0;
  std::int64_t first_block = 0;  // visible 256-pixel blocks of the clip
  std::int64_t last_block = 0;
};

// The visible tiles of `ask` at the tile width, or nothing (empty model).
std::optional<strips::StripQuery> strip_query(const StripAsk& ask, double min_tile_width);

struct CanvasWiring {
  AudioPlayback audio;
  std::shared_ptr<ActivityGate> gate;
  std::optional<Sender<strips::StripWorkerMessage>> strips;
  // The UI thread's caches; `ui_strip_caches()` in the program.
  strips::StripCaches* caches = nullptr;
};

// Installs the query callbacks, the four `PlaybackControl` handlers and the
// two `StripsState` handlers. `globals` must outlive nothing: the stop
// handler holds it weakly.
void wire_canvas_callbacks(ui::UiGlobals& globals, CanvasWiring wiring);

// Installs the `CanvasGeometry` view callbacks and the five transform
// gesture handlers of `EditorState`.
void wire_helper_callbacks(ui::UiGlobals& globals, const preview_worker::PreviewWorkerHandle& preview);

}  // namespace morvane::desktop
