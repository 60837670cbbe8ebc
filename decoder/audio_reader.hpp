#pragma once
// AudioReader: decodes the first audio track of a media file and delivers
// interleaved 32-bit float samples at the sample rate and channel count the
// caller chooses, whatever the file holds. The media library decodes at the
// track's own rate; the reader maps channels as each packet arrives (equal
// counts copy, mono goes to every channel, a mono output takes the mean, else
// channel j takes source channel min(j, last)) and converts the rate by linear
// interpolation as samples are read.
//
// The reader keeps an output-rate position, so that callers can seek by
// sample index and learn where the delivered audio starts: a track that starts
// late reports the position of its first sample, and the caller inserts the
// silence itself. Forward seeks of up to one second skip decoded samples
// instead of repositioning the file.
//
// Thread-compatible: one thread at a time.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "decoder/error.hpp"

namespace morvane::decoder {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills whole output frames of `out` (at most out.size() ÷ channels; the
  // remainder is untouched) and answers how many; fewer means the stream ended.
  virtual std::expected<std::uint64_t, DecodeError> read_samples(std::span<float> out) = 0;
  // Repositions to an output-rate frame index; negative indices count as 0.
  virtual Status<DecodeError> seek(std::int64_t frame) = 0;
  // The output frame index the next read starts at; none until the first
  // read after opening or a seek has found where the audio starts.
  virtual std::optional<std::uint64_t> position() const = 0;
};

struct AudioStreamState;

class AudioReader final : public AudioSource {
 public:
  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;
  ~AudioReader() override;

  std::expected<std::uint64_t, DecodeError> read_samples(std::span<float> out) override;
  Status<DecodeError> seek(std::int64_t frame) override;
  std::optional<std::uint64_t> position() const override { return position_; }

  std::optional<std::uint64_t> total_frames() const { return total_frames_; }
  std::uint32_t source_rate() const { return src_rate_; }
  std::uint64_t source_channels() const { return src_channels_; }
  // How often the reader repositioned the file (seeks that skip samples do not).
  std::uint64_t file_seeks() const { return file_seeks_; }

 private:
  friend std::expected<AudioReader, DecodeError> open_audio_reader(const std::string& path, std::uint32_t rate,
                                                                   std::uint16_t channels);
  AudioReader(std::unique_ptr<AudioStreamState> stream, std::uint32_t out_rate, std::uint64_t out_channels,
              std::uint32_t src_rate, std::uint64_t src_channels);

  std::uint64_t unconsumed() const { return buffer_.size() / out_channels_ - consumed_; }
  const float* buffered_frame(std::uint64_t offset) const {
    return buffer_.data() + (consumed_ + offset) * out_channels_;
  }
  // Decodes the next packet into the buffer; false when nothing was appended.
  std::expected<bool, DecodeError> fill();
  void append_frames(const float* interleaved, std::uint64_t frames);
  Status<DecodeError> anchor_position(std::optional<std::uint64_t> requested);
  std::expected<std::uint64_t, DecodeError> read_same_rate(std::span<float> out, std::uint64_t wanted);
  std::expected<std::uint64_t, DecodeError> read_resampled(std::span<float> out, std::uint64_t wanted);

  std::unique_ptr<AudioStreamState> stream_;
  std::optional<std::pair<std::uint64_t, std::vector<float>>> prev_frame_;
  std::optional<std::uint64_t> position_;
  std::optional<std::uint64_t> total_frames_;
  std::vector<float> buffer_;  // source-rate frames in the output channel layout
  std::vector<float> scratch_;
  std::uint64_t out_channels_ = 1;
  std::uint64_t src_channels_ = 1;
  std::uint64_t consumed_ = 0;
  std::uint64_t buffer_start_ = 0;
  std::uint64_t file_seeks_ = 0;
  std::uint32_t out_rate_ = 48000;
  std::uint32_t src_rate_ = 48000;
  bool end_of_stream_ = false;
};

// Failures: Unsupported "zero audio rate or channels", those of opening the
// file, Unsupported "no audio track found", Unsupported "could not negotiate
// PCM output for the audio track", Open "audio output type reports zero rate
// or channels", Open with the library's text.
std::expected<AudioReader, DecodeError> open_audio_reader(const std::string& path, std::uint32_t rate,
                                                          std::uint16_t channels);
std::expected<std::unique_ptr<AudioSource>, DecodeError> open_audio_source(const std::string& path,
                                                                           std::uint32_t rate,
                                                                           std::uint16_t channels);

}  // namespace morvane::decoder
