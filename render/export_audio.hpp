#pragma once
// Export audio mixdown: the audible clips of a timeline mixed into 48 kHz
// stereo blocks of interleaved f32 samples, left first.
//
// `build_audio_mix_plan` walks the project once and keeps every clip that is
// heard as an `AudioMixEntry`, with its timeline and source positions already
// in 48 kHz sample frames. `mix_audio_block` then fills any range of sample
// frames: it opens each clip's source on first use (through the speech
// denoiser when the clip asks for it), reads or resamples the part that falls
// into the block, applies the volume envelope and fades, sums the clips in
// plan order and clamps once at the end. A mixed range does not depend on how
// it is cut into blocks: contiguous blocks seek each source to where it stands
// already, which costs nothing and keeps a denoiser running.
//
// Thread-compatible: a plan and its sources belong to the thread that mixes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "decoder/audio_reader.hpp"
#include "decoder/error.hpp"
#include "models/param.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "render/audio_dsp.hpp"

namespace morvane::render {

inline constexpr std::uint32_t kMixSampleRate = 48000;
inline constexpr std::uint16_t kMixChannels = 2;

// trunc(ticks × den × 48000 ÷ num), exact, limited to the signed 64-bit
// range; 0 for a rate that is not positive.
std::int64_t ticks_to_mix_frames(std::int64_t ticks, models::Rational rate) noexcept;

// How a clip's source is mapped onto its timeline span.
struct AudioRetime {
  struct Identity {};
  struct ConstantSpeed {
    models::Rational speed;
  };
  struct SpeedCurve {
    models::Param<float> curve;
  };
  std::variant<Identity, ConstantSpeed, SpeedCurve> value;
};

// One heard clip. Positions are 48 kHz sample frames: `start`, `end` and the
// fades at the timeline's rate, `source_start` and `source_duration` at the
// source range's rate. `volume`'s keyframe ticks are clip-local sample frames.
struct AudioMixEntry {
  std::string path;
  models::Param<float> volume;
  AudioRetime retime;
  std::int64_t source_duration = 0;  // SpeedCurve only
  double curve_total = 0.0;          // SpeedCurve only: the curve's integral over the clip
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t source_start = 0;
  std::int64_t fade_in = 0;
  std::int64_t fade_out = 0;
  std::unique_ptr<decoder::AudioSource> source;  // opened by the first block that needs it
  bool denoise = false;
  bool exhausted = false;  // the source came back short; silent from then on
  // Retimed entries: the source frames of the last read, the first at
  // `carry_first` (frames from `source_start`).
  std::vector<float> carry;
  std::int64_t carry_first = 0;
};

struct AudioMixPlan {
  std::vector<AudioMixEntry> entries;  // never empty
  std::vector<float> read_buffer;
  std::vector<float> resample_buffer;
  // The noise suppressor of denoised clips, one state per channel.
  SpeechDenoiserFactory make_denoiser = make_speech_denoiser;
};

// Nothing when no clip of the project is heard.
std::optional<AudioMixPlan> build_audio_mix_plan(const models::Project& project);

// Fills `out` (2 × n samples) with the mix of sample frames start … start + n − 1.
// Failures are Decode "{stage} {path}: {error}" with the stage "open audio
// source", "seek audio source" or "decode audio source"; the block is then
// left partly mixed.
Status<decoder::DecodeError> mix_audio_block(AudioMixPlan& plan, std::int64_t start, std::span<float> out);

// The entry's file read at 48 kHz stereo, through the denoiser when asked.
decoder::DecodeResult<std::unique_ptr<decoder::AudioSource>> open_mix_source(
    const AudioMixEntry& entry, const SpeechDenoiserFactory& make_denoiser = make_speech_denoiser);

// Adds `count` interleaved stereo frames of `samples`, the first at timeline
// frame `first`, into `out` from sample `offset` on, each scaled by the
// entry's gain at its frame.
void mix_scaled_into(const AudioMixEntry& entry, std::int64_t first, std::uint64_t count, std::size_t offset,
                     std::span<float> out, std::span<const float> samples);

}  // namespace morvane::render
