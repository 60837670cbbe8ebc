// Per-layer looks on the GPU: masks, chroma key, signed-distance shapes and
// the colour grade.

#include <numbers>

#include "tests/compositor/gpu_fixture.hpp"

namespace morvane::compositor::testing {
namespace {

using LooksTest = GpuTest;

constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};


// A 40 × 20 white layer centred on a 64 × 32 canvas: the quad spans x 12..52
// and y 6..26, so pixel x has the quad-local x of x + 0.5 - 32.
TEST_F(LooksTest, MasksCutTheExpectedPixels) {
  const RgbaImage white = solid_image(40, 20, kWhite);
  const auto masked = [&](MaskKindId kind, float feather, float invert) {
    Layer layer = bitmap_layer(white, 32, 16, 40, 20);
    layer.mask = LayerMask{static_cast<std::uint32_t>(kind), feather, invert};
    return layer;
  };
  const struct {
    Layer layer;
    std::uint32_t x;
    std::uint32_t y;
    int alpha;
    const char* why;
  } cases[] = {
      {masked(MaskKindId::Linear, 0, 0), 20, 16, 0, "linear hides the left half"},
      {masked(MaskKindId::Linear, 0, 0), 44, 16, 255, "linear shows the right half"},
      {masked(MaskKindId::Linear, 0, 0), 31, 16, 64, "half a pixel left of the centre line"},
      {masked(MaskKindId::Linear, 0, 0), 32, 16, 191, "half a pixel right of the centre line"},
      {masked(MaskKindId::Band, 0, 0), 20, 16, 255, "band shows the left half"},
      {masked(MaskKindId::Band, 0, 0), 44, 16, 0, "band hides the right half"},
      {masked(MaskKindId::Linear, 0, 1), 20, 16, 255, "invert swaps the halves"},
      {masked(MaskKindId::Linear, 0, 1), 44, 16, 0, "invert swaps the halves"},
      {masked(MaskKindId::Linear, 1, 0), 38, 16, 203, "feather 1 ramps over the smaller half-extent"},
      {masked(MaskKindId::Circle, 0, 0), 32, 16, 255, "circle keeps the centre"},
      {masked(MaskKindId::Circle, 0, 0), 13, 7, 0, "circle cuts the corners"},
      {masked(MaskKindId::Circle, 0, 0), 13, 16, 255, "the ellipse reaches the left edge"},
      {masked(MaskKindId::Rectangle, 0, 0), 12, 16, 191, "rectangle ramps its border"},
      {masked(MaskKindId::Rectangle, 0, 0), 13, 16, 255, "a pixel inside the border"},
      {masked(MaskKindId::Heart, 0, 0), 32, 16, 255, "heart keeps the centre"},
      {masked(MaskKindId::Heart, 0, 0), 13, 25, 0, "heart cuts the bottom corners"},
      {masked(MaskKindId::Star, 0, 0), 32, 16, 255, "star keeps the centre"},
      {masked(MaskKindId::Star, 0, 0), 13, 7, 0, "star cuts the corners"},
  };
  for (const auto& c : cases) {
    const RgbaImage frame = render(64, 32, {c.layer});
    EXPECT_TRUE(near(pixel_at(frame, c.x, c.y), Pixel{std::uint8_t(c.alpha), std::uint8_t(c.alpha),
                                                      std::uint8_t(c.alpha), std::uint8_t(c.alpha)},
                     1))
        << c.why;
  }
  // Every id past the heart draws the star.
  Layer unknown = masked(MaskKindId::Star, 0.2F, 0);
  unknown.mask->kind = 9;
  EXPECT_EQ(render(64, 32, {unknown}), render(64, 32, {masked(MaskKindId::Star, 0.2F, 0)}));
}

TEST_F(LooksTest, MaskAndChromaKeyLeaveSolidsAlone) {
  Layer solid;
  solid.source = SolidSource{{0, 255, 0, 255}};
  solid.placement = {{16, 8}, {32, 16}, 0.0F, 1.0F, {0, 0, 1, 1}};
  Layer looked = solid;
  looked.mask = LayerMask{static_cast<std::uint32_t>(MaskKindId::Linear), 0, 0};
  looked.chroma_key = LayerChroma{{0, 1, 0}, 1, 0};
  EXPECT_EQ(render(32, 16, {looked}), render(32, 16, {solid}));
  EXPECT_EQ(pixel_at(render(32, 16, {looked}), 2, 8), (Pixel{0, 255, 0, 255}));
}

TEST_F(LooksTest, ChromaKeyCutsTheKeyColourFromBitmaps) {
  RgbaImage image = solid_image(16, 8, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) image.pixels[(y * 16 + x) * 4 + 0] = 0, image.pixels[(y * 16 + x) * 4 + 1] = 255;
  const RgbaImage black = solid_image(16, 8, {0, 0, 0, 255});
  const auto keyed = [](const RgbaImage& source, std::array<float, 3> key, float strength, float shadow) {
    Layer layer = bitmap_layer(source, 8, 4, 16, 8);
    layer.chroma_key = LayerChroma{key, strength, shadow};
    return layer;
  };
  const struct {
    Layer layer;
    std::uint32_t x;
    Pixel expected;
    const char* why;
  } cases[] = {
      {keyed(image, {0, 1, 0}, 0.3F, 0), 3, kClear, "the key colour is transparent in all four channels"},
      {keyed(image, {0, 1, 0}, 0.3F, 0), 12, {255, 0, 0, 255}, "far colours stay"},
      {keyed(image, {0, 1, 0}, 0, 0), 3, kClear, "strength 0 still keys the exact key colour"},
      {keyed(image, {0, 0.5F, 0}, 0, 0), 3, {0, 255, 0, 255}, "beyond tolerance and edge nothing is keyed"},
      {keyed(black, {0, 0, 0}, 0.3F, 1), 3, {0, 0, 0, 255}, "shadow 1 keeps a black key colour"},
      {keyed(black, {0, 0, 0}, 0.3F, 0), 3, kClear, "shadow 0 keys it"},
  };
  for (const auto& c : cases) EXPECT_TRUE(near(pixel_at(render(16, 8, {c.layer}), c.x, 4), c.expected, 1)) << c.why;
}

Layer shape_layer(SdfParams params, std::array<float, 2> half, Rgba8 fill, std::optional<ShapeStroke> stroke = {}) {
  Layer layer;
  layer.source = ShapeSource{params, half, fill, stroke};
  layer.placement.center = {20, 15};
  layer.placement.size = {2 * half[0] + 4, 2 * half[1] + 4};
  return layer;
}

// Shapes of half-extents 10 × 6 centred at (20, 15) on a 40 × 30 canvas: the
// top edge lies at y = 9, the left edge at x = 10.
TEST_F(LooksTest, SignedDistanceShapesCoverTheExpectedPixels) {
  constexpr Rgba8 red{255, 0, 0, 255};
  constexpr Rgba8 none{0, 0, 0, 0};
  const ShapeStroke blue{{0, 0, 255, 255}, 2.0F};
  const struct {
    Layer layer;
    std::uint32_t x;
    std::uint32_t y;
    Pixel expected;
    const char* why;
  } cases[] = {
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red), 20, 15, {255, 0, 0, 255}, "rectangle inside"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red), 20, 9, {191, 0, 0, 191}, "half a pixel inside the edge"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red), 20, 8, {64, 0, 0, 64}, "half a pixel outside"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red), 20, 7, kClear, "beyond the ramp"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red), 10, 9, {191, 0, 0, 191}, "a sharp corner"},
      {shape_layer(SdfParams::rounded_rect(500), {10, 6}, red), 10, 9, kClear, "the radius clamps to 6 and rounds it"},
      {shape_layer(SdfParams::ellipse(), {10, 6}, red), 20, 15, {255, 0, 0, 255}, "ellipse centre"},
      {shape_layer(SdfParams::ellipse(), {10, 6}, red), 11, 15, {255, 0, 0, 255}, "ellipse reaches its left edge"},
      {shape_layer(SdfParams::ellipse(), {10, 6}, red), 10, 9, kClear, "ellipse leaves the box corners"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, none, blue), 20, 15, kClear, "stroke only: hollow"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, none, blue), 20, 9, {0, 0, 191, 191}, "stroke ring on the edge"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red, blue), 20, 15, {255, 0, 0, 255}, "fill inside the ring"},
      {shape_layer(SdfParams::rounded_rect(0), {10, 6}, red, ShapeStroke{{0, 0, 255, 255}, 0}), 20, 9,
       {191, 0, 0, 191}, "stroke width 0 draws no stroke"},
      {shape_layer(SdfParams::polygon(4, 0), {10, 6}, red), 20, 15, {255, 0, 0, 255}, "diamond centre"},
      {shape_layer(SdfParams::polygon(4, 0), {10, 6}, red), 12, 10, kClear, "a diamond stands on its vertex"},
      {shape_layer(SdfParams::line(), {10, 3}, red), 20, 15, {255, 0, 0, 255}, "line centre"},
      {shape_layer(SdfParams::line(), {10, 3}, red), 20, 10, kClear, "line thickness"},
      {shape_layer(SdfParams::arrow(), {10, 6}, red), 27, 15, {255, 0, 0, 255}, "arrow head"},
      {shape_layer(SdfParams::arrow(), {10, 6}, red), 12, 11, kClear, "above the arrow shaft"},
      {shape_layer(SdfParams::heart(), {10, 6}, red), 20, 15, {255, 0, 0, 255}, "heart centre"},
      {shape_layer(SdfParams::heart(), {10, 6}, red), 11, 20, kClear, "heart point at the bottom"},
  };
  for (const auto& c : cases) EXPECT_TRUE(near(pixel_at(render(40, 30, {c.layer}), c.x, c.y), c.expected, 1)) << c.why;

  const auto same = [&](SdfParams a, SdfParams b) {
    return render(40, 30, {shape_layer(a, {10, 6}, red)}) == render(40, 30, {shape_layer(b, {10, 6}, red)});
  };
  EXPECT_TRUE(same(SdfParams::star(25, 0.5F, 0), SdfParams::star(20, 0.5F, 0))) << "points clamp to 20";
  EXPECT_TRUE(same(SdfParams::star(5, 0, 0), SdfParams::star(5, 0.05F, 0))) << "inner clamps to 0.05";
  EXPECT_TRUE(same(SdfParams{static_cast<SdfParams::Kind>(7), 0, 0, 0}, SdfParams::heart())) << "unknown kinds";
  EXPECT_FALSE(same(SdfParams::star(5, 0.5F, 0), SdfParams::star(5, 0.5F, 2))) << "corner radius rounds a star";
}

TEST_F(LooksTest, LayerGradeChangesStraightColour) {
  const auto graded = [](Rgba8 color, ColorGrade grade) {
    Layer layer;
    layer.source = SolidSource{color};
    layer.placement = {{4, 4}, {8, 8}, 0.0F, 1.0F, {0, 0, 1, 1}};
    return Layer::with_grade(layer, grade);
  };
  const RgbaImage half = solid_image(8, 8, {100, 50, 25, 128});
  const struct {
    Layer layer;
    Pixel expected;
    const char* why;
  } cases[] = {
      {graded({100, 50, 25, 255}, {.exposure = 0.5F}), {200, 100, 50, 255}, "exposure 0.5 doubles"},
      {graded({128, 128, 128, 255}, {.temperature = 1}), {192, 128, 64, 255}, "temperature warms"},
      {graded({128, 128, 128, 255}, {.tint = 1}), {128, 192, 128, 255}, "tint greens"},
      {graded({255, 0, 0, 255}, {.saturation = -1}), {54, 54, 54, 255}, "saturation -1 gives Rec. 709 grey"},
      {graded({200, 200, 200, 255}, {.brightness = 1}), {255, 255, 255, 255}, "clamped to 1"},
      {Layer::with_grade(bitmap_layer(half, 4, 4, 8, 8), ColorGrade{.exposure = 0.5F}), {100, 50, 25, 128},
       "bitmaps are graded on straight colour"},
  };
  for (const auto& c : cases) EXPECT_TRUE(near(pixel_at(render(8, 8, {c.layer}), 4, 4), c.expected, 1)) << c.why;

  // A grade of zeros is dropped: bit-identical to no grade at all.
  const RgbaImage image = solid_image(8, 8, {10, 200, 30, 77});
  EXPECT_EQ(render(8, 8, {Layer::with_grade(bitmap_layer(image, 4, 4, 8, 8), ColorGrade{})}),
            render(8, 8, {bitmap_layer(image, 4, 4, 8, 8)}));
}

}  // namespace
}  // namespace morvane::compositor::testing
