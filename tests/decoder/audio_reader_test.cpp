#include "decoder/audio_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/decoder/media_fixtures.hpp"

namespace morvane::decoder {
namespace {

using testing::AudioFixture;

constexpr float kPi = 3.14159265358979f;

// A signal whose every sample tells its index: a 480-step ramp, exact in 16 bits.
float ramp(std::int64_t i) { return static_cast<float>(i % 480 - 240) / 256.0f; }

// Reads to the end; answers every sample delivered.
std::vector<float> drain(AudioReader& reader, std::uint64_t channels) {
  std::vector<float> all;
  // With several channels, one spare sample that is no whole frame stays untouched.
  const bool spare = channels > 1;
  std::vector<float> chunk(4096 * channels + (spare ? 1 : 0));
  while (true) {
    chunk.back() = 42.0f;
    auto got = reader.read_samples(chunk);
    EXPECT_TRUE(got.has_value()) << got.error().message();
    if (!got || *got == 0) break;
    if (spare) {
      EXPECT_EQ(chunk.back(), 42.0f) << "a sample beyond whole frames was written";
    }
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got * channels));
  }
  return all;
}

class AudioReaderTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;

  std::string write(const std::string& name, AudioFixture fixture) {
    const auto path = dir_ / name;
    testing::write_test_audio(path, fixture);
    return path.string();
  }

  AudioReader open(const std::string& path, std::uint32_t rate, std::uint16_t channels) {
    auto reader = open_audio_reader(path, rate, channels);
    if (!reader) ADD_FAILURE() << reader.error().message();
    return std::move(*reader);
  }
};

TEST_F(AudioReaderTest, DeliversEveryOutputRateAndLayout) {
  struct Case {
    const char* why;
    int source_rate;
    int source_channels;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t frames;  // from one second of source
  };
  const Case cases[] = {
      {"same format", 48000, 2, 48000, 2, 48000},
      {"44.1 kHz up to 48 kHz", 44100, 2, 48000, 2, 48000},
      {"48 kHz down to 16 kHz mono", 48000, 2, 16000, 1, 16000},
      {"mono source to stereo", 22050, 1, 48000, 2, 48000},
  };
  for (const Case& c : cases) {
    AudioFixture fixture;
    fixture.rate = c.source_rate;
    fixture.channels = c.source_channels;
    fixture.frames = c.source_rate;
    fixture.sample = [&](int, std::int64_t i) { return 0.5f * std::sin(2 * kPi * 1000.0f * i / c.source_rate); };
    AudioReader reader = open(write("tone.wav", fixture), c.rate, c.channels);
    const auto samples = drain(reader, c.channels);
    ASSERT_EQ(samples.size(), c.frames * c.channels) << c.why;
    EXPECT_EQ(reader.position(), c.frames) << c.why;
    // Linear interpolation of a 1 kHz tone stays within a few thousandths
    // (the last frames, past the last source sample, hold it).
    double worst = 0.0;
    for (std::uint64_t f = 0; f + 3 < c.frames; ++f) {
      const float expected = 0.5f * std::sin(2 * kPi * 1000.0f * static_cast<float>(f) / static_cast<float>(c.rate));
      for (std::uint64_t ch = 0; ch < c.channels; ++ch) {
        worst = std::max(worst, static_cast<double>(std::abs(samples[f * c.channels + ch] - expected)));
      }
    }
    EXPECT_LT(worst, 0.01) << c.why;
  }
}

TEST_F(AudioReaderTest, MapsChannelsAndScalesIntegerSamples) {
  AudioFixture stereo;
  stereo.channels = 2;
  stereo.frames = 1000;
  stereo.sample = [](int channel, std::int64_t) { return channel == 0 ? -1.0f : 0.5f; };
  const std::string path = write("stereo.wav", stereo);

  AudioReader as_mono = open(path, 48000, 1);
  auto mono = drain(as_mono, 1);
  ASSERT_EQ(mono.size(), 1000u);
  EXPECT_EQ(mono[0], -0.25f) << "a mono output takes the mean";

  AudioReader as_stereo = open(path, 48000, 2);
  auto both = drain(as_stereo, 2);
  ASSERT_EQ(both.size(), 2000u);
  EXPECT_EQ(both[0], -1.0f) << "-32768 becomes -1.0";
  EXPECT_EQ(both[1], 0.5f);

  AudioReader as_four = open(path, 48000, 4);
  auto four = drain(as_four, 4);
  ASSERT_EQ(four.size(), 4000u);
  EXPECT_EQ(four[2], 0.5f) << "extra outputs repeat the last source channel";
  EXPECT_EQ(four[3], 0.5f);

  AudioFixture mono_source;
  mono_source.frames = 100;
  mono_source.sample = [](int, std::int64_t i) { return ramp(i); };
  AudioReader spread = open(write("mono.wav", mono_source), 48000, 2);
  auto spread_samples = drain(spread, 2);
  ASSERT_EQ(spread_samples.size(), 200u);
  for (std::size_t f = 0; f < 100; ++f) {
    ASSERT_EQ(spread_samples[2 * f], spread_samples[2 * f + 1]);
    ASSERT_EQ(spread_samples[2 * f], ramp(static_cast<std::int64_t>(f)));
  }
}

TEST_F(AudioReaderTest, SeeksBySampleIndex) {
  AudioFixture fixture;
  fixture.frames = 5 * 48000;
  fixture.sample = [](int, std::int64_t i) { return ramp(i); };
  AudioReader reader = open(write("ramp.wav", fixture), 48000, 1);
  EXPECT_EQ(reader.total_frames(), 5u * 48000);
  std::vector<float> chunk(100);

  struct Step {
    std::int64_t seek_to;
    bool file_seek;
    const char* why;
  };
  const Step steps[] = {
      {1000, true, "from an unknown position"},
      {1000 + 24000, false, "half a second ahead skips decoded samples"},
      {1000 + 24000 + 48000 * 2, true, "two seconds ahead repositions the file"},
      {500, true, "any distance back repositions the file"},
      {-20, true, "negative counts as the start"},
  };
  for (const Step& step : steps) {
    const auto before = reader.file_seeks();
    ASSERT_TRUE(reader.seek(step.seek_to).has_value()) << step.why;
    EXPECT_EQ(reader.file_seeks() - before, step.file_seek ? 1u : 0u) << step.why;
    auto got = reader.read_samples(chunk);
    ASSERT_TRUE(got.has_value() && *got == 100) << step.why;
    const std::int64_t start = std::max<std::int64_t>(step.seek_to, 0);
    for (std::int64_t i = 0; i < 100; ++i) ASSERT_EQ(chunk[i], ramp(start + i)) << step.why << " sample " << i;
    EXPECT_EQ(reader.position(), static_cast<std::uint64_t>(start + 100)) << step.why;
  }

  ASSERT_TRUE(reader.seek(5 * 48000).has_value());
  auto past = reader.read_samples(chunk);
  ASSERT_TRUE(past.has_value());
  EXPECT_EQ(*past, 0u) << "at the end nothing more is read";
  ASSERT_TRUE(reader.seek(48000).has_value());
  auto again = reader.read_samples(chunk);
  ASSERT_TRUE(again.has_value() && *again == 100) << "a seek below the end reads again";
  EXPECT_EQ(chunk[0], ramp(48000));
}

TEST_F(AudioReaderTest, ResampledSeekLandsOnTheSameSignal) {
  AudioFixture fixture;
  fixture.rate = 44100;
  fixture.frames = 3 * 44100;
  fixture.sample = [](int, std::int64_t i) { return 0.5f * std::sin(2 * kPi * 200.0f * i / 44100.0f); };
  AudioReader reader = open(write("tone.wav", fixture), 48000, 1);
  std::vector<float> chunk(256);
  for (std::int64_t target : {96000, 30000, 30000 + 20000}) {
    ASSERT_TRUE(reader.seek(target).has_value());
    ASSERT_TRUE(reader.read_samples(chunk).has_value());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const float t = static_cast<float>(target + static_cast<std::int64_t>(i)) / 48000.0f;
      ASSERT_NEAR(chunk[i], 0.5f * std::sin(2 * kPi * 200.0f * t), 2e-3) << target << " + " << i;
    }
  }
}

TEST_F(AudioReaderTest, ALateTrackReportsWhereItsAudioStarts) {
  AudioFixture fixture;
  fixture.container = "matroska";
  fixture.start_seconds = 0.5;
  fixture.frames = 48000;
  fixture.sample = [](int, std::int64_t i) { return ramp(i + 1); };
  AudioReader reader = open(write("late.mkv", fixture), 48000, 1);
  std::vector<float> chunk(1000);
  auto got = reader.read_samples(chunk);
  ASSERT_TRUE(got.has_value() && *got == 1000);
  EXPECT_EQ(chunk[0], ramp(1)) << "the first read starts with the audio";
  EXPECT_EQ(reader.position(), 24000u + 1000);
  ASSERT_TRUE(reader.seek(0).has_value());
  EXPECT_EQ(reader.position(), 24000u) << "the first decoded frame lies after the target";
}

TEST_F(AudioReaderTest, AHoleBetweenPacketsBecomesSilence) {
  AudioFixture fixture;
  fixture.container = "matroska";  // keeps packet times (in whole milliseconds here)
  fixture.chunk = 960;
  fixture.frames = 4 * 960;
  fixture.gap_after = 2 * 960;
  fixture.gap_frames = 960;
  fixture.sample = [](int, std::int64_t i) { return ramp(i + 1); };
  AudioReader reader = open(write("holed.mkv", fixture), 48000, 1);
  const auto samples = drain(reader, 1);
  ASSERT_EQ(samples.size(), 5u * 960);
  for (std::int64_t i = 0; i < 5 * 960; ++i) {
    const float expected = i < 1920 ? ramp(i + 1) : i < 2880 ? 0.0f : ramp(i - 960 + 1);
    ASSERT_EQ(samples[static_cast<std::size_t>(i)], expected) << "frame " << i;
  }
}

TEST_F(AudioReaderTest, DecodesCompressedAudio) {
  AudioFixture fixture;
  fixture.container = "ipod";
  fixture.codec = "aac";
  fixture.channels = 2;
  fixture.frames = 48000;
  fixture.sample = [](int, std::int64_t i) { return 0.5f * std::sin(2 * kPi * 440.0f * i / 48000.0f); };
  AudioReader reader = open(write("tone.m4a", fixture), 48000, 2);
  const auto samples = drain(reader, 2);
  EXPECT_NEAR(static_cast<double>(samples.size()), 96000.0, 2048.0 * 2);
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_NEAR(peak, 0.5f, 0.05f);
}

TEST_F(AudioReaderTest, RefusesWhatItCannotRead) {
  AudioFixture fixture;
  fixture.frames = 100;
  const std::string audio = write("short.wav", fixture);
  testing::VideoFixture silent_video;
  silent_video.frames = 5;
  testing::write_test_video(dir_ / "silent.mp4", silent_video);
  struct Case {
    std::string path;
    std::uint32_t rate;
    std::uint16_t channels;
    std::string message;
  };
  const Case cases[] = {
      {audio, 0, 2, "unsupported: zero audio rate or channels"},
      {audio, 48000, 0, "unsupported: zero audio rate or channels"},
      {(dir_ / "silent.mp4").string(), 48000, 2, "unsupported: no audio track found"},
  };
  for (const Case& c : cases) {
    auto reader = open_audio_source(c.path, c.rate, c.channels);
    ASSERT_FALSE(reader.has_value()) << c.message;
    EXPECT_EQ(reader.error().message(), c.message);
  }
}

}  // namespace
}  // namespace morvane::decoder
