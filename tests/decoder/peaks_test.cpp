#include "decoder/peaks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/decoder/media_fixtures.hpp"

namespace morvane::decoder {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 48000 float samples: bucket k of 1024 peaks at (k % 8) / 8, with the sign
// alternating; bucket 3 holds 1.5, bucket 5 holds -3.0 and bucket 6 a NaN.
float signal(std::int64_t i) {
  const std::int64_t bucket = i / 1024;
  if (i == 3 * 1024 + 17) return 1.5f;
  if (i == 5 * 1024 + 900) return -3.0f;
  if (i == 6 * 1024 + 5) return kNaN;
  const float level = static_cast<float>(bucket % 8) / 8.0f;
  const float shape = static_cast<float>(i % 1024) / 1023.0f;  // reaches the level at the bucket's end
  return (i % 2 == 0 ? 1.0f : -1.0f) * level * shape;
}

// The largest magnitude of a bucket is its last sample's.
float expected_peak(std::int64_t bucket) {
  if (bucket == 3 || bucket == 5 || bucket == 6) return 1.0f;
  return std::abs(signal(std::min<std::int64_t>(bucket * 1024 + 1023, 47999)));
}

class PeaksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    testing::AudioFixture fixture;
    fixture.codec = "pcm_f32le";
    fixture.frames = 48000;
    fixture.sample = [](int, std::int64_t i) { return signal(i); };
    testing::write_test_audio(*dir_ / "signal.wav", fixture);
    fixture.frames = 0;
    testing::write_test_audio(*dir_ / "empty.wav", fixture);
    testing::VideoFixture silent;
    silent.frames = 3;
    testing::write_test_video(*dir_ / "silent.mp4", silent);
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string file(const char* name) { return (*dir_ / name).string(); }
  static inline std::unique_ptr<testing::TempDir> dir_;
};

TEST_F(PeaksTest, OnePeakPerBucketClampedToOne) {
  auto peaks = compute_peaks(file("signal.wav"), 1024);
  ASSERT_TRUE(peaks.has_value()) << peaks.error().message();
  ASSERT_EQ(peaks->size(), 47u) << "46 full buckets and one of 896 samples";
  for (std::int64_t k = 0; k < 47; ++k) {
    EXPECT_NEAR((*peaks)[k], expected_peak(k), 1e-6) << "bucket " << k;
  }
}

TEST_F(PeaksTest, FixedBucketCountsRegroupTheFile) {
  auto all = compute_peaks(file("signal.wav"), 1024);
  ASSERT_TRUE(all.has_value());
  auto hundred = waveform_peaks(file("signal.wav"), 100);
  ASSERT_TRUE(hundred.has_value()) << hundred.error().message();
  ASSERT_EQ(hundred->size(), 100u);
  for (float p : *hundred) EXPECT_NE(std::find(all->begin(), all->end(), p), all->end()) << "each is one of the 47";
  auto one = waveform_peaks(file("signal.wav"), 1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, std::vector<float>{1.0f});
}

TEST_F(PeaksTest, PeaksPerSecondReportTheirRealRate) {
  struct Case {
    double per_second;
    std::uint64_t max;
    std::size_t count;
    double rate;
    const char* why;
  };
  const Case cases[] = {
      {10.0, 1000, 10, 10.0, "4800-sample buckets"},
      {7.0, 1000, 8, 48000.0 / 6857.0, "6857-sample buckets: seven full and one sample"},
      {10.0, 4, 4, 10.0 * 4 / 10, "regrouped to the maximum, rate scaled by 4/10"},
      {1e-9, 1000, 1, 48000.0 / 48e12, "one huge bucket"},
  };
  for (const Case& c : cases) {
    auto result = waveform_peaks_per_second(file("signal.wav"), c.per_second, c.max);
    ASSERT_TRUE(result.has_value()) << c.why << ": " << result.error().message();
    EXPECT_EQ(result->first.size(), c.count) << c.why;
    EXPECT_DOUBLE_EQ(result->second, c.rate) << c.why;
  }
}

TEST(RegroupPeaks, TakesTheLargestOfEachRange) {
  struct Case {
    std::vector<float> peaks;
    std::uint64_t count;
    std::vector<float> expected;
    const char* why;
  };
  const Case cases[] = {
      {{0.1f, 0.5f, 0.2f}, 2, {0.5f, 0.5f}, "ranges overlap at the middle peak"},
      {{0.1f, 0.5f, 0.2f}, 5, {0.1f, 0.5f, 0.5f, 0.5f, 0.2f}, "more buckets than peaks repeat them"},
      {{0.1f, 0.5f, 0.2f}, 3, {0.1f, 0.5f, 0.2f}, "same count: unchanged"},
      {{kNaN, 0.3f}, 1, {0.3f}, "values that are not numbers are skipped"},
      {{kNaN}, 2, {0.0f, 0.0f}, "nothing but NaN gives 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(regroup_peaks(c.peaks, c.count), c.expected) << c.why;
}

TEST_F(PeaksTest, RefusesWhatHasNoWaveform) {
  struct Case {
    std::function<std::expected<std::size_t, DecodeError>()> call;
    std::string message;
  };
  auto size_of = [](auto result) -> std::expected<std::size_t, DecodeError> {
    if (!result) return std::unexpected(result.error());
    return 1;
  };
  const std::string missing = file("missing.wav");
  const Case cases[] = {
      {[&] { return size_of(waveform_peaks(file("signal.wav"), 0)); }, "unsupported: zero waveform buckets"},
      {[&] { return size_of(waveform_peaks(file("empty.wav"), 10)); }, "unsupported: audio stream has no samples"},
      {[&] { return size_of(waveform_peaks_per_second(file("empty.wav"), 10.0, 10)); },
       "unsupported: audio stream has no samples"},
      {[&] { return size_of(waveform_peaks(file("silent.mp4"), 10)); }, "unsupported: no audio track found"},
      {[&] { return size_of(waveform_peaks_per_second(missing, 0.0, 10)); }, "unsupported: invalid waveform resolution"},
      {[&] { return size_of(waveform_peaks_per_second(missing, -2.0, 10)); }, "unsupported: invalid waveform resolution"},
      {[&] { return size_of(waveform_peaks_per_second(missing, kNaN, 10)); }, "unsupported: invalid waveform resolution"},
      {[&] { return size_of(waveform_peaks_per_second(missing, 10.0, 0)); }, "unsupported: invalid waveform resolution"},
  };
  for (const Case& c : cases) {
    auto result = c.call();
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

}  // namespace
}  // namespace morvane::decoder
