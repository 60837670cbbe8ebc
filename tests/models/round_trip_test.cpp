// Every record written and read back is unchanged, and writes the same text
// again: one table of representative values per record.

#include <functional>

#include <gtest/gtest.h>

#include "models/generator.hpp"
#include "models/look.hpp"
#include "models/text_style.hpp"
#include "models/transform.hpp"
#include "models/transition.hpp"
#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::parse_json;
using testing::to_json;

template <class T>
std::function<void()> round_trip(T value) {
  return [value = std::move(value)] {
    const std::string text = to_json(value);
    auto back = T::from_json(parse_json(text));
    ASSERT_TRUE(back) << error_text(back) << "\n" << text;
    EXPECT_EQ(*back, value) << text;
    EXPECT_EQ(to_json(*back), text);
  };
}

Param<float> keyed_f32() {
  return Param<float>::keyframed({{-5, 0.25f, Easing::ease_in()},
                                  {0, 1e-7f, Easing::ease_out()},
                                  {7, 1e13f, Easing::ease_in_out()},
                                  {9, -3.0f, Easing::bezier(0.1f, -2.0f, 0.9f, 3.5f)},
                                  {12, 1.0f / 3.0f, Easing::linear()}});
}

TEST(RoundTrip, EveryRecordOfTheParameterAndLookFamilies) {
  TextStyle styled;
  styled.font = "Noto \"Sans\"\t\\";
  styled.size = 12.5f;
  styled.bold = styled.italic = styled.underline = true;
  styled.text_case = TextCase::Title;
  styled.fill = {1, 2, 3, 4};
  styled.letter_spacing = -0.5f;
  styled.line_spacing = 2.0f;
  styled.align_h = TextAlignH::Right;
  styled.align_v = TextAlignV::Top;
  styled.wrap = false;
  styled.stroke = TextStroke{{5, 6, 7, 8}, 2.0f};
  styled.background = TextBackground{{9, 10, 11, 12}, 4.0f};
  styled.shadow = TextShadow{{13, 14, 15, 16}, 0.5f, 3.0f};
  styled.effect_preset = "neon";

  AnimatedTransform moving;
  moving.position = Param<Vec2>::keyframed({{0, {0, 0}, {}}, {10, {0.5f, -0.25f}, Easing::ease_in()}});
  moving.anchor_point = Param<Vec2>::constant({0.0f, 1.0f});
  moving.scale = keyed_f32();
  moving.rotation = Param<float>::constant(-90.0f);
  moving.opacity = Param<float>::keyframed({{3, 0.0f, {}}});

  EffectInstance grain{"grain", {}};
  grain.params.emplace("amount", keyed_f32());
  grain.params.emplace("seed", Param<float>::constant(7.0f));
  grain.params.emplace("unknown_to_the_catalogue", Param<float>::keyframed({}));

  Generator::Shape shape;
  shape.shape = Shape::Star{5, keyed_f32()};
  shape.rgba = Param<Rgba>::keyframed({{0, {0, 0, 0, 255}, {}}, {4, {255, 128, 0, 10}, Easing::ease_out()}});
  shape.width = Param<float>::constant(100.0f);
  shape.height = keyed_f32();
  shape.corner_radius = Param<float>::constant(12.0f);
  shape.stroke = ShapeStroke{Param<Rgba>::constant({1, 1, 1, 1}), keyed_f32()};

  ShapePath path{{{{0, 0}, {-1, -1}, {1, 1}}, {{8192, -8192}, {0.5f, 0.25f}, {1e-7f, 3}}}, true};

  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"constant float", round_trip(Param<float>::constant(0.1f))},
      {"keyframed float, every easing", round_trip(keyed_f32())},
      {"empty keyframe list", round_trip(Param<float>::keyframed({}))},
      {"pair", round_trip(Param<Vec2>::constant({-0.0f, 3.5f}))},
      {"colour keys", round_trip(shape.rgba)},
      {"default transform", round_trip(AnimatedTransform{})},
      {"animated transform", round_trip(moving)},
      {"mask", round_trip(Mask{MaskKind::Rectangle, 0.3f, true})},
      {"plain mask", round_trip(Mask{MaskKind::Band, 0, false})},
      {"chroma key", round_trip(ChromaKey{{0, 255, 8}, 0.4f, 0.1f})},
      {"filter", round_trip(Filter{"sunset", 0.25f})},
      {"default filter", round_trip(Filter{"mono", 0.8f})},
      {"lut", round_trip(Lut{"/luts/film \u00e9.cube", 1.0f})},
      {"neutral adjustments", round_trip(ColorAdjustments{})},
      {"adjustments", round_trip(ColorAdjustments{-1, 1, 0.5f, -0.25f, 0.125f})},
      {"animation ref", round_trip(AnimationRef{"typewriter"})},
      {"bare effect", round_trip(EffectInstance{"mirror", {}})},
      {"effect with params", round_trip(grain)},
      {"default text style", round_trip(TextStyle{})},
      {"full text style", round_trip(styled)},
      {"stroke", round_trip(TextStroke{{0, 0, 0, 255}, 2.0f})},
      {"background", round_trip(TextBackground{{0, 0, 0, 128}, 8.0f})},
      {"shadow", round_trip(TextShadow{{0, 0, 0, 230}, 0.15f, 8.0f})},
      {"transition", round_trip(Transition{ClipId{3}, ClipId{4}, "wipe_up", -2})},
      {"shape kinds", [] {
         const Shape kinds[] = {Shape(Shape::Rectangle{}), Shape(Shape::Ellipse{}), Shape(Shape::Polygon{7}),
                                Shape(Shape::Line{}),      Shape(Shape::Arrow{}),   Shape(Shape::Heart{})};
         for (const Shape& s : kinds) round_trip(s)();
       }},
      {"path shape", round_trip(Shape(Shape::Path{path}))},
      {"path", round_trip(path)},
      {"path point", round_trip(path.points[1])},
      {"shape stroke", round_trip(*shape.stroke)},
      {"text generator", round_trip(Generator(Generator::Text{"h\u00e9llo\nworld", styled}))},
      {"solid", round_trip(Generator(Generator::SolidColor{{10, 20, 30, 40}}))},
      {"shape generator", round_trip(Generator(shape))},
      {"default shape generator", round_trip(Generator(Generator::Shape{}))},
      {"sticker", round_trip(Generator(Generator::Sticker{"star_spin"}))},
      {"lottie", round_trip(Generator(Generator::Lottie{"a.json", 4294967295u, 1}))},
      {"effect lane", round_trip(Generator(Generator::Effect{}))},
      {"filter lane", round_trip(Generator(Generator::Filter{}))},
      {"adjustment lane", round_trip(Generator(Generator::Adjustment{}))},
      {"media source",
       round_trip(ClipSource(ClipSource::Media{MediaId{9}, TimeRange{{5, {30000, 1001}}, {100, {30000, 1001}}}}))},
      {"generated source", round_trip(ClipSource(ClipSource::Generated{Generator::Sticker{"heart"}}))},
  };
  for (const auto& [name, check] : cases) {
    SCOPED_TRACE(name);
    check();
  }
}

}  // namespace
}  // namespace morvane::models
