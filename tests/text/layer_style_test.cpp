#include "text/layer_style.hpp"

#include <gtest/gtest.h>

namespace morvane::text {
namespace {

TEST(TextLayerStyle, MakeFillsTheDefaults) {
  const TextLayerStyle style = TextLayerStyle::make(40.0f, {1, 2, 3, 4});
  EXPECT_EQ(style.size, 40.0f);
  EXPECT_EQ(style.line_height, 50.0f);
  EXPECT_EQ(style.color, (models::Rgba{1, 2, 3, 4}));
  EXPECT_TRUE(style.family.is<FontFamily::SansSerif>());
  EXPECT_FALSE(style.wrap_width.has_value());
  EXPECT_EQ(style.padding, 0u);
  EXPECT_EQ(style.align, TextAlign::Left);
}

TEST(TextLayerStyle, WithFamilyReplacesOnlyTheFamily) {
  TextLayerStyle style = TextLayerStyle::make(30.0f, {9, 9, 9, 255}).with_family(FontFamily::named("Georgia"));
  style.align = TextAlign::Right;
  style.wrap_width = 200.0f;
  style.padding = 3;
  const TextLayerStyle replaced = style.with_family(FontFamily::named("Arial"));
  EXPECT_EQ(replaced.family, FontFamily::named("Arial"));
  EXPECT_EQ(std::get<FontFamily::Named>(replaced.family.variant()).name, "Arial");
  TextLayerStyle expected = style;
  expected.family = FontFamily::named("Arial");
  EXPECT_EQ(replaced.size, expected.size);
  EXPECT_EQ(replaced.line_height, expected.line_height);
  EXPECT_EQ(replaced.color, expected.color);
  EXPECT_EQ(replaced.align, expected.align);
  EXPECT_EQ(replaced.wrap_width, expected.wrap_width);
  EXPECT_EQ(replaced.padding, expected.padding);
}

TEST(TextLayerStyle, FamiliesMapOntoFontconfigNames) {
  EXPECT_EQ(FontFamily(FontFamily::SansSerif{}).fontconfig_name(), "sans-serif");
  EXPECT_EQ(FontFamily(FontFamily::Serif{}).fontconfig_name(), "serif");
  EXPECT_EQ(FontFamily(FontFamily::Monospace{}).fontconfig_name(), "monospace");
  EXPECT_EQ(FontFamily::named("DejaVu Sans").fontconfig_name(), "DejaVu Sans");
}

}  // namespace
}  // namespace morvane::text
