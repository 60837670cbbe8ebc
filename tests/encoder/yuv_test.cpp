#include "encoder/yuv.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace morvane::encoder {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * rgba.size());
  for (std::size_t at = 0; at < px.size(); at += rgba.size()) std::ranges::copy(rgba, px.begin() + at);
  return px;
}

TEST(RgbaToNv12, RedTwoByTwoGivesTheReferenceBytes) {
  const auto red = solid(2, 2, {255, 0, 0, 255});
  EXPECT_EQ(rgba_to_nv12(red, 2, 2, 8, true), (std::vector<std::uint8_t>{63, 63, 63, 63, 102, 240}));
  EXPECT_EQ(rgba_to_nv12(red, 2, 2, 8, false), (std::vector<std::uint8_t>{82, 82, 82, 82, 90, 240}));
}

TEST(RgbaToNv12, PrimariesAndGreysWithBothMatrices) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    std::array<std::uint8_t, 3> yuv601;
    std::array<std::uint8_t, 3> yuv709;
  };
  const Case cases[] = {
      {{255, 255, 255}, {235, 128, 128}, {235, 128, 128}},  // white is limited range at the top
      {{0, 0, 0}, {16, 128, 128}, {16, 128, 128}},          // black at the bottom
      {{128, 128, 128}, {126, 128, 128}, {126, 128, 128}},  // every grey is neutral chroma
      {{0, 255, 0}, {144, 54, 34}, {172, 41, 26}},
      {{0, 0, 255}, {41, 240, 110}, {32, 241, 118}},  // BT.709 blue weight is 113, not 112
  };
  for (const Case& c : cases) {
    const auto px = solid(2, 2, {c.rgb[0], c.rgb[1], c.rgb[2], 255});
    for (bool bt709 : {false, true}) {
      const auto& e = bt709 ? c.yuv709 : c.yuv601;
      EXPECT_EQ(rgba_to_nv12(px, 2, 2, 8, bt709), (std::vector<std::uint8_t>{e[0], e[0], e[0], e[0], e[1], e[2]}))
          << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]) << " bt709=" << bt709;
    }
  }
}

TEST(RgbaToNv12, OddSidesAreCutAndTinyPicturesAreEmpty) {
  std::vector<std::uint8_t> px(5 * 3 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  const auto out = rgba_to_nv12(px, 5, 3, 20, true);
  ASSERT_EQ(out.size(), 12u);
  // The fifth column and the third row never reach the output.
  auto changed = px;
  for (std::size_t x = 0; x < 5; ++x) changed[(2 * 5 + x) * 4] ^= 0xff;
  for (std::size_t y = 0; y < 3; ++y) changed[(y * 5 + 4) * 4 + 1] ^= 0xff;
  EXPECT_EQ(rgba_to_nv12(changed, 5, 3, 20, true), out);

  EXPECT_TRUE(rgba_to_nv12(solid(1, 1, {1, 2, 3, 4}), 1, 1, 4, true).empty());
  EXPECT_TRUE(rgba_to_nv12({}, 0, 0, 0, false).empty());
}

TEST(RgbaToNv12, AlphaAndRowPaddingDoNotChangeTheBytes) {
  std::vector<std::uint8_t> packed(4 * 4 * 4);
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const auto reference = rgba_to_nv12(packed, 4, 4, 16, true);

  auto transparent = packed;
  for (std::size_t i = 3; i < transparent.size(); i += 4) transparent[i] = 0;
  EXPECT_EQ(rgba_to_nv12(transparent, 4, 4, 16, true), reference);

  std::vector<std::uint8_t> padded(24 * 4, 0xee);
  for (std::size_t y = 0; y < 4; ++y) std::copy_n(packed.begin() + y * 16, 16, padded.begin() + y * 24);
  EXPECT_EQ(rgba_to_nv12(padded, 4, 4, 24, true), reference);
}

TEST(RgbaToNv12, InputsThatCannotHoldThePictureGiveNothing) {
  const auto px = solid(4, 4, {10, 20, 30, 255});
  EXPECT_TRUE(rgba_to_nv12(px, 4, 4, 12, true).empty()) << "stride below 4 x width";
  EXPECT_TRUE(rgba_to_nv12(std::span(px).first(px.size() - 1), 4, 4, 16, true).empty()) << "one byte short";
}

}  // namespace
}  // namespace morvane::encoder
