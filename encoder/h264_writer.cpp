#include "encoder/h264_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "encoder/yuv.hpp"

namespace morvane::encoder {
namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr AVRational hundred_ns{1, 10'000'000};
constexpr std::int64_t audio_bit_rate = 128'000;  // 16000 bytes a second
// Gaps between audio blocks are filled with silence up to this many seconds;
// a larger jump is taken as continuing where the previous block ended.
constexpr std::int64_t max_audio_gap_seconds = 60;

std::string av_text(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

// FFmpeg's informational chatter (encoder statistics, muxer notes) would
// otherwise reach standard error for every export.
void quiet_ffmpeg_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
  });
}

// value × den × 10^7 / num with a 128-bit product, truncated toward zero.
std::int64_t scale_time(std::int64_t value, std::int32_t num, std::int32_t den, std::int64_t unit) {
  if (num <= 0 || den <= 0) return 0;
  __int128 product = static_cast<__int128>(value) * den * unit;
  __int128 result = product / num;
  if (result > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (result < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(result);
}

// Limited-range samples with the chosen matrix: what `rgba_to_nv12` produces.
void set_video_color_attributes(AVCodecContext* ctx, bool bt709) {
  ctx->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  ctx->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  ctx->color_trc = AVCOL_TRC_BT709;
  ctx->color_range = AVCOL_RANGE_MPEG;
}

}  // namespace

std::uint32_t h264_bit_rate(const ExportSettings& output) {
  const double fps = static_cast<double>(output.frame_rate.num) / static_cast<double>(output.frame_rate.den);
  const double rate = static_cast<double>(output.width) * static_cast<double>(output.height) * fps * 0.1;
  return static_cast<std::uint32_t>(std::clamp(rate, 1'000'000.0, 60'000'000.0));
}

std::int64_t to_100ns(models::RationalTime time) {
  return scale_time(time.value, time.rate.num, time.rate.den, ticks_per_second);
}

std::int64_t frame_duration_100ns(models::Rational frame_rate) {
  if (frame_rate.num <= 0 || frame_rate.den <= 0) return 0;
  return std::int64_t{frame_rate.den} * ticks_per_second / frame_rate.num;
}

std::int64_t audio_duration_100ns(std::uint64_t sample_frames, std::uint32_t sample_rate) {
  const unsigned __int128 product = static_cast<unsigned __int128>(sample_frames) * ticks_per_second;
  const unsigned __int128 result = product / std::max<std::uint32_t>(sample_rate, 1);
  return static_cast<std::int64_t>(std::min<unsigned __int128>(result, std::numeric_limits<std::int64_t>::max()));
}

std::vector<std::int16_t> pcm16_from_f32(std::span<const float> samples) {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float s = samples[i];
    out[i] = std::isnan(s) ? 0 : static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
  }
  return out;
}

// ---- opening -------------------------------------------------------------

std::expected<std::unique_ptr<VideoEncoder>, EncodeError> open_h264_writer(const std::filesystem::path& path,
                                                                           const EncoderConfig& config) {
  const ExportSettings& out = config.output;
  if (out.width == 0 || out.height == 0) return std::unexpected(EncodeError::unsupported("zero output dimensions"));
  if (out.width % 2 != 0 || out.height % 2 != 0) {
    return std::unexpected(EncodeError::unsupported(
        fmt::format("H.264 output size must be even, got {}x{}", out.width, out.height)));
  }
  if (!out.frame_rate.is_positive()) return std::unexpected(EncodeError::unsupported("invalid frame rate"));

  quiet_ffmpeg_once();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);

  std::unique_ptr<VideoEncoder> enc(new VideoEncoder());
  enc->width_ = out.width;
  enc->height_ = out.height;
  enc->frame_rate_ = out.frame_rate;
  enc->audio_ = config.audio;
  enc->bt709_ = config.matrix != decoder::YuvMatrix::Bt601;

  const std::string file = path.string();
  int rc = avformat_alloc_output_context2(&enc->writer_, nullptr, nullptr, file.c_str());
  if (rc < 0 || enc->writer_ == nullptr) {
    return std::unexpected(EncodeError::start(rc < 0 ? av_text(rc) : "no container for this file name"));
  }

  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (h264 == nullptr) return std::unexpected(EncodeError::start("the libx264 H.264 encoder is not available"));
  enc->video_stream_ = avformat_new_stream(enc->writer_, nullptr);
  enc->video_ctx_ = avcodec_alloc_context3(h264);
  enc->packet_ = av_packet_alloc();
  enc->video_frame_ = av_frame_alloc();
  if (!enc->video_stream_ || !enc->video_ctx_ || !enc->packet_ || !enc->video_frame_) {
    return std::unexpected(EncodeError::start(av_text(AVERROR(ENOMEM))));
  }

  const models::Rational fps = models::Rational::reduce(out.frame_rate.num, out.frame_rate.den);
  AVCodecContext* v = enc->video_ctx_;
  v->codec_type = AVMEDIA_TYPE_VIDEO;
  v->width = static_cast<int>(out.width);
  v->height = static_cast<int>(out.height);
  v->pix_fmt = AV_PIX_FMT_NV12;
  v->time_base = AVRational{fps.den, fps.num};
  v->framerate = AVRational{fps.num, fps.den};
  v->bit_rate = h264_bit_rate(out);
  if (config.keyframe_interval) v->gop_size = static_cast<int>(std::max<std::uint32_t>(*config.keyframe_interval, 1));
  v->field_order = AV_FIELD_PROGRESSIVE;
  set_video_color_attributes(v, enc->bt709_);
  if (enc->writer_->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((rc = avcodec_open2(v, h264, nullptr)) < 0) return std::unexpected(EncodeError::start(av_text(rc)));
  if ((rc = avcodec_parameters_from_context(enc->video_stream_->codecpar, v)) < 0) {
    return std::unexpected(EncodeError::start(av_text(rc)));
  }
  enc->video_stream_->time_base = v->time_base;
  enc->video_stream_->avg_frame_rate = v->framerate;

  AVFrame* frame = enc->video_frame_;
  frame->format = AV_PIX_FMT_NV12;
  frame->width = v->width;
  frame->height = v->height;
  if ((rc = av_frame_get_buffer(frame, 0)) < 0) return std::unexpected(EncodeError::start(av_text(rc)));

  if (config.audio) MORVANE_TRY_VOID(enc->add_aac_stream(config.audio->sample_rate, config.audio->channels));

  if (!(enc->writer_->oformat->flags & AVFMT_NOFILE)) {
    if ((rc = avio_open(&enc->writer_->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
      return std::unexpected(EncodeError::start(av_text(rc)));
    }
  }
  if ((rc = avformat_write_header(enc->writer_, nullptr)) < 0) return std::unexpected(EncodeError::start(av_text(rc)));
  return enc;
}

Status<EncodeError> VideoEncoder::add_aac_stream(std::uint32_t sample_rate, std::uint16_t channels) {
  if (sample_rate == 0 || channels == 0) return std::unexpected(EncodeError::unsupported("invalid audio config"));
  if (sample_rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(EncodeError::unsupported("invalid audio config"));
  }
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  if (aac == nullptr) return std::unexpected(EncodeError::start("the AAC encoder is not available"));
  audio_stream_ = avformat_new_stream(writer_, nullptr);
  audio_ctx_ = avcodec_alloc_context3(aac);
  audio_frame_ = av_frame_alloc();
  if (!audio_stream_ || !audio_ctx_ || !audio_frame_) return std::unexpected(EncodeError::start(av_text(AVERROR(ENOMEM))));

  AVCodecContext* a = audio_ctx_;
  a->codec_type = AVMEDIA_TYPE_AUDIO;
  a->sample_fmt = AV_SAMPLE_FMT_FLTP;
  a->sample_rate = static_cast<int>(sample_rate);
  av_channel_layout_default(&a->ch_layout, channels);
  a->bit_rate = audio_bit_rate;
  a->time_base = AVRational{1, a->sample_rate};
  if (writer_->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(a, aac, nullptr);
  if (rc < 0) return std::unexpected(EncodeError::start(av_text(rc)));
  if ((rc = avcodec_parameters_from_context(audio_stream_->codecpar, a)) < 0) {
    return std::unexpected(EncodeError::start(av_text(rc)));
  }
  audio_stream_->time_base = a->time_base;

  audio_frame_->format = a->sample_fmt;
  audio_frame_->sample_rate = a->sample_rate;
  audio_frame_->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
  if ((rc = av_channel_layout_copy(&audio_frame_->ch_layout, &a->ch_layout)) < 0) {
    return std::unexpected(EncodeError::start(av_text(rc)));
  }
  if ((rc = av_frame_get_buffer(audio_frame_, 0)) < 0) return std::unexpected(EncodeError::start(av_text(rc)));
  return {};
}

VideoEncoder::~VideoEncoder() {
  if (writer_ != nullptr) {
    if (writer_->pb != nullptr && !(writer_->oformat->flags & AVFMT_NOFILE)) avio_closep(&writer_->pb);
    avformat_free_context(writer_);
  }
  avcodec_free_context(&video_ctx_);
  avcodec_free_context(&audio_ctx_);
  av_frame_free(&video_frame_);
  av_frame_free(&audio_frame_);
  av_packet_free(&packet_);
}

// ---- writing -------------------------------------------------------------

Status<EncodeError> VideoEncoder::send(AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
  int rc = avcodec_send_frame(ctx, frame);
  if (rc < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
  while (true) {
    rc = avcodec_receive_packet(ctx, packet_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    if (rc < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
    av_packet_rescale_ts(packet_, ctx->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    rc = av_interleaved_write_frame(writer_, packet_);
    if (rc < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
  }
}

Status<EncodeError> VideoEncoder::write_video(const decoder::VideoFrame& frame) {
  if (frame.crop.width != width_ || frame.crop.height != height_) {
    return std::unexpected(EncodeError::encode(fmt::format("frame {}x{} does not match output {}x{}",
                                                           frame.crop.width, frame.crop.height, width_, height_)));
  }
  if (frame.format != decoder::PixelFormat::Rgba8) {
    return std::unexpected(
        EncodeError::unsupported(fmt::format("encoder expects Rgba8 frames, got {}", decoder::pixel_format_name(frame.format))));
  }
  const auto* cpu = std::get_if<decoder::CpuPlanes>(&frame.storage);
  if (cpu == nullptr) return std::unexpected(EncodeError::unsupported("encoder needs CPU frames"));
  if (cpu->planes.empty()) return std::unexpected(EncodeError::encode("frame has no plane"));
  const decoder::Plane& plane = cpu->planes.front();
  // A stride below a packed row would make the conversion read rows into
  // each other and past the end of the plane.
  const unsigned __int128 needed = static_cast<unsigned __int128>(plane.stride) * height_;
  if (plane.stride < std::uint64_t{width_} * 4 || plane.data.size() < needed) {
    return std::unexpected(EncodeError::encode("frame plane is too small"));
  }

  const std::vector<std::uint8_t> nv12 = rgba_to_nv12(plane.data, width_, height_, plane.stride, bt709_);
  if (nv12.empty()) return std::unexpected(EncodeError::encode("frame plane is too small"));
  if (nv12.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(EncodeError::encode("sample exceeds u32 bytes"));
  }

  int rc = av_frame_make_writable(video_frame_);
  if (rc < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
  const std::size_t w = width_;
  for (std::size_t y = 0; y < height_; ++y) {
    std::memcpy(video_frame_->data[0] + y * video_frame_->linesize[0], nv12.data() + y * w, w);
  }
  const std::uint8_t* chroma = nv12.data() + w * height_;
  for (std::size_t y = 0; y < height_ / 2; ++y) {
    std::memcpy(video_frame_->data[1] + y * video_frame_->linesize[1], chroma + y * w, w);
  }
  video_frame_->pts = av_rescale_q(to_100ns(frame.pts), hundred_ns, video_ctx_->time_base);
  return send(video_ctx_, video_stream_, video_frame_);
}

Status<EncodeError> VideoEncoder::write_audio(std::span<const float> samples, models::RationalTime start) {
  if (audio_ctx_ == nullptr || !audio_) {
    return std::unexpected(EncodeError::unsupported("this encoder has no audio track"));
  }
  if (samples.empty()) return {};
  const std::uint16_t channels = audio_->channels;
  if (channels == 0 || samples.size() % channels != 0) {
    return std::unexpected(EncodeError::encode("audio block length is not a frame multiple"));
  }
  const std::vector<std::int16_t> pcm = pcm16_from_f32(samples);
  if (pcm.size() * sizeof(std::int16_t) > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(EncodeError::encode("sample exceeds u32 bytes"));
  }

  const std::int64_t start_index = scale_time(start.value, start.rate.num, start.rate.den, audio_->sample_rate);
  if (!audio_started_) {
    audio_started_ = true;
    pending_start_ = start_index;
  } else {
    const std::int64_t expected = pending_start_ + static_cast<std::int64_t>(pending_audio_.size() / channels);
    const std::int64_t gap = start_index - expected;
    if (gap > 0 && gap <= max_audio_gap_seconds * audio_->sample_rate) {
      pending_audio_.resize(pending_audio_.size() + static_cast<std::size_t>(gap) * channels, 0);
    }
  }
  pending_audio_.insert(pending_audio_.end(), pcm.begin(), pcm.end());
  return encode_audio_frames(false);
}

// Sends every whole encoder frame of the pending audio; with `flush`, the
// short remainder too.
Status<EncodeError> VideoEncoder::encode_audio_frames(bool flush) {
  const std::size_t channels = audio_->channels;
  const std::size_t frame_size = static_cast<std::size_t>(audio_frame_->nb_samples);
  const bool small_last = (audio_ctx_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  std::size_t consumed = 0;
  while (true) {
    const std::size_t available = pending_audio_.size() / channels - consumed;
    if (available == 0 || (available < frame_size && !flush)) break;
    const std::size_t count = std::min(available, frame_size);
    int rc = av_frame_make_writable(audio_frame_);
    if (rc < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
    audio_frame_->nb_samples = static_cast<int>(small_last ? count : frame_size);
    for (std::size_t c = 0; c < channels; ++c) {
      float* dst = reinterpret_cast<float*>(audio_frame_->extended_data[c]);
      for (std::size_t i = 0; i < count; ++i) {
        dst[i] = static_cast<float>(pending_audio_[(consumed + i) * channels + c]) / 32768.0f;
      }
      std::fill(dst + count, dst + audio_frame_->nb_samples, 0.0f);
    }
    audio_frame_->pts = pending_start_ + static_cast<std::int64_t>(consumed);
    consumed += count;
    auto sent = send(audio_ctx_, audio_stream_, audio_frame_);
    audio_frame_->nb_samples = static_cast<int>(frame_size);
    if (!sent) return sent;
  }
  pending_audio_.erase(pending_audio_.begin(), pending_audio_.begin() + static_cast<std::ptrdiff_t>(consumed * channels));
  pending_start_ += static_cast<std::int64_t>(consumed);
  return {};
}

Status<EncodeError> VideoEncoder::finalize() {
  if (audio_ctx_ != nullptr) {
    MORVANE_TRY_VOID(encode_audio_frames(true));
    MORVANE_TRY_VOID(send(audio_ctx_, audio_stream_, nullptr));
  }
  MORVANE_TRY_VOID(send(video_ctx_, video_stream_, nullptr));
  int rc = av_write_trailer(writer_);
  if (rc < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
  if (!(writer_->oformat->flags & AVFMT_NOFILE)) {
    if ((rc = avio_closep(&writer_->pb)) < 0) return std::unexpected(EncodeError::encode(av_text(rc)));
  }
  return {};
}

Status<EncodeError> VideoEncoder::finish() {
  if (finished_) return {};
  finished_ = true;
  auto done = finalize();
  if (!done) return std::unexpected(EncodeError::encode(fmt::format("Finalize failed: {}", done.error().text())));
  return {};
}

std::expected<std::unique_ptr<EncoderSink>, EncodeError> open_encoder(const std::filesystem::path& path,
                                                                      const EncoderConfig& config) {
  auto encoder = MORVANE_TRY(open_h264_writer(path, config));
  return std::unique_ptr<EncoderSink>(std::move(encoder));
}

}  // namespace morvane::encoder
