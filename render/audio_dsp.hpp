#pragma once
// Speech denoising of an audio stream. `DenoisedSource` wraps an
// `AudioSource`, splits its interleaved samples per channel, runs each channel
// through its own `SpeechDenoiser` state in frames of 480 samples (10 ms at
// 48 kHz) and hands the cleaned samples back interleaved.
//
// After creation and after every seek the denoiser starts afresh and its
// first processed frame is thrown away, so N frames read from such a point
// yield (floor(N / 480) - 1) * 480 frames; a final remainder shorter than a
// frame never comes out. Output beyond what a read asked for waits for the
// next read, unless a seek discards it. A seek to the frame the next read
// would deliver anyway changes nothing, so a caller that seeks before every
// block of a contiguous stream keeps one denoiser run going.
//
// Thread-compatible: a source is used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "decoder/audio_reader.hpp"
#include "render/error.hpp"

namespace morvane::render {

inline constexpr std::size_t kDenoiseFrame = 480;

// One stream's noise suppressor: 480 input samples in the 16-bit range (as
// floats) give 480 output samples in the same range. Keeps its own memory
// from frame to frame.
class SpeechDenoiser {
 public:
  virtual ~SpeechDenoiser() = default;
  virtual void process(std::span<const float, kDenoiseFrame> in, std::span<float, kDenoiseFrame> out) = 0;
};

using SpeechDenoiserFactory = std::function<std::unique_ptr<SpeechDenoiser>()>;

// The platform suppressor (speexdsp's preprocessor, noise suppression only)
// for 48 kHz.
std::unique_ptr<SpeechDenoiser> make_speech_denoiser();

class DenoisedSource final : public decoder::AudioSource {
 public:
  DenoisedSource(std::unique_ptr<decoder::AudioSource> inner, std::size_t channels,
                 SpeechDenoiserFactory make_state = make_speech_denoiser);

  std::expected<std::uint64_t, DecodeError> read_samples(std::span<float> out) override;
  // Resets every channel's denoiser, drops everything buffered, then seeks
  // `inner`; a seek to `position()` does nothing.
  Status<DecodeError> seek(std::int64_t frame) override;
  // The frame the next read delivers: `inner`'s position until the first
  // read after creation or a seek, then that read's start plus every frame
  // delivered since.
  std::optional<std::uint64_t> position() const override;

 private:
  // A queue of samples that only grows its storage; the front moves on.
  struct SampleQueue {
    std::vector<float> samples;
    std::size_t head = 0;
    std::size_t size() const { return samples.size() - head; }
    void clear() { samples.clear(); head = 0; }
    void drop_front(std::size_t n);
  };

  std::expected<std::uint64_t, DecodeError> denoise_block(std::span<float> out);
  void reset_states();
  void process_ready_frames();

  std::unique_ptr<decoder::AudioSource> inner_;
  std::size_t channels_;
  SpeechDenoiserFactory make_state_;
  std::vector<std::unique_ptr<SpeechDenoiser>> states_;
  SampleQueue pending_;
  std::vector<SampleQueue> channel_input_;
  std::vector<std::array<float, kDenoiseFrame>> frame_in_;
  std::vector<std::array<float, kDenoiseFrame>> frame_out_;
  std::vector<float> scratch_;
  bool discard_next_ = true;
  bool reading_ = false;                     // a read happened since the last reset
  std::optional<std::uint64_t> read_start_;  // where that run of reads started
  std::uint64_t delivered_ = 0;              // frames handed out since then
  std::uint64_t consumed_since_reset_ = 0;   // frames read from `inner` since the last reset
};

}  // namespace morvane::render
