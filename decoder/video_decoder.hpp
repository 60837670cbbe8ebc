#pragma once
// VideoDecoder: reads the pictures of one video file (the first video stream)
// through the media library, in software, and delivers them as NV12 (P010 for
// deeper sources) CPU planes. VideoSource is the interface the renderer's
// decoder pool holds it by: stream information, seeking, reading the next
// picture, and two ways of fetching the picture for a time:
//
// - `frame_at_after_seek`, the exact fetch: the first picture not before the
//   target (allowing one tick of timestamp error), decoding forward from the
//   last picture or seeking, whichever the measured costs say is cheaper;
// - `frame_at`, the quick fetch: exact when the target is within reach by
//   decoding forward, otherwise the first picture after a seek; near the end
//   of the stream it falls back to earlier pictures.
//
// Both fetches remember the last picture they delivered and the time it was
// asked for: asking again for the same time (a paused preview, the frozen
// side of a transition, a repeated thumbnail) returns that picture without
// seeking or decoding. A quick fetch's answer never serves an exact fetch.
//
// Every timestamp the decoder reports is in 100-ns ticks (rate 10^7/1).
//
// Thread-compatible: one thread at a time uses a decoder, which may move
// between threads. Frames it hands out may be released on any thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "decoder/error.hpp"
#include "decoder/frame_pool.hpp"
#include "decoder/video_frame.hpp"
#include "models/time.hpp"

namespace morvane::decoder {

// Gpu asks for zero-copy GPU frames whenever the hardware path allows them;
// Cpu always delivers CPU planes. The mode does not choose the decoder.
enum class DecodeMode : std::uint8_t { Gpu, Cpu };

struct VideoInfo {
  std::optional<models::RationalTime> duration;  // 100-ns ticks
  std::uint32_t width = 0;                       // coded picture size
  std::uint32_t height = 0;
  std::uint32_t display_width = 0;  // size of the visible rectangle
  std::uint32_t display_height = 0;
  models::Rational frame_rate{30, 1};  // as the stream declares it; 30/1 when it declares none
  models::Rational time_base{10'000'000, 1};
  ColorSpace color;
  std::uint8_t rotation = 0;  // clockwise quarter turns
  PixelFormat format = PixelFormat::Nv12;
};

using FrameResult = std::expected<std::optional<VideoFrame>, DecodeError>;

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual const VideoInfo& info() const = 0;
  virtual Status<DecodeError> seek(models::RationalTime time) = 0;
  // The next picture in presentation order; none at the end of the stream.
  virtual FrameResult read_frame() = 0;
  virtual FrameResult frame_at_after_seek(models::RationalTime target) = 0;
  virtual FrameResult frame_at(models::RationalTime target) = 0;
};

struct VideoStreamState;

class VideoDecoder final : public VideoSource {
 public:
  VideoDecoder(VideoDecoder&&) noexcept;
  VideoDecoder& operator=(VideoDecoder&&) noexcept;
  ~VideoDecoder() override;

  const VideoInfo& info() const override { return info_; }
  Status<DecodeError> seek(models::RationalTime time) override;
  FrameResult read_frame() override;
  FrameResult frame_at_after_seek(models::RationalTime target) override;
  FrameResult frame_at(models::RationalTime target) override;

  DecodeMode mode() const { return mode_; }
  bool hardware() const { return hardware_device_ != nullptr; }
  std::optional<models::RationalTime> last_pts() const { return last_pts_; }
  double seek_cost() const { return seek_cost_; }
  double frame_cost() const { return frame_cost_; }
  bool zero_copy_unavailable() const { return zero_copy_unavailable_; }
  bool end_of_stream() const { return end_of_stream_; }
  CropRect crop() const { return crop_; }
  // Whether the file also holds an audio stream.
  bool has_audio_stream() const;

 private:
  friend std::expected<VideoDecoder, DecodeError> open_video_decoder(const std::string& path, DecodeMode mode);
  VideoDecoder(std::unique_ptr<VideoStreamState> stream, VideoInfo info, CropRect crop, DecodeMode mode);

  Status<DecodeError> seek_ticks(std::int64_t ticks);
  // Seeks so that decoding starts at or before the target picture.
  Status<DecodeError> seek_before(models::RationalTime target);
  FrameResult decode_next();
  std::expected<VideoFrame, DecodeError> build_frame(std::int64_t pts_ticks);
  std::expected<GpuSurface, DecodeError> gpu_surface();
  std::expected<CpuPlanes, DecodeError> cpu_planes();
  // The remembered picture when it answers this fetch.
  std::optional<VideoFrame> remembered(models::RationalTime target, bool exact) const;
  void remember(models::RationalTime target, bool exact, const std::optional<VideoFrame>& answer);

  struct LastFetch {
    models::RationalTime target;
    bool exact = false;
    VideoFrame frame;
  };

  std::unique_ptr<VideoStreamState> stream_;
  VideoInfo info_;
  std::optional<models::RationalTime> last_pts_;
  std::optional<LastFetch> last_fetch_;
  CropRect crop_;
  const SharedDecodeDevice* hardware_device_ = nullptr;
  std::shared_ptr<SharedFramePool> pool_;
  double seek_cost_ = 300.0;
  double frame_cost_ = 10.0;
  DecodeMode mode_ = DecodeMode::Cpu;
  bool zero_copy_unavailable_ = false;
  bool end_of_stream_ = false;
};

// Opens the file's first video stream. Failures: those of opening the file
// (see source_reader.hpp), Open "the file has no video stream", Unsupported
// "no decoder is installed for this codec", Unsupported "the decoder cannot
// produce NV12 for this stream", Open with the library's text.
std::expected<VideoDecoder, DecodeError> open_video_decoder(const std::string& path, DecodeMode mode);

}  // namespace morvane::decoder
