#include "render/audio_dsp.hpp"

#include <cmath>
#include <numeric>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace morvane::render {
namespace {

// Interleaved samples handed out in order; remembers what it was asked.
class ScriptedSource final : public decoder::AudioSource {
 public:
  ScriptedSource(std::vector<float> samples, std::size_t channels) : samples_(std::move(samples)), channels_(channels) {}

  std::expected<std::uint64_t, DecodeError> read_samples(std::span<float> out) override {
    requests.push_back(out.size() / channels_);
    if (fail_next_read) return std::unexpected(DecodeError::decode("broken packet"));
    const std::size_t frames = std::min(out.size() / channels_, samples_.size() / channels_ - frame_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(frame_ * channels_), frames * channels_, out.begin());
    frame_ += frames;
    return frames;
  }
  Status<DecodeError> seek(std::int64_t frame) override {
    seeks.push_back(frame);
    frame_ = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(frame, 0)),
                                   samples_.size() / channels_);
    return {};
  }
  std::optional<std::uint64_t> position() const override { return frame_; }

  std::vector<std::size_t> requests;
  std::vector<std::int64_t> seeks;
  bool fail_next_read = false;

 private:
  std::vector<float> samples_;
  std::size_t channels_;
  std::size_t frame_ = 0;
};

// Passes frames through unchanged, or answers with a fixed value; counts its
// creations and records what it was given.
struct DenoiserLog {
  int created = 0;
  std::vector<std::vector<float>> inputs;
};

class RecordingDenoiser final : public SpeechDenoiser {
 public:
  RecordingDenoiser(DenoiserLog& log, std::optional<float> answer) : log_(log), answer_(answer) {}
  void process(std::span<const float, kDenoiseFrame> in, std::span<float, kDenoiseFrame> out) override {
    log_.inputs.emplace_back(in.begin(), in.end());
    for (std::size_t i = 0; i < kDenoiseFrame; ++i) out[i] = answer_ ? *answer_ : in[i];
  }

 private:
  DenoiserLog& log_;
  std::optional<float> answer_;
};

SpeechDenoiserFactory recording(DenoiserLog& log, std::optional<float> answer = std::nullopt) {
  return [&log, answer] {
    ++log.created;
    return std::make_unique<RecordingDenoiser>(log, answer);
  };
}

// Sample values exact in float after scaling by 32768 and back.
std::vector<float> ramp(std::size_t frames, std::size_t channels) {
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(static_cast<int>(i % 20000) - 10000) / 32768.0f;
  return samples;
}

std::vector<float> read_to_end(DenoisedSource& source, std::size_t block_frames, std::size_t channels) {
  std::vector<float> all;
  std::vector<float> block(block_frames * channels);
  while (true) {
    auto got = source.read_samples(block);
    EXPECT_TRUE(got);
    if (!got || *got == 0) return all;
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got * channels));
  }
}

TEST(DenoisedSource, OutputIsTheInputMinusTheFirstFrameAndTheTailWhateverTheBlockSize) {
  constexpr std::size_t kFrames = 480 * 5 + 100;  // the last 100 frames never come out
  for (std::size_t channels : {1u, 2u}) {
    const auto input = ramp(kFrames, channels);
    const std::vector<float> expected(input.begin() + 480 * channels, input.begin() + 480 * 5 * channels);
    for (std::size_t block : {1u, 100u, 479u, 480u, 481u, 1000u, 5000u}) {
      SCOPED_TRACE(fmt::format("{} channels, blocks of {}", channels, block));
      DenoiserLog log;
      DenoisedSource source(std::make_unique<ScriptedSource>(input, channels), channels, recording(log));
      EXPECT_EQ(log.created, static_cast<int>(channels));
      EXPECT_EQ(read_to_end(source, block, channels), expected);
      // Every sample crosses the denoiser once.
      EXPECT_EQ(log.inputs.size(), 5 * channels);
    }
  }
}

TEST(DenoisedSource, ReadsTheInnerSourceInRunsOfAtLeastAFrame) {
  DenoiserLog log;
  auto inner = std::make_unique<ScriptedSource>(ramp(480 * 20, 2), 2);
  ScriptedSource& raw = *inner;
  DenoisedSource source(std::move(inner), 2, recording(log));

  std::vector<float> buffer(2 * 480);
  auto got = source.read_samples(buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 480u);
  // The first frame is processed and discarded, so 480 frames take 960.
  EXPECT_EQ(raw.requests, (std::vector<std::size_t>{480, 480}));

  raw.requests.clear();
  buffer.resize(2 * 3);
  ASSERT_TRUE(source.read_samples(buffer));
  buffer.resize(2 * 2000);
  ASSERT_TRUE(source.read_samples(buffer));
  // 3 frames come from one new run of 480; of the 2000, 477 were pending, the
  // remaining 1523 are asked for at once and the 83 they leave short take one
  // more run of 480.
  EXPECT_EQ(raw.requests, (std::vector<std::size_t>{480, 1523, 480}));
}

TEST(DenoisedSource, FewerSamplesThanChannelsReadNothing) {
  DenoiserLog log;
  auto inner = std::make_unique<ScriptedSource>(ramp(2000, 2), 2);
  ScriptedSource& raw = *inner;
  DenoisedSource source(std::move(inner), 2, recording(log));
  std::vector<float> one(1);
  auto got = source.read_samples(one);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);
  EXPECT_TRUE(raw.requests.empty());
}

TEST(DenoisedSource, ScalesAndClampsBothWays) {
  std::vector<float> input(480 * 2, 0.0f);
  input[0] = 2.0f;
  input[1] = -3.0f;
  input[2] = 0.5f;
  {
    DenoiserLog log;
    DenoisedSource source(std::make_unique<ScriptedSource>(input, 1), 1, recording(log, 40000.0f));
    std::vector<float> out(480);
    auto got = source.read_samples(out);
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, 480u);
    ASSERT_FALSE(log.inputs.empty());
    EXPECT_EQ(log.inputs[0][0], 32767.0f);
    EXPECT_EQ(log.inputs[0][1], -32768.0f);
    EXPECT_EQ(log.inputs[0][2], 16384.0f);
    EXPECT_EQ(out[0], 1.0f);
  }
  {
    DenoiserLog log;
    DenoisedSource source(std::make_unique<ScriptedSource>(input, 1), 1, recording(log, -50000.0f));
    std::vector<float> out(480);
    ASSERT_TRUE(source.read_samples(out));
    EXPECT_EQ(out[479], -1.0f);
  }
}

TEST(DenoisedSource, SeekStartsAfreshAndDropsWhatWasBuffered) {
  DenoiserLog log;
  const auto input = ramp(480 * 10, 2);
  auto inner = std::make_unique<ScriptedSource>(input, 2);
  ScriptedSource& raw = *inner;
  DenoisedSource source(std::move(inner), 2, recording(log));

  std::vector<float> buffer(2 * 100);
  ASSERT_TRUE(source.read_samples(buffer));  // leaves 380 frames pending
  ASSERT_TRUE(source.seek(4800 / 2));
  EXPECT_EQ(raw.seeks, std::vector<std::int64_t>{2400});
  EXPECT_EQ(log.created, 4);  // two states at creation, two more at the seek
  // Nothing denoised yet, but the position is the inner source's.
  EXPECT_EQ(source.position(), std::optional<std::uint64_t>(2400));

  const auto rest = read_to_end(source, 480, 2);
  // From frame 2400: 2400 frames are 5 denoiser frames, the first discarded.
  const std::vector<float> expected(input.begin() + (2400 + 480) * 2, input.end());
  EXPECT_EQ(rest, expected);
}

TEST(DenoisedSource, InnerFailuresPassThrough) {
  DenoiserLog log;
  auto inner = std::make_unique<ScriptedSource>(ramp(4800, 2), 2);
  ScriptedSource& raw = *inner;
  DenoisedSource source(std::move(inner), 2, recording(log));
  raw.fail_next_read = true;
  std::vector<float> buffer(2 * 480);
  auto got = source.read_samples(buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "decode failed: broken packet");
}

// The platform suppressor pulls stationary noise down once it has learnt it.
TEST(DenoisedSource, AttenuatesStationaryNoise) {
  constexpr std::size_t kChannels = 2;
  constexpr std::size_t kFrames = 48000 * 3;
  std::vector<float> noise(kFrames * kChannels);
  std::uint32_t state = 12345;
  for (float& sample : noise) {
    state = state * 1664525u + 1013904223u;
    sample = (static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.1f;
  }
  DenoisedSource source(std::make_unique<ScriptedSource>(noise, kChannels), kChannels);
  const auto cleaned = read_to_end(source, 4096, kChannels);
  ASSERT_EQ(cleaned.size(), (kFrames / 480 - 1) * 480 * kChannels);

  auto rms = [](std::span<const float> samples) {
    const double sum = std::accumulate(samples.begin(), samples.end(), 0.0,
                                       [](double acc, float s) { return acc + double(s) * s; });
    return std::sqrt(sum / static_cast<double>(samples.size()));
  };
  // The last second of each.
  const std::size_t second = 48000 * kChannels;
  const double before = rms(std::span(noise).last(second));
  const double after = rms(std::span(cleaned).last(second));
  EXPECT_LT(after, before * 0.5) << "before " << before << ", after " << after;
  EXPECT_GT(after, 0.0);
}

}  // namespace
}  // namespace morvane::render
