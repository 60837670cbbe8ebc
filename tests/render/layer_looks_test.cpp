// A clip's looks as the compositor receives them.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "render/layer_looks.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::render {
namespace {

using compositor::EffectPass;
using compositor::MaskKindId;

TEST(LayerLooks, MaskAndChromaKeyBecomeTheCompositorsCopies) {
  using models::MaskKind;
  const struct {
    MaskKind kind;
    MaskKindId id;
  } kinds[] = {{MaskKind::Linear, MaskKindId::Linear}, {MaskKind::Band, MaskKindId::Band},
               {MaskKind::Circle, MaskKindId::Circle}, {MaskKind::Rectangle, MaskKindId::Rectangle},
               {MaskKind::Heart, MaskKindId::Heart},   {MaskKind::Star, MaskKindId::Star}};
  for (const auto& k : kinds) EXPECT_EQ(mask_kind(k.kind), static_cast<std::uint32_t>(k.id));

  const compositor::LayerMask mask = layer_mask(models::Mask{MaskKind::Circle, 0.25F, true});
  EXPECT_EQ(mask.kind, 2U);
  EXPECT_EQ(mask.feather, 0.25F);
  EXPECT_EQ(mask.invert, 1.0F);
  const compositor::LayerChroma key = layer_chroma(models::ChromaKey{{0, 255, 51}, 0.4F, 0.1F});
  EXPECT_EQ(key.color, (std::array{0.0F, 1.0F, 0.2F}));
  EXPECT_EQ(key.strength, 0.4F);
  EXPECT_EQ(key.shadow, 0.1F);
}

TEST(LayerLooks, EffectIdsMapToPassesAndTheRestAreLoggedOnce) {
  EXPECT_EQ(effect_pass_for("gaussian_blur"), EffectPass::GaussianBlur);
  EXPECT_EQ(effect_pass_for("vignette"), EffectPass::Vignette);
  EXPECT_EQ(effect_pass_for("pixelate"), EffectPass::Pixelate);

  // Ids of this test only, so other tests cannot have logged them first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(effect_pass_for("layer_looks_test_sharpen"), std::nullopt);
    EXPECT_EQ(effect_pass_for("layer_looks_test_glow"), std::nullopt);
  }
  const auto sharpen = morvane::testing::captured_logs("effect_id=layer_looks_test_sharpen");
  ASSERT_EQ(sharpen.size(), 1u);
  EXPECT_NE(sharpen[0].find("effect has no compositor pass"), std::string::npos) << sharpen[0];
  EXPECT_EQ(morvane::testing::captured_logs("effect_id=layer_looks_test_glow").size(), 1u);
  EXPECT_TRUE(morvane::testing::captured_logs("effect_id=gaussian_blur").empty());
}

}  // namespace
}  // namespace morvane::render
