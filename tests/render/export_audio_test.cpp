#include "render/export_audio.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "models/project.hpp"
#include "tests/render/audio_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::render {
namespace {

using models::Rational;
using testing::MixProject;
using testing::ramp_left;

constexpr std::int64_t kTick = 1600;  // sample frames per tick at 30/1

std::vector<float> mix_range(AudioMixPlan& plan, std::int64_t start, std::int64_t frames,
                             std::vector<std::int64_t> cuts = {}) {
  std::vector<float> out;
  std::int64_t at = start;
  std::size_t cut = 0;
  while (at < start + frames) {
    const std::int64_t n =
        std::min(cuts.empty() ? frames : cuts[cut++ % cuts.size()], start + frames - at);
    std::vector<float> block(static_cast<std::size_t>(n) * 2);
    EXPECT_TRUE(mix_audio_block(plan, at, block)) << "block at " << at;
    out.insert(out.end(), block.begin(), block.end());
    at += n;
  }
  return out;
}

class ExportAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ramp_ = dir_ / "ramp.wav";
    testing::write_wav(ramp_, 96000, [](std::int64_t j) { return ramp_left(j); });
    dc_ = dir_ / "dc.wav";
    testing::write_wav(dc_, 20000, [](std::int64_t) { return 0.75f; });
  }

  morvane::testing::TempDir dir_;
  std::filesystem::path ramp_;
  std::filesystem::path dc_;
};

TEST_F(ExportAudioTest, ClipsThatAreNotHeardMakeNoPlan) {
  struct Case {
    const char* reason;
    std::function<void(MixProject&, models::Clip&)> change;
  };
  const Case cases[] = {
      {"volume constant 0", [](MixProject&, models::Clip& c) { c.volume = models::Param<float>::constant(0.0f); }},
      {"reversed", [](MixProject&, models::Clip& c) { c.reversed = true; }},
      {"freeze frame", [](MixProject&, models::Clip& c) { c.freeze_frame = true; }},
      {"muted track", [](MixProject& p, models::Clip&) { p.track(0).muted = true; }},
      {"media without audio", [](MixProject& p, models::Clip&) { p.media(0).has_audio = false; }},
      {"media not in the pool",
       [](MixProject&, models::Clip& c) { std::get<models::ClipSource::Media>(c.content.value).media = models::MediaId{99}; }},
  };
  for (const auto& c : cases) {
    MixProject p(Rational{30, 1});
    const auto media = p.add_media(ramp_);
    const auto track = p.add_track(models::TrackKind::Audio);
    models::Clip& clip = p.add_clip(track, media, 0, 10);
    c.change(p, clip);
    EXPECT_FALSE(build_audio_mix_plan(p.project)) << c.reason;
  }

  MixProject p(Rational{30, 1});
  const auto track = p.add_track(models::TrackKind::Video);
  p.add_clip(track, p.add_media(ramp_), 0, 10).volume =
      models::Param<float>::keyframed({{0, 0.0f, {}}, {5, 0.0f, {}}});
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan) << "only a constant volume <= 0 leaves a clip out";
  ASSERT_EQ(plan->entries.size(), 1u);
  EXPECT_EQ(plan->entries[0].volume.keyframes()[1].tick, 5 * kTick);
}

TEST_F(ExportAudioTest, PlanEntriesHoldSamplePositionsAndRetiming) {
  MixProject p(Rational{30, 1});
  const auto track = p.add_track(models::TrackKind::Audio);
  const auto media = p.add_media(ramp_);
  models::Clip& a = p.add_clip(track, media, 2, 3, /*source_start=*/100);
  a.fade_in = 1;
  a.fade_out = 2;
  p.add_clip(track, media, 5, 3).speed = {2, 2};
  p.add_clip(track, media, 8, 3).speed = {2, 1};
  p.add_clip(track, media, 11, 3).speed_curve = models::Param<float>::constant(2.0f);

  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->entries.size(), 4u);
  const AudioMixEntry& e = plan->entries[0];
  EXPECT_EQ(e.start, 2 * kTick);
  EXPECT_EQ(e.end, 5 * kTick);
  EXPECT_EQ(e.source_start, 100);
  EXPECT_EQ(e.fade_in, kTick);
  EXPECT_EQ(e.fade_out, 2 * kTick);
  EXPECT_EQ(e.path, ramp_.string());
  EXPECT_TRUE(std::holds_alternative<AudioRetime::Identity>(e.retime.value));
  EXPECT_TRUE(std::holds_alternative<AudioRetime::Identity>(plan->entries[1].retime.value)) << "2/2 is unity";
  EXPECT_TRUE(std::holds_alternative<AudioRetime::ConstantSpeed>(plan->entries[2].retime.value));
  EXPECT_TRUE(std::holds_alternative<AudioRetime::SpeedCurve>(plan->entries[3].retime.value));
  EXPECT_DOUBLE_EQ(plan->entries[3].curve_total, 2.0);
}

TEST(ExportAudio, TickConversionTruncatesAndRefusesBadRates) {
  EXPECT_EQ(ticks_to_mix_frames(1, {30000, 1001}), 1601);  // 1601.6
  EXPECT_EQ(ticks_to_mix_frames(-1, {30000, 1001}), -1601);
  EXPECT_EQ(ticks_to_mix_frames(5, {0, 1}), 0);
  EXPECT_EQ(ticks_to_mix_frames(5, {30, -1}), 0);
  EXPECT_EQ(ticks_to_mix_frames(INT64_MAX, {1, 1000}), INT64_MAX);
}

TEST_F(ExportAudioTest, IdentityClipFollowsItsSourceWithVolumeWhateverTheBlockCut) {
  MixProject p(Rational{30, 1});
  const auto track = p.add_track(models::TrackKind::Audio);
  p.add_clip(track, p.add_media(ramp_), 1, 10, /*source_start=*/100).volume = models::Param<float>::constant(0.5f);

  auto whole = build_audio_mix_plan(p.project);
  ASSERT_TRUE(whole);
  const std::vector<float> once = mix_range(*whole, 0, 20000);
  for (std::int64_t u : {0LL, 1599LL, 1600LL, 1601LL, 9000LL, 17599LL, 17600LL, 19999LL}) {
    const bool inside = u >= kTick && u < 11 * kTick;
    const float expected = inside ? 0.5f * ramp_left(u - kTick + 100) : 0.0f;
    EXPECT_EQ(once[static_cast<std::size_t>(u) * 2], expected) << "frame " << u;
    EXPECT_EQ(once[static_cast<std::size_t>(u) * 2 + 1], -expected) << "frame " << u;
  }

  auto cut = build_audio_mix_plan(p.project);
  EXPECT_EQ(mix_range(*cut, 0, 20000, {1601, 1602, 777}), once);
}

TEST_F(ExportAudioTest, FadesScaleTheFirstAndLastFrames) {
  MixProject p(Rational{30, 1});
  const auto track = p.add_track(models::TrackKind::Audio);
  models::Clip& clip = p.add_clip(track, p.add_media(ramp_), 0, 50);
  clip.fade_in = 30;  // 48000 frames
  clip.fade_out = 10;
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  const std::vector<float> out = mix_range(*plan, 0, 50 * kTick, {1600});
  EXPECT_EQ(out[0], 0.0f) << "the first frame of a fade-in is silent";
  EXPECT_FLOAT_EQ(out[24000 * 2], 0.5f * ramp_left(24000));
  const std::size_t last = 50 * kTick - 1;
  EXPECT_FLOAT_EQ(out[last * 2], ramp_left(static_cast<std::int64_t>(last)) / (10.0f * kTick));
}

TEST_F(ExportAudioTest, ConstantSpeedResamplesTheSource) {
  MixProject p(Rational{30, 1});
  const auto track = p.add_track(models::TrackKind::Audio);
  const auto media = p.add_media(ramp_);
  p.add_clip(track, media, 0, 10).speed = {2, 1};
  p.add_clip(p.add_track(models::TrackKind::Audio), media, 20, 10).speed = {1, 2};
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);

  const std::vector<float> fast = mix_range(*plan, 0, 10 * kTick, {1601});
  for (std::int64_t k : {0LL, 1LL, 1000LL, 1601LL, 15999LL})
    EXPECT_EQ(fast[static_cast<std::size_t>(k) * 2], ramp_left(2 * k)) << "frame " << k;

  const std::vector<float> slow = mix_range(*plan, 20 * kTick, 10 * kTick, {1602});
  for (std::int64_t k : {0LL, 2LL, 1602LL}) EXPECT_EQ(slow[static_cast<std::size_t>(k) * 2], ramp_left(k / 2));
  for (std::int64_t k : {1LL, 3LL, 1601LL, 1603LL})
    EXPECT_EQ(slow[static_cast<std::size_t>(k) * 2], (ramp_left(k / 2) + ramp_left(k / 2 + 1)) / 2) << "frame " << k;
}

TEST_F(ExportAudioTest, SpeedCurveCoversTheWholeSourceRange) {
  MixProject p(Rational{30, 1});
  const auto track = p.add_track(models::TrackKind::Audio);
  models::Clip& clip = p.add_clip(track, p.add_media(ramp_), 0, 20, /*source_start=*/0, /*source_frames=*/40 * kTick);
  clip.speed_curve = models::Param<float>::keyframed({{0, 0.5f, {}}, {1000, 3.0f, {}}});
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  const std::vector<float> out = mix_range(*plan, 0, 20 * kTick, {1600});
  EXPECT_EQ(out[0], ramp_left(0));
  // The last frame maps just short of the source range's end (40 ticks).
  const std::size_t last = 20 * kTick - 1;
  const float expected_end = ramp_left(40 * kTick - 1);
  EXPECT_NEAR(out[last * 2], expected_end, 6.0f / 4096.0f);
}

TEST_F(ExportAudioTest, SumsAreClippedAndEmptyBlocksAreSilent) {
  MixProject p(Rational{30, 1});
  const auto media = p.add_media(dc_);
  p.add_clip(p.add_track(models::TrackKind::Audio), media, 0, 5);
  p.add_clip(p.add_track(models::TrackKind::Audio), media, 0, 5);
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  const std::vector<float> loud = mix_range(*plan, 100, 200);
  EXPECT_EQ(loud[0], 1.0f);
  EXPECT_EQ(loud[1], -1.0f);
  const std::vector<float> after = mix_range(*plan, 5 * kTick, 500);
  EXPECT_EQ(after, std::vector<float>(1000, 0.0f));
}

TEST_F(ExportAudioTest, ASourceThatEndsEarlyStaysSilent) {
  MixProject p(Rational{30, 1});
  p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(dc_), 0, 30);  // 48000 frames of a 20000-frame file
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  const std::vector<float> out = mix_range(*plan, 0, 24000, {4000});
  EXPECT_EQ(out[19999 * 2], 0.75f);
  EXPECT_EQ(out[20000 * 2], 0.0f);
  EXPECT_TRUE(plan->entries[0].exhausted);
  // A later block that maps back into the file stays silent too.
  EXPECT_EQ(mix_range(*plan, 0, 100), std::vector<float>(200, 0.0f));
}

TEST_F(ExportAudioTest, AFileThatCannotBeOpenedFailsTheBlockWithTheStage) {
  MixProject p(Rational{30, 1});
  const auto missing = dir_ / "missing.wav";
  p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(missing), 0, 5);
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  std::vector<float> block(3200);
  const auto mixed = mix_audio_block(*plan, 0, block);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().kind(), decoder::DecodeError::Kind::Decode);
  EXPECT_TRUE(mixed.error().message().starts_with("decode failed: open audio source " + missing.string() + ": "))
      << mixed.error().message();
}

// A source whose audio starts later than asked for.
class LateSource final : public decoder::AudioSource {
 public:
  std::expected<std::uint64_t, decoder::DecodeError> read_samples(std::span<float> out) override {
    std::fill(out.begin(), out.end(), 0.25f);
    position_ += out.size() / 2;
    return out.size() / 2;
  }
  Status<decoder::DecodeError> seek(std::int64_t frame) override {
    position_ = static_cast<std::uint64_t>(frame) + 100;
    return {};
  }
  std::optional<std::uint64_t> position() const override { return position_; }

 private:
  std::uint64_t position_ = 0;
};

TEST_F(ExportAudioTest, ALateSourceLeavesTheFirstFramesSilent) {
  MixProject p(Rational{30, 1});
  p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(ramp_), 0, 5);
  auto plan = build_audio_mix_plan(p.project);
  ASSERT_TRUE(plan);
  plan->entries[0].source = std::make_unique<LateSource>();
  const std::vector<float> out = mix_range(*plan, 0, 1000);
  EXPECT_EQ(out[99 * 2], 0.0f);
  EXPECT_EQ(out[100 * 2], 0.25f);
}

// Passes samples through and counts how many denoiser states were made.
struct CountingDenoiser final : SpeechDenoiser {
  void process(std::span<const float, kDenoiseFrame> in, std::span<float, kDenoiseFrame> out) override {
    std::copy(in.begin(), in.end(), out.begin());
  }
};

TEST_F(ExportAudioTest, DenoisedClipKeepsItsDenoiserAcrossContiguousBlocks) {
  MixProject p(Rational{30, 1});
  p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(ramp_), 0, 40).denoise = true;

  int states = 0;
  auto counting = [&states] {
    ++states;
    return std::make_unique<CountingDenoiser>();
  };
  auto blocks = build_audio_mix_plan(p.project);
  ASSERT_TRUE(blocks);
  blocks->make_denoiser = counting;
  const std::vector<float> cut = mix_range(*blocks, 0, 20 * kTick, {1601, 1602});
  EXPECT_EQ(states, 4) << "two at creation, two at the first seek; none at later block starts";

  int whole_states = 0;
  auto whole = build_audio_mix_plan(p.project);
  whole->make_denoiser = [&whole_states] {
    ++whole_states;
    return std::make_unique<CountingDenoiser>();
  };
  const std::vector<float> once = mix_range(*whole, 0, 20 * kTick);
  EXPECT_EQ(cut, once) << "a denoised range does not depend on its cut";
  // The pass-through denoiser shows the dropped first 10 ms.
  EXPECT_FLOAT_EQ(once[1000 * 2], ramp_left(1000 + 480));

  std::vector<float> block(3200);
  ASSERT_TRUE(mix_audio_block(*blocks, 30 * kTick, block));
  EXPECT_EQ(states, 6) << "a real seek still restarts the denoiser";
}

TEST_F(ExportAudioTest, RetimedDenoisedClipKeepsItsDenoiserAcrossContiguousBlocks) {
  for (const Rational speed : {Rational{2, 1}, Rational{1, 2}, Rational{3, 4}}) {
    MixProject p(Rational{30, 1});
    models::Clip& clip = p.add_clip(p.add_track(models::TrackKind::Audio), p.add_media(ramp_), 0, 20);
    clip.denoise = true;
    clip.speed = speed;
    auto plan = build_audio_mix_plan(p.project);
    ASSERT_TRUE(plan);
    int states = 0;
    plan->make_denoiser = [&states] {
      ++states;
      return std::make_unique<CountingDenoiser>();
    };
    const std::vector<float> cut = mix_range(*plan, 0, 10 * kTick, {1601, 1602});
    EXPECT_EQ(states, 4) << speed.num << "/" << speed.den;

    auto whole = build_audio_mix_plan(p.project);
    whole->make_denoiser = [] { return std::make_unique<CountingDenoiser>(); };
    EXPECT_EQ(cut, mix_range(*whole, 0, 10 * kTick)) << speed.num << "/" << speed.den;
  }
}

}  // namespace
}  // namespace morvane::render
