#include "decoder/video_decoder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/support/log_capture.hpp"
#include "tests/decoder/media_fixtures.hpp"

namespace morvane::decoder {
namespace {

using models::Rational;
using models::RationalTime;
using testing::VideoFixture;

constexpr int kFrames = 90;

// Ticks of frame i at 30 fps, as the decoder reports them (nearest tick).
std::int64_t frame_ticks(std::int64_t i) { return (i * 10'000'000 + 15) / 30; }

struct Media {
  std::string name;
  VideoFixture fixture;
  double timestamp_resolution;  // ticks: MP4 stores exact times, Matroska milliseconds
};

void PrintTo(const Media& media, std::ostream* out) { *out << media.name; }

class VideoDecoderTest : public ::testing::TestWithParam<Media> {
 protected:
  static void SetUpTestSuite() { dir_ = std::make_unique<testing::TempDir>(); }
  static void TearDownTestSuite() { dir_.reset(); }

  std::string path() {
    const auto file = *dir_ / (GetParam().name + "." + GetParam().fixture.container);
    if (!std::filesystem::exists(file)) testing::write_test_video(file, GetParam().fixture);
    return file.string();
  }

  VideoDecoder open(DecodeMode mode = DecodeMode::Cpu) {
    auto decoder = open_video_decoder(path(), mode);
    if (!decoder) ADD_FAILURE() << decoder.error().message();
    return std::move(*decoder);
  }

  static inline std::unique_ptr<testing::TempDir> dir_;
};

VideoFixture x264_mp4() { return VideoFixture{}; }
VideoFixture mpeg4_mkv() {
  VideoFixture f;
  f.container = "matroska";
  f.codec = "mpeg4";
  f.keyframe_interval = 24;
  return f;
}

VideoFixture x264_ts() {
  VideoFixture f;
  f.container = "mpegts";
  return f;
}

INSTANTIATE_TEST_SUITE_P(Containers, VideoDecoderTest,
                         ::testing::Values(Media{"H264Mp4", x264_mp4(), 1.0}, Media{"Mpeg4Mkv", mpeg4_mkv(), 5000.0},
                                           Media{"H264TransportStream", x264_ts(), 56.0}),
                         [](const auto& info) { return info.param.name; });

TEST_P(VideoDecoderTest, OpensWithTheStreamDescription) {
  VideoDecoder decoder = open();
  const VideoInfo& info = decoder.info();
  EXPECT_EQ(info.width, 128u);
  EXPECT_EQ(info.height, 64u);
  EXPECT_EQ(info.display_width, 128u);
  EXPECT_EQ(info.display_height, 64u);
  EXPECT_EQ(info.frame_rate, (Rational{30, 1}));
  EXPECT_EQ(info.time_base, (Rational{10'000'000, 1}));
  EXPECT_EQ(info.format, PixelFormat::Nv12);
  EXPECT_EQ(info.rotation, 0);
  EXPECT_EQ(info.color, ColorSpace{});
  ASSERT_TRUE(info.duration.has_value());
  EXPECT_EQ(info.duration->rate, (Rational{10'000'000, 1}));
  EXPECT_NEAR(static_cast<double>(info.duration->value), 30'000'000.0, 340'000.0);
  EXPECT_EQ(decoder.crop(), (CropRect{0, 0, 128, 64}));
  EXPECT_FALSE(decoder.has_audio_stream());
  EXPECT_FALSE(decoder.hardware());
}

TEST_P(VideoDecoderTest, ReadsEveryPictureInOrderThenEndsUntilASeek) {
  VideoDecoder decoder = open();
  for (int i = 0; i < kFrames; ++i) {
    auto frame = decoder.read_frame();
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    ASSERT_TRUE(frame->has_value()) << "stream ended at " << i;
    const VideoFrame& f = **frame;
    ASSERT_EQ(testing::frame_index_of(f), i);
    EXPECT_NEAR(static_cast<double>(f.pts.value), static_cast<double>(frame_ticks(i)), GetParam().timestamp_resolution)
        << i;
    EXPECT_EQ(f.pts.rate, kTickRate);
    EXPECT_EQ(f.format, PixelFormat::Nv12);
    EXPECT_TRUE(check_frame_planes(f).has_value());
    EXPECT_FALSE(f.duration.has_value());
  }
  auto end = decoder.read_frame();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
  EXPECT_TRUE(decoder.end_of_stream());
  EXPECT_FALSE(decoder.read_frame()->has_value());

  ASSERT_TRUE(decoder.seek(RationalTime{0, {30, 1}}).has_value());
  EXPECT_FALSE(decoder.end_of_stream());
  EXPECT_FALSE(decoder.last_pts().has_value());
  auto again = decoder.read_frame();
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ(testing::frame_index_of(**again), 0);
}

// The exact fetch in the order a scrubbing user would ask: forward steps
// (decoded forward), long jumps and backward jumps (seeks), pictures just
// before a key frame (whose key frame is decoded before it is shown), times
// between pictures and times at other rates.
TEST_P(VideoDecoderTest, ExactFetchFindsThePictureShownAtEachTime) {
  struct Case {
    RationalTime target;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {{0, {30, 1}}, 0, "fresh decoder: seek to the start"},
      {{1, {30, 1}}, 1, "next picture"},
      {{5, {30, 1}}, 5, "short step forward, decoded on"},
      {{5, {30, 1}}, 5, "the same picture again"},
      {{80, {30, 1}}, 80, "long jump forward"},
      {{12, {30, 1}}, 12, "backward jump"},
      {{29, {30, 1}}, 29, "just before a key frame"},
      {{59, {30, 1}}, 59, "just before another key frame"},
      {{47, {30, 1}}, 47, "backward within the stream"},
      {{1'000'000, {1'000'000, 1}}, 30, "one second at microsecond rate"},
      {{21, {60, 1}}, 11, "half a frame after picture 10 shows picture 11"},
      {{96'000, {48'000, 1}}, 60, "two seconds at an audio rate"},
      {{frame_ticks(33) + 1, kTickRate}, 33, "one tick late still matches"},
      {{frame_ticks(70), kTickRate}, 70, "exact ticks"},
      {{89, {30, 1}}, 89, "the last picture"},
      {{3, {30, 1}}, 3, "back to the start"},
  };
  VideoDecoder decoder = open();
  for (const Case& c : cases) {
    auto frame = decoder.frame_at_after_seek(c.target);
    ASSERT_TRUE(frame.has_value()) << c.why << ": " << frame.error().message();
    ASSERT_TRUE(frame->has_value()) << c.why;
    EXPECT_EQ(testing::frame_index_of(**frame), c.expected) << c.why;
  }
}

TEST_P(VideoDecoderTest, FetchingPastTheEnd) {
  VideoDecoder decoder = open();
  auto exact = decoder.frame_at_after_seek(RationalTime{95, {30, 1}});
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_FALSE(exact->has_value()) << "no picture at or after frame 95";

  // The quick fetch falls back to a picture before the end.
  auto quick = decoder.frame_at(RationalTime{95, {30, 1}});
  ASSERT_TRUE(quick.has_value()) << quick.error().message();
  ASSERT_TRUE(quick->has_value());
  EXPECT_LT(testing::frame_index_of(**quick), kFrames);

  // A seek clears the end: the start reads again.
  auto start = decoder.frame_at(RationalTime{0, {30, 1}});
  ASSERT_TRUE(start.has_value() && start->has_value());
  EXPECT_EQ(testing::frame_index_of(**start), 0);
}

TEST_P(VideoDecoderTest, QuickFetchIsExactWithinReachAndAKeyFrameAfterAJump) {
  VideoDecoder decoder = open();
  auto first = decoder.frame_at(RationalTime{0, {30, 1}});
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(testing::frame_index_of(**first), 0);
  auto near = decoder.frame_at(RationalTime{10, {30, 1}});
  ASSERT_TRUE(near.has_value() && near->has_value());
  EXPECT_EQ(testing::frame_index_of(**near), 10) << "within the window: decoded forward exactly";
  auto far = decoder.frame_at(RationalTime{75, {30, 1}});
  ASSERT_TRUE(far.has_value() && far->has_value());
  const int index = testing::frame_index_of(**far);
  EXPECT_LE(index, 75) << "a seek answers the first picture it decodes";
  EXPECT_GE(index, 75 - GetParam().fixture.keyframe_interval);
}

// A paused preview or the frozen side of a transition asks for one time
// over and over: the remembered picture answers without decoding (the costs
// and the decoder's position stay as they were).
TEST_P(VideoDecoderTest, AskingAgainForTheSameTimeReusesThePicture) {
  VideoDecoder decoder = open();
  auto fetch = [&](RationalTime at, bool exact) {
    auto frame = exact ? decoder.frame_at_after_seek(at) : decoder.frame_at(at);
    EXPECT_TRUE(frame.has_value() && frame->has_value());
    return frame.has_value() && frame->has_value() ? testing::frame_index_of(**frame) : -1;
  };
  ASSERT_EQ(fetch({40, {30, 1}}, true), 40);
  const double seek_cost = decoder.seek_cost(), frame_cost = decoder.frame_cost();
  const auto position = decoder.last_pts();
  EXPECT_EQ(fetch({40, {30, 1}}, true), 40);
  EXPECT_EQ(fetch({80, {60, 1}}, true), 40) << "the same time at another rate";
  EXPECT_EQ(fetch({40, {30, 1}}, false), 40) << "an exact answer serves the quick fetch";
  EXPECT_EQ(decoder.seek_cost(), seek_cost);
  EXPECT_EQ(decoder.frame_cost(), frame_cost);
  EXPECT_EQ(decoder.last_pts(), position) << "nothing was decoded";

  const int quick = fetch({75, {30, 1}}, false);
  EXPECT_LE(quick, 75);
  EXPECT_EQ(fetch({75, {30, 1}}, true), 75) << "a quick answer never serves the exact fetch";
  ASSERT_TRUE(decoder.read_frame().has_value());
  EXPECT_EQ(fetch({75, {30, 1}}, true), 75) << "reading on does not change what a time shows";
}

TEST_P(VideoDecoderTest, CostEstimatesFollowWhatTheFetchDid) {
  VideoDecoder decoder = open();
  EXPECT_EQ(decoder.seek_cost(), 300.0);
  EXPECT_EQ(decoder.frame_cost(), 10.0);
  ASSERT_TRUE(decoder.frame_at_after_seek(RationalTime{0, {30, 1}}).has_value());
  EXPECT_NE(decoder.seek_cost(), 300.0) << "a fresh decoder seeks";
  EXPECT_EQ(decoder.frame_cost(), 10.0);
  const double seek_cost = decoder.seek_cost();
  ASSERT_TRUE(decoder.frame_at_after_seek(RationalTime{4, {30, 1}}).has_value());
  EXPECT_EQ(decoder.seek_cost(), seek_cost) << "four frames ahead decodes forward";
  EXPECT_NE(decoder.frame_cost(), 10.0);
}

TEST_P(VideoDecoderTest, GpuModeWithoutHardwareDeliversCpuPlanesAndSaysSoOnce) {
  VideoDecoder decoder = open(DecodeMode::Gpu);
  EXPECT_EQ(decoder.mode(), DecodeMode::Gpu);
  const auto before = morvane::testing::captured_logs("zero-copy GPU output unavailable").size();
  for (int i = 0; i < 3; ++i) {
    auto frame = decoder.read_frame();
    ASSERT_TRUE(frame.has_value() && frame->has_value());
    EXPECT_TRUE(std::holds_alternative<CpuPlanes>((*frame)->storage));
  }
  EXPECT_TRUE(decoder.zero_copy_unavailable());
  const auto lines = morvane::testing::captured_logs("zero-copy GPU output unavailable");
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find("error=\"unsupported: decoder is on the software path\""), std::string::npos)
      << lines.back();
}

TEST(VideoDecoderOpen, DeepSourcesArriveAsP010) {
  testing::TempDir dir;
  VideoFixture deep;
  deep.ten_bit = true;
  deep.frames = 12;
  deep.width = 136;  // chroma rows of 68 samples: pitch covers 4 × 68 bytes
  testing::write_test_video(dir / "deep.mp4", deep);
  auto decoder = open_video_decoder((dir / "deep.mp4").string(), DecodeMode::Cpu);
  ASSERT_TRUE(decoder.has_value()) << decoder.error().message();
  EXPECT_EQ(decoder->info().format, PixelFormat::P010);
  auto frame = decoder->frame_at_after_seek(RationalTime{9, {30, 1}});
  ASSERT_TRUE(frame.has_value() && frame->has_value());
  const VideoFrame& f = **frame;
  EXPECT_EQ(f.format, PixelFormat::P010);
  ASSERT_TRUE(check_frame_planes(f).has_value());
  EXPECT_EQ(testing::frame_index_of(f), 9);
  auto image = video_frame_to_rgba(f);
  ASSERT_TRUE(image.has_value()) << image.error().message();
  // Bar 0 is lit for index 9 (bit 0), bar 1 is dark.
  const std::size_t row = 32 * 136 * 4;
  EXPECT_GE(image->pixels[row + 8 * 4], 250);
  EXPECT_LE(image->pixels[row + 25 * 4], 5);
}

TEST(VideoDecoderOpen, LogsTheOpenedStream) {
  testing::TempDir dir;
  const auto file = dir / "logged.mp4";
  testing::write_test_video(file, VideoFixture{});
  ASSERT_TRUE(open_video_decoder(file.string(), DecodeMode::Gpu).has_value());
  const auto lines = morvane::testing::captured_logs("opened video decoder");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("hardware=false mode=Gpu width=128 height=64"), std::string::npos) << lines.back();
  EXPECT_EQ(morvane::testing::captured_logs("no hardware decode device").size(), 1u);
}

TEST(VideoDecoderOpen, ReadsRotationAudioAndLateFramesOfOtherFiles) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    VideoFixture fixture;
    std::uint8_t rotation;
    bool has_audio;
  };
  VideoFixture rotated;
  rotated.rotation_degrees = 90;
  rotated.frames = 10;
  VideoFixture upside_down = rotated;
  upside_down.rotation_degrees = 180;
  VideoFixture with_audio;
  with_audio.frames = 30;
  with_audio.with_audio = true;
  const Case cases[] = {
      {"rotated.mp4", rotated, 1, false},
      {"upside_down.mp4", upside_down, 2, false},
      {"with_audio.mp4", with_audio, 0, true},
  };
  for (const Case& c : cases) {
    testing::write_test_video(dir / c.name, c.fixture);
    auto decoder = open_video_decoder((dir / c.name).string(), DecodeMode::Cpu);
    ASSERT_TRUE(decoder.has_value()) << c.name << ": " << decoder.error().message();
    EXPECT_EQ(decoder->info().rotation, c.rotation) << c.name;
    EXPECT_EQ(decoder->has_audio_stream(), c.has_audio) << c.name;
    auto frame = decoder->frame_at_after_seek(RationalTime{7, {30, 1}});
    ASSERT_TRUE(frame.has_value() && frame->has_value()) << c.name;
    EXPECT_EQ(testing::frame_index_of(**frame), 7) << c.name;
    EXPECT_EQ((*frame)->rotation, c.rotation) << c.name;
  }
}

}  // namespace
}  // namespace morvane::decoder
