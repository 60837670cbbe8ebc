#include "desktop/wiring/wiring_values.hpp"

#include <gtest/gtest.h>

#include <string>

#include "decoder/animation.hpp"
#include "models/catalog.hpp"

namespace morvane::desktop {
namespace {

TEST(WiringValues, DropKeysBecomeGeneratedContent) {
  auto text = generator_from_drop_key("text");
  ASSERT_TRUE(text);
  const auto* t = std::get<models::Generator>(*text).get_if<models::Generator::Text>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->content, "Title");
  EXPECT_EQ(t->style, models::TextStyle{});

  auto ellipse = generator_from_drop_key("ellipse");
  ASSERT_TRUE(ellipse);
  const auto* shape = std::get<models::Generator>(*ellipse).get_if<models::Generator::Shape>();
  ASSERT_NE(shape, nullptr);
  EXPECT_TRUE(shape->shape.is<models::Shape::Ellipse>());
  EXPECT_EQ(shape->width, models::Param<float>::constant(200.0F));
  EXPECT_EQ(shape->height, models::Param<float>::constant(200.0F));
  EXPECT_EQ(shape->rgba, models::Param<models::Rgba>::constant({255, 255, 255, 255}));
  EXPECT_TRUE(std::get<models::Generator>(*generator_from_drop_key("rect"))
                  .get_if<models::Generator::Shape>()
                  ->shape.is<models::Shape::Rectangle>());

  auto solid = generator_from_drop_key("solid");
  ASSERT_TRUE(solid);
  EXPECT_EQ(std::get<models::Generator>(*solid), models::Generator(models::Generator::SolidColor{{30, 30, 30, 255}}));

  auto heart = generator_from_drop_key("sticker:heart");
  ASSERT_TRUE(heart);
  EXPECT_EQ(std::get<models::Generator>(*heart), models::Generator(models::Generator::Sticker{"heart"}));

  EXPECT_EQ(generator_from_drop_key("effect:"), std::optional<DropGenerator>(EffectDropMarker{}));
  EXPECT_EQ(generator_from_drop_key("effect:blur"), std::optional<DropGenerator>(EffectDropMarker{}));

  for (const char* key : {"Text", "sticker:", "sticker:unicorn", "sticker:Heart", "", "rect ", "solid:"})
    EXPECT_FALSE(generator_from_drop_key(key)) << '"' << key << '"';
}

TEST(WiringValues, KeyframeNamesMapToTargets) {
  EXPECT_EQ(keyframe_target_from_name("opacity", 0.5F, 9.0F),
            (KeyframeTarget{models::ParamTarget::Opacity{}, false, 0.5F, 9.0F}));
  EXPECT_EQ(keyframe_target_from_name("position", 1.0F, 2.0F),
            (KeyframeTarget{models::ParamTarget::Position{}, true, 1.0F, 2.0F}));
  EXPECT_EQ(keyframe_target_from_name("anchor", 0, 0)->target, models::ParamTarget(models::ParamTarget::AnchorPoint{}));
  EXPECT_TRUE(keyframe_target_from_name("anchor", 0, 0)->point);
  EXPECT_EQ(keyframe_target_from_name("volume", 0, 0)->target, models::ParamTarget(models::ParamTarget::Volume{}));
  EXPECT_FALSE(keyframe_target_from_name("scale", 0, 0)->point);
  EXPECT_FALSE(keyframe_target_from_name("rotation", 0, 0)->point);
  EXPECT_FALSE(keyframe_target_from_name("Opacity", 0, 0));
  EXPECT_FALSE(keyframe_target_from_name("speed", 0, 0));
}

TEST(WiringValues, PreviewImagesTakeTheFirstFrame) {
  const std::string junk = "not an image at all";
  EXPECT_FALSE(decode_preview_image(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
  EXPECT_FALSE(decode_preview_image({}));

  const auto* spin = models::sticker_by_id("star_spin");
  ASSERT_NE(spin, nullptr);
  auto decoded = decoder::decode_animation(spin->image);
  ASSERT_TRUE(decoded);
  ASSERT_GT(decoded->frames.size(), 1U);
  auto image = decode_preview_image(spin->image);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, decoded->frames.front().image);
}

}  // namespace
}  // namespace morvane::desktop
