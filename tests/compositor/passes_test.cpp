// Full-screen passes on the GPU: effect chains, transitions, adjustments and
// 3D LUTs, including the LUT texture cache.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compositor/lut.hpp"
#include "tests/compositor/gpu_fixture.hpp"

namespace morvane::compositor::testing {
namespace {

using PassesTest = GpuTest;

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};

// 32 × 16: black on the left half, white on the right, opaque.
RgbaImage split_image() {
  RgbaImage image = solid_image(32, 16, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 16; x < 32; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) image.pixels[(y * 32 + x) * 4 + c] = 255;
  return image;
}

Layer with_effects(Layer layer, const std::vector<EffectStep>& effects) {
  layer.effects = effects;
  return layer;
}

TEST_F(PassesTest, BlurAveragesAcrossEdgesAndCapsItsTaps) {
  const RgbaImage image = split_image();
  const std::vector<EffectStep> blur4{{EffectPass::GaussianBlur, {4.9F}}};
  const std::vector<EffectStep> blur100{{EffectPass::GaussianBlur, {100}}};
  const RgbaImage soft = render(32, 16, {with_effects(bitmap_layer(image, 16, 8, 32, 16), blur4)});
  EXPECT_TRUE(near(pixel_at(soft, 15, 8), {113, 113, 113, 255}, 1)) << "4 of 9 taps are white";
  EXPECT_TRUE(near(pixel_at(soft, 16, 8), {142, 142, 142, 255}, 1)) << "5 of 9 taps are white";
  EXPECT_EQ(pixel_at(soft, 2, 3), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(soft, 29, 12), (Pixel{255, 255, 255, 255}));
  const RgbaImage wide = render(32, 16, {with_effects(bitmap_layer(image, 16, 8, 32, 16), blur100)});
  EXPECT_TRUE(near(pixel_at(wide, 15, 8), {124, 124, 124, 255}, 1)) << "16 taps a side: 16 of 33 white";
}

TEST_F(PassesTest, VignetteDarkensCornersAndKeepsAlpha) {
  const RgbaImage white = solid_image(64, 32, {255, 255, 255, 255});
  const std::vector<EffectStep> full{{EffectPass::Vignette, {1}}};
  const RgbaImage frame = render(64, 32, {with_effects(bitmap_layer(white, 32, 16, 64, 32), full)});
  EXPECT_EQ(pixel_at(frame, 32, 16), (Pixel{255, 255, 255, 255}));
  EXPECT_TRUE(near(pixel_at(frame, 0, 0), {4, 4, 4, 255}, 3));
  EXPECT_TRUE(near(pixel_at(frame, 63, 31), {4, 4, 4, 255}, 3));
}

TEST_F(PassesTest, PixelateFillsEachCellWithOneSample) {
  RgbaImage ramp = rgba_image_zeroed(32, 8).value();
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) ramp.pixels[(y * 32 + x) * 4 + 0] = std::uint8_t(x * 8), ramp.pixels[(y * 32 + x) * 4 + 3] = 255;
  const std::vector<EffectStep> cells{{EffectPass::Pixelate, {8}}};
  const RgbaImage frame = render(32, 8, {with_effects(bitmap_layer(ramp, 16, 4, 32, 8), cells)});
  for (std::uint32_t cell = 0; cell < 4; ++cell) {
    for (std::uint32_t x = cell * 8; x < cell * 8 + 8; ++x) EXPECT_EQ(pixel_at(frame, x, 5), pixel_at(frame, cell * 8, 0));
  }
  EXPECT_NE(pixel_at(frame, 7, 0), pixel_at(frame, 8, 0));
}

TEST_F(PassesTest, InactiveEffectsLeaveTheFrameAsIfAbsent) {
  const RgbaImage image = split_image();
  const std::vector<EffectStep> inactive{
      {EffectPass::GaussianBlur, {0}}, {EffectPass::Pixelate, {1}}, {EffectPass::Vignette, {}}};
  EXPECT_EQ(render(32, 16, {with_effects(bitmap_layer(image, 16, 8, 32, 16), inactive)}),
            render(32, 16, {bitmap_layer(image, 16, 8, 32, 16)}));
}

TEST_F(PassesTest, EffectChainPingPongsWithoutReadingWhatItWrites) {
  auto pipelines = create_effect_pipelines();
  ASSERT_TRUE(pipelines.has_value()) << pipelines.error().message();
  gl::UniformBuffers uniforms;
  Targets targets;
  for (auto& target : targets) target = *gl::make_render_target(8, 8);
  const PassKit kit{*pipelines, uniforms};
  const auto result = [&](const std::vector<EffectStep>& chain) {
    const gl::RenderTarget* out = &run_effect_chain(kit, targets[0], targets, chain);
    return out - targets.data();
  };
  EXPECT_EQ(result({{EffectPass::Vignette, {0.5F}}, {EffectPass::GaussianBlur, {4}}}), 2);
  EXPECT_EQ(result({{EffectPass::Vignette, {0.5F}}}), 1);
  EXPECT_EQ(result({{EffectPass::Vignette, {0.5F}}, {EffectPass::Pixelate, {4}}}), 0);
  EXPECT_EQ(result({{EffectPass::GaussianBlur, {4}}, {EffectPass::Vignette, {0.5F}}}), 0);
  EXPECT_EQ(result({{EffectPass::Pixelate, {1}}}), 0);
  EXPECT_EQ(result({{EffectPass::GaussianBlur, {0}}}), 0);
}

TransitionStep transition(std::string_view kind, float progress, const Layer& out, const Layer& in) {
  return TransitionStep{progress, out, in, kind};
}

TEST_F(PassesTest, TransitionsShowTheirSidesByProgress) {
  const RgbaImage red = solid_image(16, 8, kRed);
  const RgbaImage blue = solid_image(16, 8, kBlue);
  const Layer out = bitmap_layer(red, 8, 4, 16, 8);
  const Layer in = bitmap_layer(blue, 8, 4, 16, 8);
  const struct {
    std::string_view kind;
    float progress;
    std::uint32_t x;
    Pixel expected;
  } cases[] = {
      {"crossfade", 0, 8, kRed},          {"crossfade", 1, 8, kBlue},         {"crossfade", 0.5F, 8, {128, 0, 128, 255}},
      {"crossfade", -1, 8, kRed},         {"crossfade", 2, 8, kBlue},         {"dip_to_black", 1, 8, kBlue},
      {"wipe_left", 0, 0, kRed},          {"wipe_left", 1, 15, kBlue},        {"wipe_left", 0.25F, 3, kBlue},
      {"wipe_left", 0.25F, 4, kRed},      {"wipe_right", 0.25F, 3, {191, 0, 64, 255}},
  };
  for (const auto& c : cases) {
    const RgbaImage frame = render(16, 8, {transition(c.kind, c.progress, out, in)});
    EXPECT_TRUE(near(pixel_at(frame, c.x, 4), c.expected, 1)) << c.kind << " at " << c.progress << ", x " << c.x;
  }
}

TEST_F(PassesTest, TransitionSidesAreDrawnWithoutTheirEffects) {
  const RgbaImage red = solid_image(16, 8, kRed);
  const RgbaImage blue = solid_image(16, 8, kBlue);
  const std::vector<EffectStep> dark{{EffectPass::Vignette, {1}}};
  const Layer out = with_effects(bitmap_layer(red, 8, 4, 16, 8), dark);
  const Layer in = with_effects(bitmap_layer(blue, 8, 4, 16, 8), dark);
  EXPECT_EQ(pixel_at(render(16, 8, {transition("crossfade", 0, out, in)}), 0, 0), kRed);
  EXPECT_EQ(pixel_at(render(16, 8, {transition("crossfade", 1, out, in)}), 15, 7), kBlue);
}

TEST_F(PassesTest, AdjustmentsReworkEverythingDrawnSoFar) {
  const RgbaImage gray = solid_image(8, 8, {100, 100, 100, 255});
  const RgbaImage later = solid_image(4, 8, {10, 10, 10, 255});
  const Layer base = bitmap_layer(gray, 4, 4, 8, 8);
  const std::vector<EffectStep> none;
  const std::vector<EffectStep> vignette{{EffectPass::Vignette, {1}}};
  const RgbaImage graded =
      render(8, 8, {base, AdjustmentStep{ColorGrade{.brightness = 1}, std::nullopt, {}}, bitmap_layer(later, 6, 4, 4, 8)});
  EXPECT_TRUE(near(pixel_at(graded, 1, 4), {164, 164, 164, 255}, 1)) << "graded canvas";
  EXPECT_EQ(pixel_at(graded, 6, 4), (Pixel{10, 10, 10, 255})) << "drawn after the adjustment";
  EXPECT_EQ(render(8, 8, {base, AdjustmentStep{std::nullopt, std::nullopt, none}}), render(8, 8, {base}))
      << "an empty adjustment records nothing";
  const RgbaImage zero = render(8, 8, {base, AdjustmentStep{ColorGrade{}, std::nullopt, none}});
  EXPECT_EQ(pixel_at(zero, 4, 4), (Pixel{100, 100, 100, 255})) << "a zero grade only clamps";
  const RgbaImage vignetted = render(16, 16, {bitmap_layer(gray, 8, 8, 16, 16), AdjustmentStep{std::nullopt, std::nullopt, vignette}});
  EXPECT_LT(pixel_at(vignetted, 0, 0)[0], 10);
  EXPECT_EQ(pixel_at(vignetted, 0, 0)[3], 255);
}

// Writes a .cube file the way a user's tool would and reads it back.
LutTable cube_file(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path) << text;
  std::stringstream read;
  read << std::ifstream(path).rdbuf();
  std::filesystem::remove(path);
  auto table = parse_cube_lut(read.str());
  EXPECT_TRUE(table.has_value()) << table.error().message();
  return table ? *table : LutTable{};
}

std::string cube_text(bool invert, const std::string& header = "") {
  std::string text = "# written by the test\nTITLE \"t\"\n" + header + "LUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        text += invert ? fmt::format("{} {} {}\n", 1 - r, 1 - g, 1 - b) : fmt::format("{} {} {}\n", r, g, b);
  return text;
}

TEST_F(PassesTest, LutsMapColoursByIntensityAndDomain) {
  const LutTable identity = cube_file("morvane-identity.cube", cube_text(false));
  const LutTable invert = cube_file("morvane-invert.cube", cube_text(true));
  const LutTable wide = cube_file("morvane-wide.cube", cube_text(true, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n"));
  const RgbaImage color = solid_image(4, 8, {200, 100, 50, 255});
  const auto looked = [&](const LutTable& table, std::string_view path, float intensity) {
    return Layer::with_lut(bitmap_layer(color, 2, 4, 4, 8), LayerLut{path, &table, intensity});
  };
  const struct {
    Layer layer;
    Pixel expected;
    const char* why;
  } cases[] = {
      {looked(identity, "identity.cube", 1), {200, 100, 50, 255}, "identity"},
      {looked(invert, "invert.cube", 1), {55, 155, 205, 255}, "inverting table"},
      {looked(invert, "invert.cube", 0.5F), {128, 128, 128, 255}, "half intensity"},
      {looked(invert, "invert.cube", 3), {55, 155, 205, 255}, "intensity clamps to 1"},
      {looked(wide, "wide.cube", 1), {155, 205, 230, 255}, "domain 0..2"},
  };
  for (const auto& c : cases) {
    const RgbaImage frame = render(8, 8, {c.layer});
    EXPECT_TRUE(near(pixel_at(frame, 1, 4), c.expected, 1)) << c.why;
    EXPECT_EQ(pixel_at(frame, 6, 4), (Pixel{0, 0, 0, 0})) << c.why << ": transparent pixels pass untouched";
  }
  // On an adjustment the whole canvas is mapped.
  const RgbaImage canvas = render(8, 8, {bitmap_layer(color, 2, 4, 4, 8), AdjustmentStep{std::nullopt, LayerLut{"invert.cube", &invert, 1}, {}}});
  EXPECT_TRUE(near(pixel_at(canvas, 1, 4), {55, 155, 205, 255}, 1));
}

TEST_F(PassesTest, ACachedLutIsRedrawnWhenItsTableChanges) {
  const LutTable invert = cube_file("morvane-a.cube", cube_text(true));
  const LutTable identity = cube_file("morvane-b.cube", cube_text(false));
  const RgbaImage color = solid_image(4, 4, {200, 100, 50, 255});
  Compositor own = fresh_compositor();
  const auto frame = [&](const LutTable& table) {
    return render_on(own, 4, 4, {Layer::with_lut(bitmap_layer(color, 2, 2, 4, 4), LayerLut{"/looks/changed.cube", &table, 1})});
  };
  EXPECT_TRUE(near(pixel_at(frame(invert), 1, 1), {55, 155, 205, 255}, 1));
  // The same path now holds another table, as after the file was rewritten.
  EXPECT_TRUE(near(pixel_at(frame(identity), 1, 1), {200, 100, 50, 255}, 1));
  EXPECT_EQ(own.cached_lut_count(), 1U) << "the old version is dropped";

  // Two versions under one path within one frame each draw with their own table.
  const std::vector<DrawStep> both{
      Layer::with_lut(bitmap_layer(color, 1, 2, 2, 4), LayerLut{"/looks/changed.cube", &invert, 1}),
      Layer::with_lut(bitmap_layer(color, 3, 2, 2, 4), LayerLut{"/looks/changed.cube", &identity, 1})};
  const RgbaImage mixed = render_on(own, 4, 4, both);
  EXPECT_TRUE(near(pixel_at(mixed, 0, 1), {55, 155, 205, 255}, 1));
  EXPECT_TRUE(near(pixel_at(mixed, 3, 1), {200, 100, 50, 255}, 1));
}

TEST_F(PassesTest, TheLutCacheEmptiesOnceWhenFullAndAFrameNeedsNewOnes) {
  const LutTable identity = cube_file("morvane-c.cube", cube_text(false));
  const RgbaImage color = solid_image(1, 1, {200, 100, 50, 255});
  Compositor own = fresh_compositor();
  std::vector<std::string> paths;
  for (int i = 0; i < 37; ++i) paths.push_back(fmt::format("/looks/{}.cube", i));
  const auto frame_with = [&](int first, int count) {
    std::vector<DrawStep> steps;
    for (int i = first; i < first + count; ++i)
      steps.emplace_back(Layer::with_lut(bitmap_layer(color, 1, 1, 2, 2), LayerLut{paths[i], &identity, 1}));
    return render_on(own, 2, 2, steps);
  };
  frame_with(0, 32);
  EXPECT_EQ(own.cached_lut_count(), 32U);
  frame_with(0, 32);
  EXPECT_EQ(own.cached_lut_count(), 32U) << "all cached: nothing changes";
  const RgbaImage last = frame_with(32, 5);
  EXPECT_EQ(own.cached_lut_count(), 5U);
  EXPECT_TRUE(near(pixel_at(last, 0, 0), {200, 100, 50, 255}, 1));
}

}  // namespace
}  // namespace morvane::compositor::testing
