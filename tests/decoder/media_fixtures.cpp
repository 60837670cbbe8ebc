#include "tests/decoder/media_fixtures.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace morvane::decoder::testing {

namespace {

void check(int result, const char* what) {
  if (result < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

struct Output {
  AVFormatContext* format = nullptr;
  ~Output() {
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

struct Encoder {
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  ~Encoder() { avcodec_free_context(&codec); }
};

void drain(AVFormatContext* format, Encoder& encoder, const AVFrame* frame) {
  check(avcodec_send_frame(encoder.codec, frame), "send frame");
  AVPacket* packet = av_packet_alloc();
  while (true) {
    const int r = avcodec_receive_packet(encoder.codec, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    check(r, "receive packet");
    av_packet_rescale_ts(packet, encoder.codec->time_base, encoder.stream->time_base);
    packet->stream_index = encoder.stream->index;
    check(av_interleaved_write_frame(format, packet), "write packet");
  }
  av_packet_free(&packet);
}

void open_encoder(AVFormatContext* format, Encoder& encoder, const AVCodec* codec, AVDictionary** options) {
  if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.codec, codec, options), "open encoder");
  encoder.stream = avformat_new_stream(format, nullptr);
  check(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.codec), "parameters");
  encoder.stream->time_base = encoder.codec->time_base;
}

void setup_audio(AVFormatContext* format, Encoder& encoder, const AudioFixture& fixture) {
  const AVCodec* codec = avcodec_find_encoder_by_name(fixture.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no encoder " + fixture.codec);
  encoder.codec = avcodec_alloc_context3(codec);
  encoder.codec->sample_rate = fixture.rate;
  av_channel_layout_default(&encoder.codec->ch_layout, fixture.channels);
  encoder.codec->sample_fmt = codec->sample_fmts[0];
  encoder.codec->time_base = AVRational{1, fixture.rate};
  encoder.codec->bit_rate = 192000;
  open_encoder(format, encoder, codec, nullptr);
}

// Writes every sample of the fixture through the encoder, in the encoder's frame size.
class AudioFeeder {
 public:
  AudioFeeder(Encoder& encoder, const AudioFixture& fixture) : encoder_(encoder), fixture_(fixture) {
    chunk_ = encoder.codec->frame_size > 0 ? encoder.codec->frame_size : fixture.chunk;
    start_ = static_cast<std::int64_t>(std::llround(fixture.start_seconds * fixture.rate));
  }
  bool done() const { return written_ >= fixture_.frames; }
  double next_seconds() const {
    return static_cast<double>(start_ + written_) / fixture_.rate;
  }
  void write_next(AVFormatContext* format) {
    const int count = static_cast<int>(std::min<std::int64_t>(chunk_, fixture_.frames - written_));
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = count;
    frame->format = encoder_.codec->sample_fmt;
    frame->sample_rate = fixture_.rate;
    check(av_channel_layout_copy(&frame->ch_layout, &encoder_.codec->ch_layout), "layout");
    check(av_frame_get_buffer(frame, 0), "audio buffer");
    const auto format_kind = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format_kind) != 0;
    const int channels = fixture_.channels;
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        const float v = fixture_.sample(c, written_ + i);
        const int plane = planar ? c : 0;
        const int at = planar ? i : i * channels + c;
        switch (av_get_packed_sample_fmt(format_kind)) {
          case AV_SAMPLE_FMT_S16:
            reinterpret_cast<std::int16_t*>(frame->data[plane])[at] =
                static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
            break;
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[plane])[at] = v; break;
          default: throw std::runtime_error("unsupported fixture sample format");
        }
      }
    }
    frame->pts = start_ + written_;
    if (fixture_.gap_after >= 0 && written_ >= fixture_.gap_after) frame->pts += fixture_.gap_frames;
    written_ += count;
    drain(format, encoder_, frame);
    av_frame_free(&frame);
  }

 private:
  Encoder& encoder_;
  const AudioFixture& fixture_;
  int chunk_ = 1024;
  std::int64_t start_ = 0;
  std::int64_t written_ = 0;
};

template <class Sample>
void fill_plane(AVFrame* frame, int plane, int width, int height, auto value_at) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane]);
    for (int x = 0; x < width; ++x) row[x] = static_cast<Sample>(value_at(x));
  }
}

// Eight bars of luma, bit b of the index lighting bar b; neutral chroma.
template <class Sample>
void fill_bars_of(AVFrame* frame, int index, int shift) {
  const int bar = frame->width / 8;
  const int chroma_w = (frame->width + 1) / 2;
  const int chroma_h = (frame->height + 1) / 2;
  fill_plane<Sample>(frame, 0, frame->width, frame->height, [&](int x) {
    const int b = std::min(x / bar, 7);
    return (((index >> b) & 1) != 0 ? 235 : 16) << shift;
  });
  for (int plane = 1; plane < 3; ++plane) {
    fill_plane<Sample>(frame, plane, chroma_w, chroma_h, [&](int) { return 128 << shift; });
  }
}

void fill_bars(AVFrame* frame, int index) {
  if (frame->format == AV_PIX_FMT_YUV420P10LE) {
    fill_bars_of<std::uint16_t>(frame, index, 2);
  } else {
    fill_bars_of<std::uint8_t>(frame, index, 0);
  }
}

}  // namespace

void write_test_video(const std::filesystem::path& path, const VideoFixture& fixture) {
  av_log_set_level(AV_LOG_ERROR);
  Output out;
  check(avformat_alloc_output_context2(&out.format, nullptr, fixture.container.c_str(), path.c_str()), "muxer");
  const AVCodec* codec = avcodec_find_encoder_by_name(fixture.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no encoder " + fixture.codec);
  Encoder video;
  video.codec = avcodec_alloc_context3(codec);
  video.codec->width = fixture.width;
  video.codec->height = fixture.height;
  const AVPixelFormat pixel_format = fixture.ten_bit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  video.codec->pix_fmt = pixel_format;
  video.codec->time_base = AVRational{fixture.fps.den, fixture.fps.num};
  video.codec->framerate = AVRational{fixture.fps.num, fixture.fps.den};
  video.codec->gop_size = fixture.keyframe_interval;
  video.codec->thread_count = 1;
  AVDictionary* options = nullptr;
  if (fixture.codec == "libx264") {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "12", 0);
    const std::string params = "keyint=" + std::to_string(fixture.keyframe_interval) +
                               ":min-keyint=" + std::to_string(fixture.keyframe_interval) + ":scenecut=0:bframes=3";
    av_dict_set(&options, "x264-params", params.c_str(), 0);
  } else {
    video.codec->bit_rate = 2'000'000;
    video.codec->qmax = 4;
  }
  open_encoder(out.format, video, codec, &options);
  av_dict_free(&options);
  video.stream->avg_frame_rate = AVRational{fixture.fps.num, fixture.fps.den};
  if (fixture.rotation_degrees != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(video.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    // The setter takes a clockwise angle; readers get it back counter-clockwise.
    av_display_rotation_set(matrix, fixture.rotation_degrees);
  }

  Encoder audio;
  AudioFixture sine;
  sine.container = fixture.container;
  sine.codec = "aac";
  sine.channels = 2;
  sine.frames = static_cast<std::int64_t>(fixture.frames) * 48000 * fixture.fps.den / fixture.fps.num;
  sine.sample = [](int, std::int64_t i) { return 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 48000.0f); };
  if (fixture.with_audio) setup_audio(out.format, audio, sine);

  check(avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE), "create file");
  AVDictionary* mux_options = nullptr;
  if (!fixture.muxer_flags.empty()) av_dict_set(&mux_options, "movflags", fixture.muxer_flags.c_str(), 0);
  check(avformat_write_header(out.format, &mux_options), "header");
  av_dict_free(&mux_options);

  std::unique_ptr<AudioFeeder> feeder;
  if (fixture.with_audio) feeder = std::make_unique<AudioFeeder>(audio, sine);
  AVFrame* frame = av_frame_alloc();
  frame->width = fixture.width;
  frame->height = fixture.height;
  frame->format = pixel_format;
  check(av_frame_get_buffer(frame, 0), "video buffer");
  for (int i = 0; i < fixture.frames; ++i) {
    const double seconds = static_cast<double>(i) * fixture.fps.den / fixture.fps.num;
    while (feeder && !feeder->done() && feeder->next_seconds() <= seconds) feeder->write_next(out.format);
    check(av_frame_make_writable(frame), "writable");
    fill_bars(frame, i);
    frame->pts = i;
    drain(out.format, video, frame);
  }
  av_frame_free(&frame);
  while (feeder && !feeder->done()) feeder->write_next(out.format);
  drain(out.format, video, nullptr);
  if (feeder) drain(out.format, audio, nullptr);
  check(av_write_trailer(out.format), "trailer");
}

void write_test_audio(const std::filesystem::path& path, const AudioFixture& fixture) {
  av_log_set_level(AV_LOG_ERROR);
  Output out;
  check(avformat_alloc_output_context2(&out.format, nullptr, fixture.container.c_str(), path.c_str()), "muxer");
  Encoder audio;
  setup_audio(out.format, audio, fixture);
  check(avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE), "create file");
  check(avformat_write_header(out.format, nullptr), "header");
  AudioFeeder feeder(audio, fixture);
  while (!feeder.done()) feeder.write_next(out.format);
  drain(out.format, audio, nullptr);
  check(av_write_trailer(out.format), "trailer");
}

void write_test_png(const std::filesystem::path& path, int width, int height) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_RGBA;
  context->time_base = AVRational{1, 1};
  check(avcodec_open2(context, codec, nullptr), "open png encoder");
  AVFrame* frame = av_frame_alloc();
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_RGBA;
  check(av_frame_get_buffer(frame, 0), "png buffer");
  for (int y = 0; y < height; ++y) std::fill_n(frame->data[0] + y * frame->linesize[0], width * 4, std::uint8_t{128});
  check(avcodec_send_frame(context, frame), "png frame");
  AVPacket* packet = av_packet_alloc();
  check(avcodec_receive_packet(context, packet), "png packet");
  write_text_file(path, std::string(reinterpret_cast<const char*>(packet->data), packet->size));
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

void write_text_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int frame_index_of(const VideoFrame& frame) {
  const auto& luma = std::get<CpuPlanes>(frame.storage).planes.at(0);
  const bool wide = frame.format == PixelFormat::P010;
  const std::uint64_t y = frame.height / 2;
  const std::uint32_t bar = frame.width / 8;
  int index = 0;
  for (int b = 0; b < 8; ++b) {
    const std::uint64_t x = b * bar + bar / 2;
    const std::uint8_t* p = luma.data.data() + y * luma.stride + (wide ? 2 * x + 1 : x);
    if (*p > 128) index |= 1 << b;
  }
  return index;
}

}  // namespace morvane::decoder::testing
