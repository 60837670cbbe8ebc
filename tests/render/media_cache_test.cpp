#include "render/media_cache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "render/realize.hpp"
#include "tests/render/fake_video_source.hpp"
#include "tests/render/project_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::render {
namespace {

using testing::FetchLog;
using testing::ProjectBuilder;

struct PoolFixture : ::testing::Test {
  void SetUp() override {
    media = builder.media("source.mp4", 16, 16);
    other = builder.media("other.mp4", 16, 16);
    cache.open_decoder = testing::fake_opener(log);
  }
  RenderResult<decoder::VideoFrame> fetch(models::MediaId m, std::uint32_t occurrence, std::int64_t tick = 0,
                                          bool sequential = false) {
    return decoder_for_media(cache, builder.project, m, occurrence, {tick, testing::kRate}, sequential);
  }
  ProjectBuilder builder;
  models::MediaId media, other;
  FetchLog log;
  MediaCache cache;
};

TEST_F(PoolFixture, OneDecoderPerShowingReusedAcrossFrames) {
  ASSERT_TRUE(fetch(media, 0, 1));
  ASSERT_TRUE(fetch(media, 1, 1));
  ASSERT_TRUE(fetch(media, 0, 2));
  ASSERT_TRUE(fetch(media, 1, 2));
  EXPECT_EQ(log.opened.size(), 2u);
  EXPECT_TRUE(cache.decoders.contains({media, 0}));
  EXPECT_TRUE(cache.decoders.contains({media, 1}));
  EXPECT_EQ(log.fetches[2].decoder, 0u);
  EXPECT_EQ(log.fetches[3].decoder, 1u);
}

TEST_F(PoolFixture, ThePoolClosesTheLeastRecentlyUsedDecoderBeyondItsBound) {
  for (std::uint32_t k = 0; k < kMaxOpenDecoders; ++k) ASSERT_TRUE(fetch(media, k));
  EXPECT_EQ(cache.decoders.size(), kMaxOpenDecoders);
  ASSERT_TRUE(fetch(media, 0));  // occurrence 0 is now the most recent; 1 the oldest
  ASSERT_TRUE(fetch(other, 0));
  EXPECT_EQ(cache.decoders.size(), kMaxOpenDecoders);
  EXPECT_EQ(log.closed, 1u);
  EXPECT_TRUE(cache.decoders.contains({media, 0}));
  EXPECT_FALSE(cache.decoders.contains({media, 1}));
  EXPECT_TRUE(cache.decoders.contains({other, 0}));
  ASSERT_TRUE(fetch(media, 1));
  EXPECT_EQ(log.opened.size(), kMaxOpenDecoders + 2) << "a closed decoder reopens on demand";
}

TEST_F(PoolFixture, FetchModesAndFailures) {
  ASSERT_TRUE(fetch(media, 0, 3, true));
  EXPECT_TRUE(log.fetches.back().quick) << "sequential frames take the quick fetch";

  log.exact_finds_nothing = true;
  const auto fallback = fetch(media, 0, 4);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->pts.value, 4);
  EXPECT_TRUE(log.fetches.back().quick) << "no exact frame falls back to the quick fetch";

  log.quick_finds_nothing = true;
  const auto none = fetch(media, 0, 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "no frame available for media MediaId(" + std::to_string(media.value) +
                ") at RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }");

  const auto missing = fetch(models::MediaId{777}, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "media MediaId(777) is not in the project media pool");
}

TEST_F(PoolFixture, ProxiesSwitchTheFileDecodersOpen) {
  cache.set_proxy(media, "proxy.mp4");
  ASSERT_TRUE(fetch(media, 0));
  ASSERT_TRUE(fetch(other, 0));
  EXPECT_EQ(log.opened.back(), "other.mp4");
  EXPECT_EQ(log.opened.front(), "proxy.mp4");

  cache.set_use_proxies(true);
  EXPECT_EQ(log.closed, 0u) << "an unchanged switch closes nothing";
  cache.clear_proxy(other);
  EXPECT_EQ(log.closed, 0u) << "no proxy to forget";

  cache.set_use_proxies(false);
  EXPECT_FALSE(cache.decoders.contains({media, 0})) << "the proxied media reopens on its source";
  EXPECT_TRUE(cache.decoders.contains({other, 0}));
  ASSERT_TRUE(fetch(media, 0));
  EXPECT_EQ(log.opened.back(), "source.mp4");

  ASSERT_TRUE(fetch(media, 1));
  cache.forget_media(media);
  EXPECT_FALSE(cache.decoders.contains({media, 0}));
  EXPECT_FALSE(cache.decoders.contains({media, 1}));
  EXPECT_TRUE(cache.proxies.empty());
}

TEST(MediaCache, FailedLottieAndLutFilesAreRememberedNotRetried) {
  morvane::testing::TempDir dir;
  MediaCache cache;
  const std::string lottie = (dir.path() / "broken.json").string();
  {
    std::ofstream(lottie) << "{ not json";
  }
  EXPECT_FALSE(lottie_cache_get(cache, lottie, 0.0));
  std::filesystem::remove(lottie);
  EXPECT_FALSE(lottie_cache_get(cache, lottie, 0.5));
  ASSERT_EQ(cache.lotties.size(), 1u);
  EXPECT_FALSE(cache.lotties.begin()->second);

  const std::string lut = (dir.path() / "missing.cube").string();
  EXPECT_EQ(load_lut_cached(cache, lut), nullptr);
  EXPECT_EQ(cache.luts.count(lut), 1u);
  EXPECT_FALSE(lut_table_for_layer(LutRef{lut, 0.5f}, cache));

  const std::string good = (dir.path() / "identity.cube").string();
  {
    std::ofstream(good) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  }
  ASSERT_NE(load_lut_cached(cache, good), nullptr);
  const auto layer_lut = lut_table_for_layer(LutRef{good, 0.25f}, cache);
  ASSERT_TRUE(layer_lut);
  EXPECT_FLOAT_EQ(layer_lut->intensity, 0.25f);

  cache.clear_caches();
  EXPECT_EQ(cache.luts.size(), 2u) << "LUT tables outlive a project change";
  EXPECT_EQ(cache.lotties.size(), 1u);
}

// A FIFO once hung the renderer, a link to /dev/zero read without end and a
// folder threw out of the file reader; each is now a LUT that failed to load.
TEST(MediaCache, ALutPathThatIsNoRegularFileFailsWithoutHangingOrThrowing) {
  morvane::testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.cube").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.cube");
  std::filesystem::create_directory(dir.path() / "folder.cube");
  MediaCache cache;
  for (const char* name : {"fifo.cube", "zero.cube", "folder.cube"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path() / name).string();
    EXPECT_EQ(load_lut_cached(cache, path), nullptr);
    EXPECT_EQ(cache.luts.count(path), 1u);
  }
}

TEST(StickerFrames, LoopOverTheTotalLength) {
  StickerAnimation three;
  three.frames.resize(3);
  three.delays_ms = {100, 100, 100};
  three.total_ms = 300;
  StickerAnimation one;
  one.frames.resize(1);
  one.delays_ms = {100};
  one.total_ms = 100;
  struct Case {
    const StickerAnimation* animation;
    double seconds;
    std::uint64_t frame;
  };
  const Case cases[] = {{&three, 0.25, 2}, {&three, 0.35, 0}, {&three, -1.0, 0}, {&three, 0.1, 1}, {&one, 5.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(animation_frame_index(*c.animation, c.seconds), c.frame) << c.seconds;
}

TEST(StickerFrames, EveryCatalogueStickerDecodes) {
  MediaCache cache;
  for (const models::StickerPreset& entry : models::sticker_catalog()) {
    ASSERT_TRUE(load_animation_cached(cache, entry)) << entry.id;
    const StickerAnimation& animation = cache.sticker_animations.at(std::string(entry.id));
    EXPECT_EQ(animation.frames.size() > 1, entry.animated) << entry.id;
  }
}

TEST(EffectSteps, OnlyEffectsWithACompositorPassTravel) {
  const auto step = effect_step_for({"gaussian_blur", {0.5f, 3.0f}});
  ASSERT_TRUE(step);
  EXPECT_EQ(step->pass, compositor::EffectPass::GaussianBlur);
  EXPECT_EQ(step->params, (std::vector<float>{0.5f, 3.0f}));
  EXPECT_FALSE(effect_step_for({"glitch", {0.5f, 3.0f}})) << "a catalogue effect the compositor cannot draw";
  EXPECT_FALSE(effect_step_for({"Gaussian_Blur", {}})) << "ids compare byte for byte";
  EXPECT_EQ(compositor_effects().size(), 10u);
}

}  // namespace
}  // namespace morvane::render
