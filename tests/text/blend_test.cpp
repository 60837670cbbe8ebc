#include "text/blend.hpp"

#include <array>

#include <gtest/gtest.h>

namespace morvane::text {
namespace {

constexpr models::Rgba fill{10, 20, 30, 255};

TEST(TextBlend, GlyphSampleByContentKind) {
  struct Case {
    const char* why;
    GlyphContent content;
    std::array<std::uint8_t, 4> pixel;
    GlyphSample expected;
  };
  const Case cases[] = {
      {"a mask takes the fill colour", GlyphContent::AlphaMask, {200, 0, 0, 0}, {{10, 20, 30, 0}, 200}},
      {"a subpixel mask averages its channels", GlyphContent::SubpixelMask, {100, 50, 2, 9}, {{10, 20, 30, 0}, 50}},
      {"a colour glyph keeps its colour", GlyphContent::Color, {250, 200, 5, 77}, {{250, 200, 5, 0}, 77}},
  };
  for (const Case& c : cases) {
    GlyphSample s = glyph_sample(c.content, c.pixel, fill);
    EXPECT_EQ(s.color, c.expected.color) << c.why;
    EXPECT_EQ(s.coverage, c.expected.coverage) << c.why;
  }
}

TEST(TextBlend, GlyphPixelThresholds) {
  struct Case {
    const char* why;
    std::uint8_t coverage;
    std::uint8_t fill_alpha;
    std::array<std::uint8_t, 4> expected;  // drawn onto a transparent pixel
  };
  const Case cases[] = {
      {"coverage × alpha 127 leaves the pixel", 127, 1, {0, 0, 0, 0}},
      {"coverage × alpha 128 draws alpha 1", 128, 1, {10, 20, 30, 1}},
      {"full coverage, full alpha: exactly the fill colour", 255, 255, {10, 20, 30, 255}},
      {"half alpha fill", 255, 128, {10, 20, 30, 128}},
      {"alpha (A × 128 + 127) / 255", 200, 128, {10, 20, 30, 100}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> dst{0, 0, 0, 0};
    blend_glyph_pixel(dst.data(), {{10, 20, 30, 0}, c.coverage}, c.fill_alpha);
    EXPECT_EQ(dst, c.expected) << c.why;
  }
}

TEST(TextBlend, StraightAlphaSourceOver) {
  struct Case {
    const char* why;
    models::Rgba dst, src, expected;
  };
  const Case cases[] = {
      {"opaque source replaces", {1, 2, 3, 255}, {9, 8, 7, 255}, {9, 8, 7, 255}},
      {"onto transparent keeps the straight colour", {0, 0, 0, 0}, {200, 100, 50, 64}, {200, 100, 50, 64}},
      {"transparent source keeps the destination", {40, 50, 60, 90}, {255, 255, 255, 0}, {40, 50, 60, 90}},
      {"half over opaque mixes evenly", {0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},
      {"half over half", {255, 0, 0, 128}, {0, 0, 255, 128}, {85, 0, 170, 192}},
      {"nothing over nothing", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(source_over(c.dst, c.src), c.expected) << c.why;
}

}  // namespace
}  // namespace morvane::text
