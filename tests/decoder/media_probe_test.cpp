#include "decoder/media_probe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/decoder/media_fixtures.hpp"

namespace morvane::decoder {
namespace {

using models::Rational;
using models::RationalTime;

TEST(MediaProbe, DescribesEveryKindOfFile) {
  testing::TempDir dir;
  testing::write_test_png(dir / "picture.png", 40, 24);
  testing::write_test_video(dir / "plain.mp4", testing::VideoFixture{});
  testing::VideoFixture rotated;
  rotated.rotation_degrees = 270;
  rotated.frames = 10;
  testing::write_test_video(dir / "rotated.mp4", rotated);
  testing::VideoFixture ntsc;
  ntsc.fps = Rational{30000, 1001};
  ntsc.frames = 60;
  testing::write_test_video(dir / "ntsc.mkv", [&] {
    auto f = ntsc;
    f.container = "matroska";
    return f;
  }());
  testing::AudioFixture sound;
  sound.frames = 72000;  // 1.5 s
  testing::write_test_audio(dir / "sound.wav", sound);
  testing::AudioFixture compressed = sound;
  compressed.container = "ipod";
  compressed.codec = "aac";
  testing::write_test_audio(dir / "sound.m4a", compressed);

  struct Case {
    const char* file;
    MediaProbe expected;
    const char* why;
  };
  const Case cases[] = {
      {"picture.png", {{1000, 1}, 0, 40, 24, false, true}, "a still image: its size, no time"},
      {"plain.mp4", {{30, 1}, 90, 128, 64, false, false}, "a video without sound"},
      {"rotated.mp4", {{30, 1}, 10, 64, 128, false, false}, "a quarter turn exchanges width and height"},
      {"ntsc.mkv", {{30000, 1001}, 60, 128, 64, false, false}, "a fractional frame rate"},
      {"sound.wav", {{1000, 1}, 1500, 0, 0, true, false}, "sound only: milliseconds"},
  };
  for (const Case& c : cases) {
    auto probe = probe_media((dir / c.file).string());
    ASSERT_TRUE(probe.has_value()) << c.file << ": " << probe.error().message();
    EXPECT_EQ(*probe, c.expected) << c.why << " (" << c.file << "): got " << probe->frame_rate.num << "/"
                                  << probe->frame_rate.den << " " << probe->duration << " " << probe->width << "x"
                                  << probe->height << " audio " << probe->has_audio;
  }

  // A video with sound: AAC pads its last block, so the length is only near.
  testing::VideoFixture with_sound;
  with_sound.frames = 30;
  with_sound.with_audio = true;
  testing::write_test_video(dir / "with_sound.mp4", with_sound);
  auto video = probe_media((dir / "with_sound.mp4").string());
  ASSERT_TRUE(video.has_value()) << video.error().message();
  EXPECT_TRUE(video->has_audio);
  EXPECT_FALSE(video->is_image);
  EXPECT_NEAR(static_cast<double>(video->duration), 30.0, 2.0);

  // AAC carries encoder priming, so its length is only near 1.5 s.
  auto m4a = probe_media((dir / "sound.m4a").string());
  ASSERT_TRUE(m4a.has_value()) << m4a.error().message();
  EXPECT_TRUE(m4a->has_audio);
  EXPECT_EQ(m4a->frame_rate, (Rational{1000, 1}));
  EXPECT_NEAR(static_cast<double>(m4a->duration), 1500.0, 50.0);
}

// The demuxer turns a time scale of 0 into 1, which once made a 2 s file
// import as 93 hours. Such a file is refused, naming it and the header.
TEST(MediaProbe, RefusesAnMp4DeclaringATimeScaleOfZero) {
  testing::TempDir dir;
  testing::VideoFixture two_seconds;
  two_seconds.frames = 60;
  testing::write_test_video(dir / "good.mp4", two_seconds);
  std::ifstream in(dir / "good.mp4", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The time scale of a version 0 "mvhd" or "mdhd" box: 12 bytes into its payload.
  auto zero_scale_in = [&](const std::string& box) {
    std::string bytes = good;
    const std::size_t at = bytes.find(box);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes[at + 4], '\0') << "version 0";
    bytes.replace(at + 4 + 12, 4, std::string(4, '\0'));
    return bytes;
  };
  testing::write_text_file(dir / "movie.mp4", zero_scale_in("mvhd"));
  testing::write_text_file(dir / "track.mp4", zero_scale_in("mdhd"));
  ASSERT_TRUE(probe_media((dir / "good.mp4").string()));
  struct Case {
    const char* file;
    const char* header;
  };
  for (const Case& c : {Case{"movie.mp4", "the movie header"}, Case{"track.mp4", "the media header of track 1"}}) {
    const std::string path = (dir / c.file).string();
    auto probe = probe_media(path);
    ASSERT_FALSE(probe.has_value()) << c.file << " probed as " << probe->duration << " frames";
    EXPECT_EQ(probe.error().message(), fmt::format("unsupported: {}: {} declares a time scale of 0", path, c.header));
  }
}

TEST(MediaProbe, FailsWithTheVideoAttemptsError) {
  testing::TempDir dir;
  testing::write_text_file(dir / "notes.mp4", "this is not a video at all, only some words of text\n");
  auto probe = probe_media((dir / "notes.mp4").string());
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().message(), "unsupported: the media library does not recognize this container format");
}

TEST(MediaProbe, ImageFilesFailWithTheImageDecodersError) {
  testing::TempDir dir;
  const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
  testing::write_text_file(dir / "signature.png", png_signature);
  testing::write_text_file(dir / "moving.gif", "GIF89a");
  testing::write_text_file(dir / "picture.bmp", "BM");
  struct Case {
    const char* file;
    DecodeError::Kind kind;
    std::string message_start;
    const char* why;
  };
  const Case cases[] = {
      {"signature.png", DecodeError::Kind::Open, "failed to open source: ", "a PNG signature without a header"},
      {"moving.gif", DecodeError::Kind::Unsupported, "unsupported: ", "a GIF is not a still image"},
      {"picture.bmp", DecodeError::Kind::Unsupported, "unsupported: ", "a recognised container without a decoder"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / c.file).string();
    auto probe = probe_media(path);
    ASSERT_FALSE(probe.has_value()) << c.why;
    EXPECT_EQ(probe.error().kind(), c.kind) << c.why << ": " << probe.error().message();
    EXPECT_EQ(probe.error().message().rfind(c.message_start + path + ": ", 0), 0u) << c.why << ": " << probe.error().message();
  }
  auto gif = probe_media((dir / "moving.gif").string());
  ASSERT_FALSE(gif.has_value());
  EXPECT_EQ(gif.error().text(), (dir / "moving.gif").string() + ": no portable decoder for Gif stills on this platform");
}

TEST(MediaProbe, CountsDurationsInFrameTicks) {
  struct Case {
    RationalTime duration;
    Rational rate;
    std::int64_t expected;
    const char* why;
  };
  const Case cases[] = {
      {{100'000'000, {10'000'000, 1}}, {30000, 1001}, 300, "10 s at 29.97 fps is 299.7 frames"},
      {{5'000'000, {10'000'000, 1}}, {1, 1}, 1, "half a frame rounds away from zero"},
      {{90, {30, 1}}, {30, 1}, 90, "equal rates: the value itself"},
      {{-10, {30, 1}}, {30, 1}, 0, "never negative"},
      {{10, {0, 1}}, {30, 1}, 0, "a rate that is not positive"},
  };
  for (const Case& c : cases) EXPECT_EQ(duration_in_ticks(c.duration, c.rate), c.expected) << c.why;
  EXPECT_EQ(Rational::reduce(60, 2), (Rational{30, 1})) << "a 60/2 declaration probes as 30/1";
}

}  // namespace
}  // namespace morvane::decoder
