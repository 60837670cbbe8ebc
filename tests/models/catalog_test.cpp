#include "models/catalog.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "models/transition.hpp"
#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::read_json;
using testing::to_json;

TEST(Catalogs, LookupsMatchTheWholeIdExactly) {
  ASSERT_NE(transition_by_id("crossfade"), nullptr);
  EXPECT_EQ(transition_by_id("crossfade")->display_name, "Cross Fade");
  for (const char* near_miss : {"Crossfade", "crossfade ", " crossfade", "cross", ""})
    EXPECT_EQ(transition_by_id(near_miss), nullptr) << '"' << near_miss << '"';

  const EffectPreset* glow = effect_by_id("glow");
  ASSERT_NE(glow, nullptr);
  ASSERT_EQ(glow->params.size(), 2u);
  EXPECT_EQ(glow->params[0].name, "threshold");
  EXPECT_EQ(glow->params[1].name, "intensity");
  const TextEffectPreset* text_glow = text_effect_by_id("glow");
  ASSERT_NE(text_glow, nullptr);
  EXPECT_EQ(text_glow->shadow, (TextShadow{{255, 255, 255, 220}, 0.4f, 0.0f}));
  EXPECT_FALSE(text_glow->stroke);

  EXPECT_EQ(filter_by_id("berry")->display_name, "Berry");
  EXPECT_EQ(animation_by_id("text_bounce")->slot, AnimationSlot::Combo);
  EXPECT_TRUE(animation_by_id("wave")->text_preset);
  EXPECT_EQ(animation_by_id("drop")->slot, AnimationSlot::Out);
  EXPECT_EQ(effect_by_id("pixelate")->params[0].min, 1.0f);

  EXPECT_EQ(transition_catalog().size(), 8u);
  EXPECT_EQ(filter_catalog().size(), 10u);
  EXPECT_EQ(animation_catalog().size(), 21u);
  EXPECT_EQ(text_effect_catalog().size(), 6u);
  EXPECT_EQ(effect_catalog().size(), 10u);
  EXPECT_EQ(sticker_catalog().size(), 8u);
}

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(Catalogs, StickerImagesHaveTheirKindAndSize) {
  for (const StickerPreset& sticker : sticker_catalog()) {
    SCOPED_TRACE(std::string(sticker.id));
    const auto& bytes = sticker.image;
    ASSERT_GT(bytes.size(), 32u);
    if (std::memcmp(bytes.data(), "GIF89a", 6) == 0) {
      EXPECT_EQ(bytes[6] | (bytes[7] << 8), static_cast<int>(sticker.width));
      EXPECT_EQ(bytes[8] | (bytes[9] << 8), static_cast<int>(sticker.height));
      EXPECT_TRUE(sticker.animated);
      continue;
    }
    ASSERT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    ASSERT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(big_endian(bytes.data() + 16), sticker.width);
    EXPECT_EQ(big_endian(bytes.data() + 20), sticker.height);
    // An animated PNG announces its frames before the first image data.
    bool animated = false;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
      const std::uint32_t length = big_endian(bytes.data() + at);
      if (std::memcmp(bytes.data() + at + 4, "acTL", 4) == 0) {
        animated = true;
        EXPECT_EQ(big_endian(bytes.data() + at + 8), 12u) << "frames";
      }
      at += 12 + length;
    }
    EXPECT_EQ(animated, sticker.animated);
    if (!animated) {
      EXPECT_EQ(bytes[25], 6) << "colour type RGBA";
    }
  }
  EXPECT_EQ(sticker_by_id("bolt")->display_name, "Lightning Bolt");
  EXPECT_EQ(sticker_by_id("Bolt"), nullptr);
}

TEST(Catalogs, AnimationWindow) {
  struct Case {
    std::int64_t duration;
    std::int32_t num, den;
    std::int64_t expected;
  };
  const Case cases[] = {
      {100, 30, 1, 15}, {20, 30, 1, 10}, {1, 30, 1, 1},  {1000000, 24000, 1001, 12},
      {100, 0, 1, 50},  {7, 25, 1, 3},   {0, 30, 1, 1},  {100, 30, 0, 50},  // infinite ticks: capped by the limit
      {-40, 30, 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(animation_window(c.duration, c.num, c.den), c.expected) << c.duration << " at " << c.num << "/" << c.den;
}

TEST(TransitionRecord, MakeAndJson) {
  EXPECT_EQ(Transition::make(ClipId{1}, ClipId{2}, "slide", 0).duration, 1);
  EXPECT_EQ(Transition::make(ClipId{1}, ClipId{2}, "slide", -5).duration, 1);
  EXPECT_EQ(Transition::make(ClipId{1}, ClipId{2}, "slide", 9).duration, 9);

  auto read = read_json(R"({"left": 1000, "right": 1001, "transition_id": "crossfade", "duration": 0})",
                        Transition::from_json);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->duration, 0) << "taken as it stands";
  EXPECT_GE(clip_id_counter.peek(), 1002u);
  EXPECT_EQ(error_text(read_json(R"({"left": 1, "right": 2, "transition_id": "x"})", Transition::from_json)),
            "missing field `duration`");
  EXPECT_EQ(error_text(read_json(R"([1, 2, "x"])", Transition::from_json)),
            "invalid length 3, expected struct Transition with 4 elements");
  EXPECT_EQ(*read_json(to_json(*read), Transition::from_json), *read);
}

}  // namespace
}  // namespace morvane::models
