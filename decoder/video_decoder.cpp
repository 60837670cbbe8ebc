#include "decoder/video_decoder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "core/log.hpp"
#include "decoder/source_reader.hpp"
#include "decoder/video_fetch.hpp"

namespace morvane::decoder {

namespace {

constexpr std::string_view kLogTarget = "morvane_decoder::video_decoder";

// Reads of the demuxer and decoder one picture may take before giving up.
constexpr int kReadBudget = 1024;
// How far before a target the exact fetch retries a seek whose key frame
// turned out to lie after the target (key frames shown later than decoded).
constexpr std::int64_t kSeekBackoffTicks[] = {10'000'000, 40'000'000, 160'000'000};

const char* mode_name(DecodeMode mode) { return mode == DecodeMode::Gpu ? "Gpu" : "Cpu"; }

ColorPrimaries primaries_of(AVColorPrimaries value) {
  switch (value) {
    case AVCOL_PRI_UNSPECIFIED:
    case AVCOL_PRI_BT709: return ColorPrimaries::Bt709;
    case AVCOL_PRI_SMPTE170M: return ColorPrimaries::Bt601;
    case AVCOL_PRI_BT470BG: return ColorPrimaries::Bt470bg;
    case AVCOL_PRI_BT2020: return ColorPrimaries::Bt2020;
    case AVCOL_PRI_SMPTE431:
    case AVCOL_PRI_SMPTE432: return ColorPrimaries::DciP3;
    default: return ColorPrimaries::Other;
  }
}

TransferFunction transfer_of(AVColorTransferCharacteristic value) {
  switch (value) {
    case AVCOL_TRC_UNSPECIFIED:
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M: return TransferFunction::Bt709;
    case AVCOL_TRC_IEC61966_2_1: return TransferFunction::Srgb;
    case AVCOL_TRC_SMPTE2084: return TransferFunction::Pq;
    case AVCOL_TRC_ARIB_STD_B67: return TransferFunction::Hlg;
    default: return TransferFunction::Other;
  }
}

YuvMatrix matrix_of(AVColorSpace value) {
  switch (value) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_BT709: return YuvMatrix::Bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return YuvMatrix::Bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return YuvMatrix::Bt2020;
    default: return YuvMatrix::Other;
  }
}

bool is_full_range_format(int format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P;
}

// P010 for sources deeper than 8 bits, NV12 otherwise.
PixelFormat output_format_of(int source_format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source_format));
  return descriptor != nullptr && descriptor->comp[0].depth > 8 ? PixelFormat::P010 : PixelFormat::Nv12;
}

AVPixelFormat library_format_of(PixelFormat format) {
  return format == PixelFormat::P010 ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
}

// The declared frame rate: the average rate, else the base rate; each part
// raised to at least 1; 30/1 when the stream declares neither.
models::Rational declared_frame_rate(const AVStream* stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num == 0) rate = stream->r_frame_rate;
  if (rate.num == 0) return {30, 1};
  return {std::max(rate.num, 1), std::max(rate.den, 1)};
}

std::uint8_t rotation_of(const AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  const double counter_clockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(counter_clockwise)) return 0;
  const double clockwise = -counter_clockwise;
  const double whole = std::round(clockwise);
  if (std::abs(clockwise - whole) > 1e-3) return 0;
  return quarter_turns_from_degrees(static_cast<std::int32_t>(whole)).value_or(0);
}

}  // namespace

struct VideoStreamState {
  SourceReader reader;
  int stream_index = 0;
  AVRational time_base{1, 1};
  // One unit of the stream's time base in ticks (at least 1): how far a
  // stored timestamp may lie from the true time of its picture.
  std::int64_t resolution_ticks = 1;
  CodecContextPtr codec;
  FramePtr frame;
  PacketPtr packet;
  SwsPtr sws;
  bool draining = false;
  // A picture read ahead by the exact fetch's seek, delivered by the next read.
  std::optional<VideoFrame> pending;
};

namespace {

struct StreamDescription {
  VideoInfo info;
  CropRect crop;
};

StreamDescription read_video_media_type(const VideoStreamState& state, const std::optional<std::string>& path) {
  const AVStream* stream = state.reader.format->streams[state.stream_index];
  const AVCodecParameters* params = stream->codecpar;
  StreamDescription out;
  VideoInfo& info = out.info;
  info.width = static_cast<std::uint32_t>(std::max(params->width, 0));
  info.height = static_cast<std::uint32_t>(std::max(params->height, 0));
  // The library crops pictures to the stream's visible rectangle itself, so
  // the delivered picture is the visible one.
  out.crop = CropRect{0, 0, info.width, info.height};
  info.display_width = info.width;
  info.display_height = info.height;
  info.frame_rate = declared_frame_rate(stream);
  info.rotation = rotation_of(stream);
  info.format = output_format_of(params->format);
  info.color.primaries = primaries_of(params->color_primaries);
  info.color.transfer = transfer_of(params->color_trc);
  info.color.matrix = matrix_of(params->color_space);
  info.color.full_range = params->color_range == AVCOL_RANGE_JPEG || is_full_range_format(params->format);
  info.duration = read_source_duration(state.reader, path);
  info.time_base = kTickRate;
  return out;
}

}  // namespace

std::expected<VideoDecoder, DecodeError> open_video_decoder(const std::string& path, DecodeMode mode) {
  // Asked for its log line and for a future hardware path; this build has none.
  const SharedDecodeDevice* device = shared_decode_device();

  auto state = std::make_unique<VideoStreamState>();
  state->reader = MORVANE_TRY(create_source_reader(path));
  const auto index = first_stream_of(state->reader, AVMEDIA_TYPE_VIDEO);
  if (!index) return std::unexpected(DecodeError::open("the file has no video stream"));
  state->stream_index = *index;
  AVStream* stream = state->reader.format->streams[*index];
  state->time_base = stream->time_base;
  if (stream->time_base.num > 0 && stream->time_base.den > 0) {
    state->resolution_ticks = std::max<std::int64_t>(
        1, av_rescale_rnd(10'000'000, stream->time_base.num, stream->time_base.den, AV_ROUND_UP));
  }
  for (unsigned i = 0; i < state->reader.format->nb_streams; ++i) {
    state->reader.format->streams[i]->discard = static_cast<int>(i) == *index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return std::unexpected(DecodeError::unsupported("no decoder is installed for this codec"));
  MORVANE_TRY_VOID(open_stream_decoder(codec, stream, true, state->codec, state->frame, state->packet));
  const int source_format = stream->codecpar->format;
  if (source_format != AV_PIX_FMT_NONE && sws_isSupportedInput(static_cast<AVPixelFormat>(source_format)) == 0) {
    return std::unexpected(DecodeError::unsupported("the decoder cannot produce NV12 for this stream"));
  }

  auto description = read_video_media_type(*state, path);
  log::info(kLogTarget, "opened video decoder", log::kv("path", path), log::kv("hardware", device != nullptr),
            log::kv("mode", std::string(mode_name(mode))), log::kv("width", description.info.width),
            log::kv("height", description.info.height));
  VideoDecoder decoder(std::move(state), description.info, description.crop, mode);
  return decoder;
}

VideoDecoder::VideoDecoder(std::unique_ptr<VideoStreamState> stream, VideoInfo info, CropRect crop, DecodeMode mode)
    : stream_(std::move(stream)), info_(info), crop_(crop), mode_(mode) {}

VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::has_audio_stream() const {
  return first_stream_of(stream_->reader, AVMEDIA_TYPE_AUDIO).has_value();
}

Status<DecodeError> VideoDecoder::seek(models::RationalTime time) { return seek_ticks(ticks_of(time)); }

Status<DecodeError> VideoDecoder::seek_ticks(std::int64_t ticks) {
  VideoStreamState& s = *stream_;
  std::int64_t position = 0;
  if (__builtin_add_overflow(ticks, s.reader.origin_ticks, &position)) position = ticks;
  const std::int64_t ts = stream_time_from_ticks(position, s.time_base, AV_ROUND_DOWN);
  const int result = ticks <= 0 ? seek_to_start(s.reader, s.stream_index)
                                : seek_at_or_before(s.reader, s.stream_index, ts);
  if (result < 0) return std::unexpected(DecodeError::seek(media_library_error_text(result)));
  avcodec_flush_buffers(s.codec.get());
  s.draining = false;
  s.pending.reset();
  end_of_stream_ = false;
  last_pts_.reset();
  return {};
}

Status<DecodeError> VideoDecoder::seek_before(models::RationalTime target) {
  MORVANE_TRY_VOID(seek(target));
  const std::int64_t target_ticks = ticks_of(target);
  const FetchRate rate = FetchRate::of(info_.frame_rate);
  bool from_start = target_ticks <= 0;
  for (std::size_t attempt = 0;; ++attempt) {
    auto first = MORVANE_TRY(read_frame());
    // Containers without a key-frame index land anywhere; the decoder then
    // starts at the next key frame, which may lie after the target or
    // beyond the end. Either way: back off and try again from earlier.
    const bool overshot = !first || (time_before(target, first->pts) &&
                                     !time_close(first->pts, target, rate, stream_->resolution_ticks));
    if (!overshot || from_start) {
      stream_->pending = std::move(first);
      return {};
    }
    std::int64_t back = attempt < std::size(kSeekBackoffTicks) ? target_ticks - kSeekBackoffTicks[attempt] : 0;
    back = std::max<std::int64_t>(back, 0);
    MORVANE_TRY_VOID(seek_ticks(back));
    from_start = back == 0;
  }
}

FrameResult VideoDecoder::read_frame() {
  VideoStreamState& s = *stream_;
  if (s.pending) {
    last_pts_ = s.pending->pts;
    return std::exchange(s.pending, std::nullopt);
  }
  if (end_of_stream_) return std::optional<VideoFrame>{};
  return decode_next();
}

FrameResult VideoDecoder::decode_next() {
  VideoStreamState& s = *stream_;
  for (int attempt = 0; attempt < kReadBudget; ++attempt) {
    const int received = avcodec_receive_frame(s.codec.get(), s.frame.get());
    if (received == 0) {
      const std::int64_t best = s.frame->best_effort_timestamp;
      std::int64_t pts_ticks = 0;
      if (best != AV_NOPTS_VALUE) {
        pts_ticks = ticks_from_stream_time(best, s.time_base) - s.reader.origin_ticks;
      } else if (last_pts_) {
        pts_ticks = last_pts_->value + static_cast<std::int64_t>(10'000'000 / FetchRate::of(info_.frame_rate).fps);
      }
      auto frame = build_frame(pts_ticks);
      av_frame_unref(s.frame.get());
      if (!frame) return std::unexpected(frame.error());
      last_pts_ = frame->pts;
      return std::optional<VideoFrame>(std::move(*frame));
    }
    if (received == AVERROR_EOF) {
      end_of_stream_ = true;
      return std::optional<VideoFrame>{};
    }
    if (received != AVERROR(EAGAIN)) {
      end_of_stream_ = true;
      return std::unexpected(DecodeError::decode("source reader reported an unrecoverable stream error"));
    }
    if (s.draining) continue;
    MORVANE_TRY_VOID(feed_next_packet(s.reader, s.codec.get(), s.packet.get(), s.stream_index, s.draining));
  }
  return std::unexpected(DecodeError::decode("source reader produced no frame within the read budget"));
}

std::expected<VideoFrame, DecodeError> VideoDecoder::build_frame(std::int64_t pts_ticks) {
  const AVFrame& picture = *stream_->frame;
  const auto width = static_cast<std::uint32_t>(std::max(picture.width, 0));
  const auto height = static_cast<std::uint32_t>(std::max(picture.height, 0));
  const PixelFormat format = output_format_of(picture.format);
  if (width != info_.width || height != info_.height || format != info_.format) {
    // The stream changed its picture description mid-way.
    info_.width = info_.display_width = width;
    info_.height = info_.display_height = height;
    info_.format = format;
    crop_ = CropRect{0, 0, width, height};
  }

  VideoFrame frame;
  frame.pts = models::RationalTime{pts_ticks, kTickRate};
  frame.width = info_.width;
  frame.height = info_.height;
  frame.crop = crop_;
  frame.color = info_.color;
  frame.rotation = info_.rotation;
  frame.format = info_.format;
  if (mode_ == DecodeMode::Gpu && !zero_copy_unavailable_) {
    auto surface = gpu_surface();
    if (surface) {
      frame.storage = std::move(*surface);
      return frame;
    }
    zero_copy_unavailable_ = true;
    log::info(kLogTarget, "zero-copy GPU output unavailable; delivering CPU planes",
              log::kv("error", surface.error().message()));
  }
  frame.storage = MORVANE_TRY(cpu_planes());
  return frame;
}

std::expected<GpuSurface, DecodeError> VideoDecoder::gpu_surface() {
  if (hardware_device_ == nullptr) return std::unexpected(DecodeError::unsupported("decoder is on the software path"));
  const AVFrame& picture = *stream_->frame;
  if (picture.hw_frames_ctx == nullptr) {
    return std::unexpected(DecodeError::unsupported("decoded picture is not in GPU memory"));
  }
  if (!pool_ || pool_->width() != info_.width || pool_->height() != info_.height) {
    pool_ = MORVANE_TRY(SharedFramePool::create(hardware_device_->pool_device(), info_.width, info_.height));
  }
  const DecodedSurface source{picture.data[3], 0};
  auto lease = std::make_shared<PoolLease>(MORVANE_TRY(SharedFramePool::acquire(pool_, source)));
  const void* payload = &lease->payload();
  return GpuSurface{GpuSurfaceKind::D3D11Texture2D, payload, std::move(lease)};
}

std::expected<CpuPlanes, DecodeError> VideoDecoder::cpu_planes() {
  VideoStreamState& s = *stream_;
  const AVFrame& picture = *s.frame;
  const std::uint32_t width = info_.width;
  const std::uint32_t height = info_.height;
  // One pitch for both planes, as wide as the wider row, aligned for the converter.
  const std::uint64_t row = std::max(plane_row_bytes(info_.format, 0, width), plane_row_bytes(info_.format, 1, width));
  const std::uint64_t pitch = (row + 63) / 64 * 64;
  const std::uint64_t chroma_rows = (std::uint64_t{height} + 1) / 2;
  std::uint64_t luma_bytes = 0;
  std::uint64_t chroma_bytes = 0;
  if (__builtin_mul_overflow(pitch, std::uint64_t{height}, &luma_bytes) ||
      __builtin_mul_overflow(pitch, chroma_rows, &chroma_bytes) || pitch > INT32_MAX) {
    return std::unexpected(DecodeError::decode("plane size overflow"));
  }
  if (width == 0 || height == 0) return std::unexpected(DecodeError::decode("decoded picture has no pixels"));

  const auto source_format = static_cast<AVPixelFormat>(picture.format);
  s.sws.reset(sws_getCachedContext(s.sws.release(), picture.width, picture.height, source_format,
                                   static_cast<int>(width), static_cast<int>(height), library_format_of(info_.format),
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!s.sws) return std::unexpected(DecodeError::unsupported("the decoder cannot produce NV12 for this stream"));
  // Samples keep their range: the frame's colour description says which it is.
  const int range = info_.color.full_range ? 1 : 0;
  const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
  sws_setColorspaceDetails(s.sws.get(), coefficients, range, coefficients, range, 0, 1 << 16, 1 << 16);

  CpuPlanes out;
  out.planes.resize(2);
  out.planes[0] = Plane{std::vector<std::uint8_t>(luma_bytes), pitch, height};
  out.planes[1] = Plane{std::vector<std::uint8_t>(chroma_bytes), pitch, chroma_rows};
  std::uint8_t* destination[4] = {out.planes[0].data.data(), out.planes[1].data.data(), nullptr, nullptr};
  const int strides[4] = {static_cast<int>(pitch), static_cast<int>(pitch), 0, 0};
  const int written = sws_scale(s.sws.get(), picture.data, picture.linesize, 0, picture.height, destination, strides);
  if (written < 0) return std::unexpected(DecodeError::decode(media_library_error_text(written)));
  return out;
}

std::optional<VideoFrame> VideoDecoder::remembered(models::RationalTime target, bool exact) const {
  if (!last_fetch_ || (exact && !last_fetch_->exact)) return std::nullopt;
  const models::RationalTime& last = last_fetch_->target;
  if (time_before(last, target) || time_before(target, last)) return std::nullopt;
  return last_fetch_->frame;
}

void VideoDecoder::remember(models::RationalTime target, bool exact, const std::optional<VideoFrame>& answer) {
  if (answer) {
    last_fetch_ = LastFetch{target, exact, *answer};
  } else {
    last_fetch_.reset();
  }
}

FrameResult VideoDecoder::frame_at_after_seek(models::RationalTime target) {
  if (!target.rate.is_positive()) target = models::RationalTime{ticks_of(target), kTickRate};
  if (auto again = remembered(target, true)) return again;
  const bool forward = decode_forward_preferred(last_pts_, target, seek_cost_, frame_cost_, info_.frame_rate,
                                                stream_->resolution_ticks);
  const FetchRate rate = FetchRate::of(info_.frame_rate);
  const auto started = std::chrono::steady_clock::now();
  if (!forward) MORVANE_TRY_VOID(seek_before(target));
  std::int64_t pictures = 0;
  std::optional<VideoFrame> answer;
  while (!answer) {
    auto frame = MORVANE_TRY(read_frame());
    if (!frame) return std::optional<VideoFrame>{};
    ++pictures;
    if (!time_before(frame->pts, target) || time_close(frame->pts, target, rate, stream_->resolution_ticks)) {
      answer = std::move(frame);
    }
  }
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (forward) {
    frame_cost_ = smoothed_cost(frame_cost_, elapsed_ms / static_cast<double>(pictures));
  } else {
    seek_cost_ = smoothed_cost(seek_cost_, elapsed_ms);
  }
  remember(target, true, answer);
  return answer;
}

FrameResult VideoDecoder::frame_at(models::RationalTime target) {
  if (!target.rate.is_positive()) target = models::RationalTime{ticks_of(target), kTickRate};
  if (auto again = remembered(target, false)) return again;
  std::optional<VideoFrame> answer;
  if (decode_forward_preferred(last_pts_, target, seek_cost_, frame_cost_, info_.frame_rate,
                               stream_->resolution_ticks)) {
    answer = MORVANE_TRY(frame_at_after_seek(target));
  } else {
    MORVANE_TRY_VOID(seek_before(target));
    answer = MORVANE_TRY(read_frame());
    remember(target, false, answer);
  }
  if (answer) return answer;

  // Past the last picture: step back frame by frame, at most eight times.
  const models::Rational rate = FetchRate::of(info_.frame_rate).rate;
  const std::int64_t index = frame_index_at(target, rate);
  for (std::int64_t k = 1; k <= 8; ++k) {
    const std::int64_t i = index - k;
    if (i < 0) return std::optional<VideoFrame>{};
    const __int128 ticks = static_cast<__int128>(i) * rate.den * 10'000'000 / rate.num;
    const models::RationalTime earlier{static_cast<std::int64_t>(std::min<__int128>(ticks, INT64_MAX)), kTickRate};
    MORVANE_TRY_VOID(seek_before(earlier));
    auto frame = MORVANE_TRY(read_frame());
    if (frame) {
      remember(target, false, frame);
      return frame;
    }
  }
  return std::optional<VideoFrame>{};
}

}  // namespace morvane::decoder
