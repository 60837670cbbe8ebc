#pragma once
// Test media written at run time with the media library: synthetic videos
// whose every picture shows its own index as eight black/white bars (bit b of
// the index is bar b, left to right), and synthetic audio from a function.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "decoder/video_frame.hpp"
#include "models/time.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::decoder::testing {

struct VideoFixture {
  std::string container = "mp4";  // muxer name
  std::string codec = "libx264";  // or "mpeg4"
  int width = 128;
  int height = 64;
  models::Rational fps{30, 1};
  int frames = 90;
  int keyframe_interval = 30;
  int rotation_degrees = 0;  // clockwise display rotation stored in the file
  bool with_audio = false;   // a 440 Hz sine, AAC 48 kHz stereo, as long as the video
  std::string muxer_flags;   // "movflags" for the MP4 muxer, e.g. fragmented output
  bool ten_bit = false;      // 10-bit 4:2:0 samples (libx264 only)
};

void write_test_video(const std::filesystem::path& path, const VideoFixture& fixture);

struct AudioFixture {
  std::string container = "wav";
  std::string codec = "pcm_s16le";
  int rate = 48000;
  int channels = 1;
  std::int64_t frames = 48000;
  double start_seconds = 0.0;  // timestamp of the first sample
  int chunk = 1024;            // samples per packet for codecs without a frame size
  // Packets from sample `gap_after` on are stamped `gap_frames` later: a hole.
  std::int64_t gap_after = -1;
  std::int64_t gap_frames = 0;
  std::function<float(int channel, std::int64_t frame)> sample = [](int, std::int64_t) { return 0.0f; };
};

void write_test_audio(const std::filesystem::path& path, const AudioFixture& fixture);

// A PNG file of that size (a grey picture), written by the media library's encoder.
void write_test_png(const std::filesystem::path& path, int width, int height);

// A file holding exactly these bytes.
void write_text_file(const std::filesystem::path& path, const std::string& bytes);

// The index a fixture picture shows, read from the luma of a CPU frame.
int frame_index_of(const VideoFrame& frame);

// A fresh directory for one test, removed with the object.
using ::morvane::testing::TempDir;

}  // namespace morvane::decoder::testing
