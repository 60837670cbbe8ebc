#include <gtest/gtest.h>

#include "core/image.hpp"

namespace morvane {
namespace {

TEST(RgbaImage, ZeroedImages) {
  const RgbaImage empty = rgba_image_zeroed(0, 5).value();
  EXPECT_EQ(empty.width, 0u);
  EXPECT_EQ(empty.height, 5u);
  EXPECT_TRUE(empty.pixels.empty());

  const RgbaImage small = rgba_image_zeroed(2, 1).value();
  EXPECT_EQ(small.pixels, std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(small.byte_size(), 8u);
  EXPECT_EQ(small, (RgbaImage{2, 1, std::vector<std::uint8_t>(8, 0)}));
}

}  // namespace
}  // namespace morvane
