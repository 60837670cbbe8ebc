#include "tests/decoder/media_fixtures.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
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
    chunk_ = encoder.codec->frame_size > 0 ? encoder.codec->frame_size : 1024;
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

void fill_bars(AVFrame* frame, int index) {
  const int bar = frame->width / 8;
  for (int y = 0; y < frame->height; ++y) {
    std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      const int b = std::min(x / bar, 7);
      row[x] = ((index >> b) & 1) != 0 ? 235 : 16;
    }
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
      std::fill_n(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane], (frame->width + 1) / 2,
                  std::uint8_t{128});
    }
  }
}

}  // namespace

void write_test_video(const std::filesystem::path& path, const VideoFixture& fixture) {
  Output out;
  check(avformat_alloc_output_context2(&out.format, nullptr, fixture.container.c_str(), path.c_str()), "muxer");
  const AVCodec* codec = avcodec_find_encoder_by_name(fixture.codec.c_str());
  if (codec == nullptr) throw std::runtime_error("no encoder " + fixture.codec);
  Encoder video;
  video.codec = avcodec_alloc_context3(codec);
  video.codec->width = fixture.width;
  video.codec->height = fixture.height;
  video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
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
  frame->format = AV_PIX_FMT_YUV420P;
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

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvane-decoder-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace morvane::decoder::testing
