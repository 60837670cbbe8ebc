#include "encoder/h264_writer.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace morvane::encoder {
namespace {

using decoder::CpuPlanes;
using decoder::GpuSurface;
using decoder::PixelFormat;
using decoder::VideoFrame;
using decoder::YuvMatrix;
using decoder::rgba_frame;
using models::Rational;
using models::RationalTime;

using ::morvane::testing::TempDir;

EncoderConfig config(std::uint32_t w, std::uint32_t h, Rational fps, bool audio = false) {
  EncoderConfig c;
  c.output = ExportSettings{w, h, fps};
  if (audio) c.audio = AudioExportConfig{48000, 2};
  return c;
}

VideoFrame solid_frame(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba, RationalTime pts) {
  std::vector<std::uint8_t> px;
  px.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
  return rgba_frame(w, h, std::move(px), pts);
}

TEST(EncoderNumbers, BitRateFollowsPictureSizeWithinLimits) {
  struct Case {
    ExportSettings settings;
    std::uint32_t bit_rate;
  };
  const Case cases[] = {
      {{1920, 1080, {30, 1}}, 6'220'800},
      {{3840, 2160, {60, 1}}, 49'766'400},
      {{640, 360, {30, 1}}, 1'000'000},    // floor
      {{7680, 4320, {60, 1}}, 60'000'000},  // ceiling
  };
  for (const Case& c : cases) EXPECT_EQ(h264_bit_rate(c.settings), c.bit_rate) << c.settings.width;
}

TEST(EncoderNumbers, TimesInHundredNanoseconds) {
  EXPECT_EQ(frame_duration_100ns({30, 1}), 333'333);
  EXPECT_EQ(to_100ns(RationalTime{3, {30, 1}}), 1'000'000);
  EXPECT_EQ(frame_duration_100ns({30000, 1001}), 333'666);
  EXPECT_EQ(to_100ns(RationalTime{1, {30000, 1001}}), 333'666);
  EXPECT_EQ(to_100ns(RationalTime{2, {30000, 1001}}), 667'333);
  EXPECT_EQ(to_100ns(RationalTime{-1, {30, 1}}), -333'333) << "truncates toward zero";
  EXPECT_EQ(to_100ns(RationalTime{5, {0, 1}}), 0);
  EXPECT_EQ(frame_duration_100ns({30, -1}), 0);
  EXPECT_EQ(audio_duration_100ns(1920, 48000), 400'000);
  EXPECT_EQ(to_100ns(RationalTime{1601, {48000, 1}}), 333'541);
  EXPECT_EQ(audio_duration_100ns(10, 0), 100'000'000) << "a sample rate of 0 counts as 1";
  EXPECT_EQ(to_100ns(RationalTime{std::numeric_limits<std::int64_t>::max() / 2, {1, 1000}}),
            std::numeric_limits<std::int64_t>::max())
      << "saturates instead of wrapping";
}

TEST(EncoderNumbers, SamplesQuantiseToSixteenBits) {
  const float samples[] = {1.5f, -1.5f, 0.5f, std::nanf(""), 0.0f};
  EXPECT_EQ(pcm16_from_f32(samples), (std::vector<std::int16_t>{32767, -32767, 16383, 0, 0}));
}

TEST(OpenEncoder, RefusesOutputsItCannotEncode) {
  TempDir dir;
  struct Case {
    EncoderConfig config;
    std::string message;
  };
  EncoderConfig silent_audio = config(64, 64, {30, 1});
  silent_audio.audio = AudioExportConfig{0, 2};
  EncoderConfig no_channels = config(64, 64, {30, 1});
  no_channels.audio = AudioExportConfig{48000, 0};
  const Case cases[] = {
      {config(0, 64, {30, 1}), "unsupported: zero output dimensions"},
      {config(1921, 1080, {30, 1}), "unsupported: H.264 output size must be even, got 1921x1080"},
      {config(64, 63, {30, 1}), "unsupported: H.264 output size must be even, got 64x63"},
      {config(64, 64, {0, 1}), "unsupported: invalid frame rate"},
      {config(64, 64, {30, -1}), "unsupported: invalid frame rate"},
      {silent_audio, "unsupported: invalid audio config"},
      {no_channels, "unsupported: invalid audio config"},
  };
  for (const Case& c : cases) {
    auto opened = open_encoder(dir.file("out.mp4"), c.config);
    ASSERT_FALSE(opened.has_value()) << c.message;
    EXPECT_EQ(opened.error().message(), c.message);
  }
  auto unwritable = open_encoder(dir.file("missing/out.mp4"), config(64, 64, {30, 1}));
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error().kind(), EncodeError::Kind::Start);
  EXPECT_EQ(unwritable.error().message(), "failed to start encoder: No such file or directory");
}

TEST(VideoEncoderWrite, RefusesFramesAndBlocksItCannotTake) {
  TempDir dir;
  auto encoder = open_encoder(dir.file("out.mp4"), config(16, 8, {30, 1}, true));
  ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
  EncoderSink& sink = **encoder;

  VideoFrame bgra = solid_frame(16, 8, {0, 0, 0, 255}, {});
  bgra.format = PixelFormat::Bgra8;
  VideoFrame gpu = solid_frame(16, 8, {0, 0, 0, 255}, {});
  gpu.storage = GpuSurface{};
  VideoFrame no_plane = solid_frame(16, 8, {0, 0, 0, 255}, {});
  no_plane.storage = CpuPlanes{};
  VideoFrame short_plane = solid_frame(16, 8, {0, 0, 0, 255}, {});
  std::get<CpuPlanes>(short_plane.storage).planes[0].data.resize(16 * 4 * 8 - 1);
  // A stride below a packed row: rows would overlap and the last ones run
  // past the plane's bytes.
  VideoFrame narrow_stride = solid_frame(16, 8, {0, 0, 0, 255}, {});
  std::get<CpuPlanes>(narrow_stride.storage).planes[0].stride = 16;

  struct Case {
    const VideoFrame* frame;
    std::string message;
  };
  const VideoFrame wrong_size = solid_frame(18, 8, {0, 0, 0, 255}, {});
  const Case cases[] = {
      {&wrong_size, "encode failed: frame 18x8 does not match output 16x8"},
      {&bgra, "unsupported: encoder expects Rgba8 frames, got Bgra8"},
      {&gpu, "unsupported: encoder needs CPU frames"},
      {&no_plane, "encode failed: frame has no plane"},
      {&short_plane, "encode failed: frame plane is too small"},
      {&narrow_stride, "encode failed: frame plane is too small"},
  };
  for (const Case& c : cases) {
    auto written = sink.write_video(*c.frame);
    ASSERT_FALSE(written.has_value()) << c.message;
    EXPECT_EQ(written.error().message(), c.message);
  }

  const float three[] = {0.1f, 0.2f, 0.3f};
  auto odd_block = sink.write_audio(three, RationalTime{0, {48000, 1}});
  ASSERT_FALSE(odd_block.has_value());
  EXPECT_EQ(odd_block.error().message(), "encode failed: audio block length is not a frame multiple");
  EXPECT_TRUE(sink.write_audio({}, RationalTime{0, {48000, 1}}).has_value()) << "an empty block writes nothing";

  EXPECT_TRUE(sink.finish().has_value());
  EXPECT_TRUE(sink.finish().has_value()) << "a second finish does nothing";
}

TEST(VideoEncoderWrite, AudioToAnEncoderWithoutAudioIsUnsupported) {
  TempDir dir;
  auto encoder = open_encoder(dir.file("out.mp4"), config(16, 16, {30, 1}));
  ASSERT_TRUE(encoder.has_value());
  const float block[] = {0.0f, 0.0f};
  auto written = (*encoder)->write_audio(block, RationalTime{0, {48000, 1}});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), EncodeError::Kind::Unsupported);
  EXPECT_EQ(written.error().message(), "unsupported: this encoder has no audio track");
}

// What FFmpeg reads back from a written file.
struct ReadBack {
  std::string video_codec, audio_codec;
  int width = 0, height = 0;
  AVRational frame_rate{0, 1};
  int video_packets = 0, key_packets = 0, audio_packets = 0;
  double video_seconds = 0, audio_seconds = 0;
  int y = 0, u = 0, v = 0;  // centre sample of the first decoded picture
};

ReadBack read_back(const std::filesystem::path& path) {
  ReadBack out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fmt, nullptr);
  int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext* dec = nullptr;
  if (video >= 0) {
    const AVCodecParameters* par = fmt->streams[video]->codecpar;
    out.video_codec = avcodec_get_name(par->codec_id);
    out.width = par->width;
    out.height = par->height;
    out.frame_rate = fmt->streams[video]->avg_frame_rate;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    avcodec_open2(dec, codec, nullptr);
  }
  if (audio >= 0) out.audio_codec = avcodec_get_name(fmt->streams[audio]->codecpar->codec_id);

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool decoded = false;
  auto take = [&] {
    while (!decoded && avcodec_receive_frame(dec, frame) == 0) {
      const int cx = frame->width / 2, cy = frame->height / 2;
      out.y = frame->data[0][cy * frame->linesize[0] + cx];
      out.u = frame->data[1][cy / 2 * frame->linesize[1] + cx / 2];
      out.v = frame->data[2][cy / 2 * frame->linesize[2] + cx / 2];
      decoded = true;
    }
  };
  std::int64_t video_end = 0, audio_end = 0;
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == video) {
      ++out.video_packets;
      if (pkt->flags & AV_PKT_FLAG_KEY) ++out.key_packets;
      video_end = std::max(video_end, pkt->pts + pkt->duration);
      if (!decoded) {
        avcodec_send_packet(dec, pkt);
        take();
      }
    } else if (pkt->stream_index == audio) {
      ++out.audio_packets;
      audio_end = std::max(audio_end, pkt->pts + pkt->duration);
    }
    av_packet_unref(pkt);
  }
  if (dec != nullptr && !decoded) {
    avcodec_send_packet(dec, nullptr);
    take();
  }
  if (video >= 0) out.video_seconds = static_cast<double>(video_end) * av_q2d(fmt->streams[video]->time_base);
  if (audio >= 0) out.audio_seconds = static_cast<double>(audio_end) * av_q2d(fmt->streams[audio]->time_base);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return out;
}

TEST(VideoEncoderFile, WritesH264AndAacThatFfmpegReadsBack) {
  TempDir dir;
  const auto path = dir.file("export.mp4");
  constexpr int frames = 12;
  const Rational fps{30, 1};
  auto encoder = open_encoder(path, config(64, 48, fps, true));
  ASSERT_TRUE(encoder.has_value()) << encoder.error().message();

  const std::size_t per_frame = 48000 / 30;  // sample frames in one video frame
  for (int i = 0; i < frames; ++i) {
    ASSERT_TRUE((*encoder)->write_video(solid_frame(64, 48, {255, 0, 0, 255}, RationalTime{i, fps})).has_value());
    std::vector<float> block(per_frame * 2);
    for (std::size_t s = 0; s < per_frame; ++s) {
      const float x = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i * per_frame + s) / 48000.0f);
      block[2 * s] = block[2 * s + 1] = x;
    }
    auto audio = (*encoder)->write_audio(block, RationalTime{static_cast<std::int64_t>(i * per_frame), {48000, 1}});
    ASSERT_TRUE(audio.has_value()) << audio.error().message();
  }
  auto finished = (*encoder)->finish();
  ASSERT_TRUE(finished.has_value()) << finished.error().message();
  encoder->reset();

  const ReadBack file = read_back(path);
  EXPECT_EQ(file.video_codec, "h264");
  EXPECT_EQ(file.audio_codec, "aac");
  EXPECT_EQ(file.width, 64);
  EXPECT_EQ(file.height, 48);
  EXPECT_EQ(av_cmp_q(file.frame_rate, AVRational{30, 1}), 0);
  EXPECT_EQ(file.video_packets, frames);
  EXPECT_NEAR(file.video_seconds, frames / 30.0, 1e-3);
  EXPECT_NEAR(file.audio_seconds, frames / 30.0, 0.05);
  EXPECT_GT(file.audio_packets, 0);
  // Pure red in limited-range BT.709: Y 63, Cb 102, Cr 240, give or take the codec.
  EXPECT_NEAR(file.y, 63, 4);
  EXPECT_NEAR(file.u, 102, 4);
  EXPECT_NEAR(file.v, 240, 4);
}

TEST(VideoEncoderFile, KeyframeIntervalAndBt601AreHonoured) {
  TempDir dir;
  const auto path = dir.file("proxy.mp4");
  EncoderConfig c = config(32, 32, {30000, 1001});
  c.keyframe_interval = 0;  // 0 means every frame
  c.matrix = YuvMatrix::Bt601;
  auto encoder = open_encoder(path, c);
  ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE((*encoder)->write_video(solid_frame(32, 32, {255, 0, 0, 255}, RationalTime{i, {30000, 1001}})));
  }
  ASSERT_TRUE((*encoder)->finish().has_value());
  encoder->reset();

  const ReadBack file = read_back(path);
  EXPECT_EQ(file.video_codec, "h264");
  EXPECT_TRUE(file.audio_codec.empty());
  EXPECT_EQ(file.video_packets, 5);
  EXPECT_EQ(file.key_packets, 5);
  EXPECT_EQ(av_cmp_q(file.frame_rate, AVRational{30000, 1001}), 0);
  EXPECT_NEAR(file.y, 82, 4);
  EXPECT_NEAR(file.u, 90, 4);
  EXPECT_NEAR(file.v, 240, 4);
}

TEST(VideoEncoderFile, AudioGapsAreFilledWithSilence) {
  TempDir dir;
  const auto path = dir.file("gap.mp4");
  auto encoder = open_encoder(path, config(16, 16, {30, 1}, true));
  ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
  ASSERT_TRUE((*encoder)->write_video(solid_frame(16, 16, {0, 0, 0, 255}, RationalTime{0, {30, 1}})));
  const std::vector<float> block(2 * 1024, 0.25f);
  ASSERT_TRUE((*encoder)->write_audio(block, RationalTime{0, {48000, 1}}));
  // Half a second later, given at another rate.
  ASSERT_TRUE((*encoder)->write_audio(block, RationalTime{15, {30, 1}}));
  ASSERT_TRUE((*encoder)->finish().has_value());
  encoder->reset();

  const ReadBack file = read_back(path);
  EXPECT_EQ(file.audio_codec, "aac");
  EXPECT_NEAR(file.audio_seconds, (24000 + 1024) / 48000.0, 0.03);
}

}  // namespace
}  // namespace morvane::encoder
