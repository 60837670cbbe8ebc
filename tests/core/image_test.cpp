#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/image.hpp"

namespace morvane {
namespace {

// A w x h image whose pixel (c, r) is {c, r, 7, alpha}.
RgbaImage coordinate_image(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  RgbaImage image = *rgba_image_zeroed(w, h);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) {
      std::uint8_t* p = &image.pixels[(r * w + c) * 4];
      p[0] = static_cast<std::uint8_t>(c);
      p[1] = static_cast<std::uint8_t>(r);
      p[2] = 7;
      p[3] = alpha;
    }
  return image;
}

const std::uint8_t* pixel(const RgbaImage& image, std::uint32_t c, std::uint32_t r) {
  return &image.pixels[(static_cast<std::size_t>(r) * image.width + c) * 4];
}

TEST(RgbaImageZeroed, SizesAndZeroBytes) {
  auto empty = rgba_image_zeroed(0, 5);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0u);
  EXPECT_EQ(empty->height, 5u);
  EXPECT_TRUE(empty->pixels.empty());

  auto small = rgba_image_zeroed(2, 1);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixels, std::vector<std::uint8_t>(8, 0));
}

TEST(RgbaImageZeroed, RefusesAByteCountThatWouldWrap) {
  // 0xFFFFFFFF^2 * 4 does not fit in 64 bits; a wrapped product would give a
  // short buffer labelled with the full size.
  EXPECT_FALSE(rgba_byte_count(0xFFFFFFFFu, 0xFFFFFFFFu).has_value());
  auto huge = rgba_image_zeroed(0xFFFFFFFFu, 0xFFFFFFFFu);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "image of 4294967295x4294967295 pixels is too large");

  RgbaImage bogus{0xFFFFFFFFu, 0xFFFFFFFFu, {}};
  EXPECT_EQ(bogus.byte_size(), SIZE_MAX);
  EXPECT_FALSE(bogus.is_well_formed());
}

TEST(BlitCenteredOver, SmallSourceIsCentredUnscaled) {
  RgbaImage target = *rgba_image_zeroed(10, 6);
  ASSERT_TRUE(target.blit_centered_over(coordinate_image(4, 4), 0, 0, 10, 6));
  for (std::uint32_t r = 0; r < 6; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) {
      const bool inside = c >= 3 && c <= 6 && r >= 1 && r <= 4;
      const std::uint8_t* p = pixel(target, c, r);
      if (inside) {
        EXPECT_EQ(p[0], c - 3);
        EXPECT_EQ(p[1], r - 1);
        EXPECT_EQ(p[3], 255);
      } else {
        EXPECT_EQ(p[3], 0) << c << "," << r;
      }
    }
}

TEST(BlitCenteredOver, LargeSourceShowsItsMiddle) {
  RgbaImage target = *rgba_image_zeroed(2, 2);
  ASSERT_TRUE(target.blit_centered_over(coordinate_image(5, 5), 0, 0, 2, 2));
  EXPECT_EQ(pixel(target, 0, 0)[0], 1);
  EXPECT_EQ(pixel(target, 0, 0)[1], 1);
  EXPECT_EQ(pixel(target, 1, 1)[0], 2);
  EXPECT_EQ(pixel(target, 1, 1)[1], 2);
}

TEST(BlitCenteredOver, RefusalsAndClipping) {
  const RgbaImage before = coordinate_image(4, 4, 9);
  struct Case {
    const char* why;
    RgbaImage source;
    std::int32_t x, y, w, h;
    bool result;
  };
  RgbaImage short_source = coordinate_image(2, 2);
  short_source.pixels.pop_back();
  const Case cases[] = {
      {"source one byte short", short_source, 0, 0, 4, 4, false},
      {"empty box", coordinate_image(2, 2), 0, 0, 0, 4, false},
      {"negative box", coordinate_image(2, 2), 0, 0, 4, -1, false},
      {"box wholly left of the target", coordinate_image(2, 2), -100, 0, 4, 4, true},
      {"box wholly below the target", coordinate_image(2, 2), 0, 50, 4, 4, true},
  };
  for (const Case& c : cases) {
    RgbaImage target = before;
    EXPECT_EQ(target.blit_centered_over(c.source, c.x, c.y, c.w, c.h), c.result) << c.why;
    EXPECT_EQ(target, before) << c.why;
  }
}

TEST(BlitCenteredOver, PartlyOutsideWritesOnlyInsidePixels) {
  RgbaImage target = *rgba_image_zeroed(3, 3);
  ASSERT_TRUE(target.blit_centered_over(coordinate_image(3, 3), -1, -1, 3, 3));
  EXPECT_EQ(pixel(target, 0, 0)[0], 1);
  EXPECT_EQ(pixel(target, 0, 0)[1], 1);
  EXPECT_EQ(pixel(target, 1, 1)[0], 2);
  EXPECT_EQ(pixel(target, 2, 2)[3], 0);
}

TEST(BlitCenteredOver, StraightAlphaBlending) {
  struct Case {
    const char* why;
    std::uint8_t src[4];
    std::uint8_t dst[4];
    std::uint8_t want[4];
  };
  const Case cases[] = {
      {"half alpha over transparent keeps colour", {200, 100, 50, 128}, {0, 0, 0, 0}, {200, 100, 50, 128}},
      {"half alpha over opaque: weighted 128:127", {255, 0, 100, 128}, {0, 255, 200, 255}, {128, 127, 150, 255}},
      {"alpha 0 leaves even a transparent target", {9, 9, 9, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}},
      {"opaque source replaces", {1, 2, 3, 255}, {50, 60, 70, 80}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    RgbaImage source{1, 1, {c.src[0], c.src[1], c.src[2], c.src[3]}};
    RgbaImage target{1, 1, {c.dst[0], c.dst[1], c.dst[2], c.dst[3]}};
    ASSERT_TRUE(target.blit_centered_over(source, 0, 0, 1, 1)) << c.why;
    EXPECT_EQ(target.pixels, (std::vector<std::uint8_t>{c.want[0], c.want[1], c.want[2], c.want[3]})) << c.why;
  }
}

}  // namespace
}  // namespace morvane
