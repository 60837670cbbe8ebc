// Layer building and the CPU side of draw preparation (no GPU).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "compositor/compositor.hpp"
#include "compositor/lut.hpp"

namespace morvane::compositor {
namespace {

void expect_vec4_near(const Vec4& actual, const Vec4& expected) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "lane " << i;
}

TEST(LayerTest, WithGradeKeepsOnlyAGradeThatChangesSomething) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::optional<ColorGrade> grade;
    bool kept;
    const char* why;
  } cases[] = {
      {std::nullopt, false, "no grade"},
      {ColorGrade{}, false, "all six zero"},
      {ColorGrade{-0.0F, -0.0F, -0.0F, -0.0F, -0.0F, -0.0F}, false, "negative zero is zero"},
      {ColorGrade{0, 0, 0, 0, 0, 0.01F}, true, "tint alone"},
      {ColorGrade{nan, 0, 0, 0, 0, 0}, true, "NaN counts as differing"},
  };
  for (const auto& c : cases) {
    Layer layer;
    layer.grade = ColorGrade{1, 0, 0, 0, 0, 0};  // replaced either way
    EXPECT_EQ(Layer::with_grade(layer, c.grade).grade.has_value(), c.kept) << c.why;
  }
}

TEST(LayerTest, WithLutKeepsOnlyAPositiveIntensity) {
  const LutTable table;
  const struct {
    float intensity;
    bool kept;
  } cases[] = {{0.5F, true}, {2.0F, true}, {0.0F, false}, {-1.0F, false}, {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const auto& c : cases)
    EXPECT_EQ(Layer::with_lut(Layer{}, LayerLut{"a.cube", &table, c.intensity}).lut.has_value(), c.kept) << c.intensity;
  EXPECT_FALSE(Layer::with_lut(Layer{}, std::nullopt).lut.has_value());
}

TEST(LayerPreparationTest, PlacementMapsCanvasPixelsToClipSpace) {
  LayerPlacement placement;
  placement.center = {320, 240};
  placement.size = {100, 50};
  placement.opacity = 0.75F;
  const QuadPlacement centred = place_quad(placement, 0.0F, 640, 480);
  expect_vec4_near(centred.linear, {200.0F / 640, 0, 0, -100.0F / 480});
  expect_vec4_near(centred.trans_opacity, {0, 0, 0.75F, 0});

  placement.center = {0, 0};
  placement.size = {100, 100};
  const QuadPlacement turned = place_quad(placement, std::numbers::pi_v<float> / 2, 400, 400);
  expect_vec4_near(turned.linear, {0, -0.5F, -0.5F, 0});
  expect_vec4_near(turned.trans_opacity, {-1, 1, 0.75F, 0});
}

TEST(LayerPreparationTest, GradeLanesAreZeroWithoutAnActiveGrade) {
  EXPECT_EQ(grade_lanes(std::nullopt), (std::array<Vec4, 2>{}));
  EXPECT_EQ(grade_lanes(ColorGrade{}), (std::array<Vec4, 2>{}));
  const auto lanes = grade_lanes(ColorGrade{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F});
  expect_vec4_near(lanes[0], {0.1F, 0.2F, 0.3F, 1});
  expect_vec4_near(lanes[1], {0.4F, 0.5F, 0.6F, 0});
}

TEST(LayerPreparationTest, EffectsBlockCarriesMaskKeyAndHalfSize) {
  Layer layer;
  layer.placement.size = {100, 50};
  EXPECT_EQ(effects_block(layer).mask, (Vec4{0, 0, 0, 0}));
  layer.mask = LayerMask{static_cast<std::uint32_t>(MaskKindId::Heart), 0.25F, 1.0F};
  layer.chroma_key = LayerChroma{{0, 1, 0}, 0.4F, 0.2F};
  const EffectsBlock block = effects_block(layer);
  expect_vec4_near(block.mask, {4, 0.25F, 1, 1});
  expect_vec4_near(block.chroma, {0, 1, 0, 1});
  expect_vec4_near(block.chroma_params, {0.4F, 0.2F, 0, 0});
  expect_vec4_near(block.half, {50, 25, 0, 0});
}

TEST(LayerPreparationTest, PremultiplyRoundsToNearest) {
  const std::vector<std::uint8_t> straight{255, 0, 0, 128, 200, 100, 50, 0, 255, 255, 255, 255, 100, 101, 1, 1};
  std::vector<std::uint8_t> out;
  premultiply_into(straight, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{128, 0, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 1}));
}

TEST(LayerPreparationTest, ReadBackRowsArePaddedTo256Bytes) {
  const struct {
    std::uint32_t width;
    std::uint64_t padded;
  } cases[] = {{1, 256}, {64, 256}, {65, 512}, {1920, 7680}};
  for (const auto& c : cases) EXPECT_EQ(padded_row_bytes(c.width), c.padded) << c.width;
}

TEST(SdfParamsTest, PolygonIsAStarWithInnerVerticesOnEdgeMidpoints) {
  const struct {
    std::uint32_t sides;
    std::uint32_t points;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {4, 4}, {7, 7}};
  for (const auto& c : cases) {
    const SdfParams p = SdfParams::polygon(c.sides, 2.0F);
    EXPECT_EQ(p.kind, SdfParams::Kind::Star);
    EXPECT_EQ(p.points, c.points);
    EXPECT_NEAR(p.inner, std::cos(std::numbers::pi / c.points), 1e-6);
    EXPECT_EQ(p.corner_radius, 2.0F);
  }
}

TEST(EffectChainTest, OnlyPassesWithAnEffectiveParameterAreActive) {
  const struct {
    EffectStep step;
    bool active;
  } cases[] = {
      {{EffectPass::GaussianBlur, {4}}, true}, {{EffectPass::GaussianBlur, {0}}, false},
      {{EffectPass::GaussianBlur, {}}, false}, {{EffectPass::Vignette, {0.1F}}, true},
      {{EffectPass::Vignette, {0}}, false},    {{EffectPass::Pixelate, {2}}, true},
      {{EffectPass::Pixelate, {1}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_active_effects(std::span(&c.step, 1)), c.active)
        << static_cast<int>(c.step.pass) << " " << c.step.params.size();
}

}  // namespace
}  // namespace morvane::compositor
