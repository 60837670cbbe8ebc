// Decoding speed: sequential reading, the exact fetch during playback and
// while scrubbing at random, audio reading and waveform peaks. The media are
// written once per run into a temporary directory.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "decoder/audio_reader.hpp"
#include "decoder/peaks.hpp"
#include "decoder/video_decoder.hpp"

namespace {

using morvane::decoder::DecodeMode;
using morvane::models::RationalTime;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 150;  // 5 s at 30 fps

void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(what);
}

void encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  check(avcodec_send_frame(codec, frame), "send");
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(codec, packet) == 0) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    check(av_interleaved_write_frame(out, packet), "write");
  }
  av_packet_free(&packet);
}

// A moving gradient, H.264 with a key frame every two seconds.
void write_video(const std::string& path) {
  AVFormatContext* out = nullptr;
  check(avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()), "muxer");
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* codec = avcodec_alloc_context3(h264);
  codec->width = kWidth;
  codec->height = kHeight;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, 30};
  codec->gop_size = 60;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "veryfast", 0);
  check(avcodec_open2(codec, h264, &options), "encoder");
  av_dict_free(&options);
  AVStream* stream = avformat_new_stream(out, nullptr);
  check(avcodec_parameters_from_context(stream->codecpar, codec), "parameters");
  stream->time_base = codec->time_base;
  check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "file");
  check(avformat_write_header(out, nullptr), "header");
  AVFrame* frame = av_frame_alloc();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  check(av_frame_get_buffer(frame, 0), "buffer");
  for (int i = 0; i < kFrames; ++i) {
    check(av_frame_make_writable(frame), "writable");
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + 3 * i);
    }
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(128 + p * i);
      }
    }
    frame->pts = i;
    encode(out, codec, stream, frame);
  }
  encode(out, codec, stream, nullptr);
  check(av_write_trailer(out), "trailer");
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avio_closep(&out->pb);
  avformat_free_context(out);
}

// 60 s of a stereo 16-bit tone at 44.1 kHz.
void write_audio(const std::string& path) {
  AVFormatContext* out = nullptr;
  check(avformat_alloc_output_context2(&out, nullptr, "wav", path.c_str()), "muxer");
  const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  AVCodecContext* codec = avcodec_alloc_context3(pcm);
  codec->sample_rate = 44100;
  av_channel_layout_default(&codec->ch_layout, 2);
  codec->sample_fmt = AV_SAMPLE_FMT_S16;
  codec->time_base = AVRational{1, 44100};
  check(avcodec_open2(codec, pcm, nullptr), "encoder");
  AVStream* stream = avformat_new_stream(out, nullptr);
  check(avcodec_parameters_from_context(stream->codecpar, codec), "parameters");
  stream->time_base = codec->time_base;
  check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "file");
  check(avformat_write_header(out, nullptr), "header");
  AVFrame* frame = av_frame_alloc();
  for (int64_t start = 0; start < 60 * 44100; start += 4096) {
    frame->nb_samples = 4096;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 44100;
    check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "layout");
    check(av_frame_get_buffer(frame, 0), "buffer");
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < 4096; ++i) {
      const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * static_cast<double>(start + i) / 44100));
      samples[2 * i] = samples[2 * i + 1] = v;
    }
    frame->pts = start;
    encode(out, codec, stream, frame);
    av_frame_unref(frame);
  }
  encode(out, codec, stream, nullptr);
  check(av_write_trailer(out), "trailer");
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avio_closep(&out->pb);
  avformat_free_context(out);
}

struct Media {
  std::filesystem::path dir;
  std::string video;
  std::string audio;

  Media() {
    av_log_set_level(AV_LOG_ERROR);
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    video = (dir / "clip.mp4").string();
    audio = (dir / "tone.wav").string();
    write_video(video);
    write_audio(audio);
  }
  ~Media() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

const Media& media() {
  static const Media instance;
  return instance;
}

void BM_SequentialRead(benchmark::State& state) {
  for (auto _ : state) {
    auto decoder = morvane::decoder::open_video_decoder(media().video, DecodeMode::Cpu);
    int frames = 0;
    while (true) {
      auto frame = decoder->read_frame();
      if (!frame || !*frame) break;
      ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

// Playback: every frame in order through the exact fetch (decodes forward).
void BM_ExactFetchPlayback(benchmark::State& state) {
  auto decoder = morvane::decoder::open_video_decoder(media().video, DecodeMode::Cpu);
  std::int64_t index = 0;
  for (auto _ : state) {
    auto frame = decoder->frame_at_after_seek(RationalTime{index, {30, 1}});
    benchmark::DoNotOptimize(frame);
    index = (index + 1) % kFrames;
  }
}
BENCHMARK(BM_ExactFetchPlayback)->Unit(benchmark::kMillisecond);

// Scrubbing: random frames; the cost model picks seek or decode forward.
void BM_ExactFetchScrub(benchmark::State& state) {
  auto decoder = morvane::decoder::open_video_decoder(media().video, DecodeMode::Cpu);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> pick(0, kFrames - 1);
  for (auto _ : state) {
    auto frame = decoder->frame_at_after_seek(RationalTime{pick(random), {30, 1}});
    benchmark::DoNotOptimize(frame);
  }
  state.counters["seek_cost_ms"] = decoder->seek_cost();
  state.counters["frame_cost_ms"] = decoder->frame_cost();
}
BENCHMARK(BM_ExactFetchScrub)->Unit(benchmark::kMillisecond);

// A minute of 44.1 kHz stereo read as 48 kHz stereo (the reader resamples).
void BM_AudioReadResampled(benchmark::State& state) {
  std::vector<float> buffer(8192);
  for (auto _ : state) {
    auto reader = morvane::decoder::open_audio_reader(media().audio, 48000, 2);
    std::uint64_t frames = 0;
    while (true) {
      auto got = reader->read_samples(buffer);
      if (!got || *got == 0) break;
      frames += *got;
    }
    state.counters["audio s/s"] = benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_AudioReadResampled)->Unit(benchmark::kMillisecond);

void BM_WaveformPeaks(benchmark::State& state) {
  for (auto _ : state) {
    auto peaks = morvane::decoder::waveform_peaks(media().audio, 2000);
    benchmark::DoNotOptimize(peaks);
  }
}
BENCHMARK(BM_WaveformPeaks)->Unit(benchmark::kMillisecond);

}  // namespace
