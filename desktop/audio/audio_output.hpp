#pragma once
// Playback sound. `start_audio_output` opens the default output device for
// 48 kHz 32-bit float and starts the mix thread "morvane-audio-mixer". The
// mix thread takes project copies from the preview worker and transport
// messages from the UI on the mixer channel, mixes the timeline into blocks
// of 1024 stereo frames and queues them (at most six) for the device
// callback, which plays them and counts the frames it played: that count is
// the playback clock. Without a usable device the program plays silently
// and the UI's playhead follows wall time (sample rate 0).
//
// Threads: `AudioMixer` belongs to the mix thread; `fill_audio_output` runs
// on the platform's audio thread with its `CallbackState`; `PlaybackState`
// is shared by both and the UI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "desktop/audio/audio_host.hpp"
#include "desktop/audio/block_ring.hpp"
#include "desktop/audio/mixer_command.hpp"
#include "desktop/audio/playback_state.hpp"
#include "models/project.hpp"
#include "render/export_audio.hpp"

namespace morvane::desktop::audio {

inline constexpr std::uint32_t kOutputSampleRate = 48000;
// Blocks a scrub plays while paused (4096 frames, about 85 ms).
inline constexpr int kScrubBlocks = 4;

// The handle kept by the start-up wiring for the program's lifetime.
// Dropping it stops the stream and ends the mix thread.
class AudioOutput {
 public:
  AudioOutput();
  AudioOutput(AudioOutput&&) noexcept;
  AudioOutput& operator=(AudioOutput&&) noexcept;
  ~AudioOutput();

  // Absent when audio output is unavailable.
  std::optional<Sender<MixerCommand>> mixer;
  std::shared_ptr<PlaybackState> playback = std::make_shared<PlaybackState>();
  // 48000 when audio output works, 0 when it is unavailable.
  std::uint32_t sample_rate = 0;
  std::uint16_t device_channels = 0;

  struct Running;

 private:
  friend AudioOutput start_audio_output(AudioHost& host);
  std::unique_ptr<Running> running_;
};

// Never fails: unavailability is logged and shows as sample rate 0.
AudioOutput start_audio_output(AudioHost& host);
// On the platform's default host (PortAudio).
AudioOutput start_audio_output();

// 48 kHz sample frame of `tick` at `rate`; 0 when the rate is not positive.
std::int64_t tick_to_sample_frame(std::int64_t tick, models::Rational rate) noexcept;

// The mix thread's state machine.
class AudioMixer {
 public:
  void handle(MixerCommand command);
  // Rebuilds the mix plan when something changed since the last build.
  void refresh_plan();
  // Playing, or a scrub still owes blocks.
  bool wants_blocks() const noexcept { return playing_ || scrub_budget_ > 0; }
  // Mixes the block at the position for the current generation and moves on.
  void mix_next(AudioBlock& block);

  std::int64_t position() const noexcept { return position_; }
  std::uint64_t generation() const noexcept { return generation_; }
  bool playing() const noexcept { return playing_; }
  int scrub_budget() const noexcept { return scrub_budget_; }
  bool has_plan() const noexcept { return plan_.has_value(); }
  bool dirty() const noexcept { return dirty_; }

 private:
  std::unique_ptr<models::Project> project_;
  std::optional<render::AudioMixPlan> plan_;
  bool dirty_ = false;
  std::int64_t position_ = 0;
  std::uint64_t generation_ = 0;
  models::Rational rate_{0, 0};
  bool playing_ = false;
  int scrub_budget_ = 0;
};

// Body of the mix thread: ends when the command channel or the ring closes.
void audio_mix_loop(Receiver<MixerCommand> commands, std::shared_ptr<AudioBlockRing> blocks);

// What the device callback owns.
struct CallbackState {
  std::shared_ptr<AudioBlockRing> blocks;
  std::shared_ptr<PlaybackState> playback;
  std::uint16_t channels = 2;
  const AudioBlock* current = nullptr;
  std::size_t read_frame = 0;
};

// One device buffer: interleaved floats, a multiple of the channel count.
void fill_audio_output(std::span<float> buffer, CallbackState& state) noexcept;

void log_audio_stream_error(std::string_view error);

}  // namespace morvane::desktop::audio
