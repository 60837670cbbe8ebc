#pragma once
// The export encoder: H.264 video (libx264) from RGBA frames and, when asked
// for, AAC audio (FFmpeg's own encoder) from f32 sample blocks, muxed by
// libavformat into the container chosen by the file name (MP4 for ".mp4").
//
// Frames are converted to limited-range NV12 on the calling thread
// (`rgba_to_nv12`); audio is quantised to 16-bit PCM first and collected
// into the AAC encoder's fixed frame size. One thread at a time: the thread
// that opened an encoder writes to it and finishes it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "encoder/error.hpp"
#include "encoder/settings.hpp"
#include "encoder/sink.hpp"
#include "models/time.hpp"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace morvane::encoder {

// Average video bit rate: width × height × fps × 0.1, kept within 1 to 60 Mbit/s.
std::uint32_t h264_bit_rate(const ExportSettings& output);

// A time in 100-nanosecond units, truncated toward zero (0 for a rate that
// is not positive).
std::int64_t to_100ns(models::RationalTime time);
// One frame's length in 100-nanosecond units (0 for a rate that is not positive).
std::int64_t frame_duration_100ns(models::Rational frame_rate);
// The length of `sample_frames` at `sample_rate` in 100-nanosecond units (a rate of 0 counts as 1).
std::int64_t audio_duration_100ns(std::uint64_t sample_frames, std::uint32_t sample_rate);

// Each sample limited to −1 … 1, times 32767, truncated; NaN gives 0.
std::vector<std::int16_t> pcm16_from_f32(std::span<const float> samples);

class VideoEncoder final : public EncoderSink {
 public:
  ~VideoEncoder() override;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  Status<EncodeError> write_video(const decoder::VideoFrame& frame) override;
  Status<EncodeError> write_audio(std::span<const float> samples, models::RationalTime start) override;
  Status<EncodeError> finish() override;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool has_audio() const { return audio_ctx_ != nullptr; }

 private:
  friend std::expected<std::unique_ptr<VideoEncoder>, EncodeError> open_h264_writer(const std::filesystem::path&,
                                                                                    const EncoderConfig&);
  VideoEncoder() = default;

  Status<EncodeError> add_aac_stream(std::uint32_t sample_rate, std::uint16_t channels);
  Status<EncodeError> send(AVCodecContext* ctx, AVStream* stream, AVFrame* frame);
  Status<EncodeError> encode_audio_frames(bool flush);
  Status<EncodeError> finalize();

  AVFormatContext* writer_ = nullptr;
  AVCodecContext* video_ctx_ = nullptr;
  AVCodecContext* audio_ctx_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  AVFrame* video_frame_ = nullptr;
  AVFrame* audio_frame_ = nullptr;
  AVPacket* packet_ = nullptr;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  models::Rational frame_rate_{};
  std::optional<AudioExportConfig> audio_;
  bool bt709_ = true;
  bool finished_ = false;

  // Audio waiting for a whole encoder frame, interleaved 16-bit samples,
  // and the sample index of its first sample frame.
  std::vector<std::int16_t> pending_audio_;
  std::int64_t pending_start_ = 0;
  bool audio_started_ = false;
};

std::expected<std::unique_ptr<VideoEncoder>, EncodeError> open_h264_writer(const std::filesystem::path& path,
                                                                           const EncoderConfig& config);

std::expected<std::unique_ptr<EncoderSink>, EncodeError> open_encoder(const std::filesystem::path& path,
                                                                      const EncoderConfig& config);

}  // namespace morvane::encoder
