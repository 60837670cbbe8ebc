#include "models/shape_params.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;

constexpr const char* ok = "<no error>";
constexpr const char* size_message = "invalid parameter: shape size must be positive and at most 8192 reference px";

Generator shape_of(Shape kind, auto change) {
  Generator::Shape s;
  s.shape = std::move(kind);
  change(s);
  return Generator(std::move(s));
}
Generator shape_of(Shape kind) {
  return shape_of(std::move(kind), [](Generator::Shape&) {});
}
Generator with_width(float width) {
  return shape_of(Shape::Rectangle{}, [&](Generator::Shape& s) { s.width = Param<float>::constant(width); });
}
Generator with_stroke_width(float width) {
  return shape_of(Shape::Rectangle{}, [&](Generator::Shape& s) {
    s.stroke = ShapeStroke{Param<Rgba>::constant({0, 0, 0, 255}), Param<float>::constant(width)};
  });
}
Generator path_of(std::vector<ShapePathPoint> points) { return shape_of(Shape::Path{ShapePath{std::move(points), true}}); }

TEST(ShapeValidation, Limits) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    Generator generator;
    const char* expected;
  };
  const Case cases[] = {
      {shape_of(Shape::Polygon{3}), ok},
      {shape_of(Shape::Polygon{20}), ok},
      {shape_of(Shape::Polygon{2}), "invalid parameter: polygon sides must be in 3..=20"},
      {shape_of(Shape::Polygon{21}), "invalid parameter: polygon sides must be in 3..=20"},
      {shape_of(Shape::Star{21, Param<float>::constant(0.5f)}), "invalid parameter: star points must be in 3..=20"},
      {shape_of(Shape::Star{5, Param<float>::constant(0.0f)}), ok},
      {shape_of(Shape::Star{5, Param<float>::constant(1.0f)}), ok},
      {shape_of(Shape::Star{5, Param<float>::constant(1.01f)}), "invalid parameter: star inner_ratio must be in 0..=1"},
      {shape_of(Shape::Star{5, Param<float>::keyframed({})}), "invalid parameter: keyframed param with no keyframes"},
      {with_width(8192), ok},
      {with_width(8192.001f), size_message},
      {with_width(0), size_message},
      {with_width(-0.0f), size_message},
      {with_width(-1), size_message},
      {with_width(nan), size_message},
      {with_width(inf), size_message},
      {shape_of(Shape::Ellipse{},
                [](Generator::Shape& s) { s.width = Param<float>::keyframed({{0, 10, {}}, {5, 0, {}}}); }),
       size_message},
      {shape_of(Shape::Ellipse{}, [](Generator::Shape& s) { s.corner_radius = Param<float>::constant(-0.0f); }), ok},
      {shape_of(Shape::Ellipse{}, [](Generator::Shape& s) { s.corner_radius = Param<float>::constant(8192); }), ok},
      {shape_of(Shape::Ellipse{}, [](Generator::Shape& s) { s.corner_radius = Param<float>::constant(8193); }),
       "invalid parameter: corner radius must be in 0..=8192 reference px"},
      {with_stroke_width(0), ok},
      {with_stroke_width(512), ok},
      {with_stroke_width(512.5f), "invalid parameter: stroke width must be in 0..=512 reference px"},
      {shape_of(Shape::Line{}, [](Generator::Shape& s) { s.rgba = Param<Rgba>::keyframed({{1, {}, {}}, {1, {}, {}}}); }),
       "invalid parameter: keyframes must be strictly sorted by tick"},
      {path_of({{}}), "invalid parameter: shape path needs at least 2 points"},
      {path_of({{}, {{0, 0}, {-8192, 0}, {0, 8192}}}), ok},
      {path_of({{}, {{0, 0}, {0, 0}, {8193, 0}}}), "invalid parameter: shape path coordinate out of range (|v| <= 8192)"},
      {path_of({{}, {{0, nan}, {0, 0}, {0, 0}}}), "invalid parameter: shape path coordinate out of range (|v| <= 8192)"},
      {Generator::Sticker{""}, ok},
      {Generator::Sticker{"heart_beat"}, ok},
      {Generator::Sticker{"dragon"}, "invalid parameter: unknown sticker 'dragon'"},
      {Generator::Lottie{"  \t ", 0, 0}, "invalid parameter: empty lottie path"},
      {Generator::Lottie{"a.json", 0, 10}, "invalid parameter: lottie intrinsic size must be non-zero"},
      {Generator::Lottie{"a.json", 10, 10}, ok},
      {Generator::Text{"hi", {}}, ok},
      {Generator::Adjustment{}, ok},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.generator.validate_shape()), c.expected) << c.generator.debug_string();
}

TEST(ShapeParamEdits, ChecksInOrderAndNothingChangesOnFailure) {
  using P = ShapeParam;
  using V = ParamValue;
  const Generator polygon = shape_of(Shape::Polygon{5});
  const Generator star = shape_of(Shape::Star{5, Param<float>::constant(0.5f)});
  const Generator stroked = with_stroke_width(2);
  struct Case {
    Generator generator;
    ShapeParam param;
    ParamValue value;
    const char* expected;
  };
  const Case cases[] = {
      {Generator::Text{}, P::Width, V::Scalar{1}, "invalid parameter: shape parameters apply only to shape generator clips"},
      {polygon, P::InnerRatio, V::Vec2{}, "invalid parameter: inner_ratio applies only to star shapes"},
      {star, P::InnerRatio, V::Vec2{}, "invalid parameter: expected a scalar value"},
      {star, P::InnerRatio, V::Scalar{2}, "invalid parameter: star inner_ratio must be in 0..=1"},
      {star, P::InnerRatio, V::Scalar{0.25f}, ok},
      {polygon, P::StrokeWidth, V::Rgba{}, "invalid parameter: shape has no stroke \u2014 set one via SetGenerator first"},
      {polygon, P::StrokeColor, V::Rgba{}, "invalid parameter: shape has no stroke \u2014 set one via SetGenerator first"},
      {stroked, P::StrokeWidth, V::Scalar{600}, "invalid parameter: stroke width must be in 0..=512 reference px"},
      {stroked, P::StrokeColor, V::Scalar{1}, "invalid parameter: expected a color value"},
      {stroked, P::StrokeColor, V::Rgba{{1, 2, 3, 4}}, ok},
      {polygon, P::Fill, V::Scalar{1}, "invalid parameter: expected a color value"},
      {polygon, P::Width, V::Rgba{}, "invalid parameter: expected a scalar value"},
      {polygon, P::Height, V::Scalar{0}, size_message},
      {polygon, P::CornerRadius, V::Scalar{-1}, "invalid parameter: corner radius must be in 0..=8192 reference px"},
      {polygon, P::Height, V::Scalar{100}, ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.param));
    Generator constant = c.generator;
    EXPECT_EQ(error_text(constant.set_shape_param_constant(c.param, c.value)), c.expected);
    Generator keyed = c.generator;
    EXPECT_EQ(error_text(keyed.set_shape_param_keyframe(c.param, 7, c.value, Easing::ease_in())), c.expected);
    if (std::string(c.expected) != ok) {
      EXPECT_EQ(constant, c.generator);
      EXPECT_EQ(keyed, c.generator);
    }
  }
  // The easing is checked before anything else, even on a text generator.
  Generator text = Generator::Text{};
  EXPECT_EQ(error_text(text.set_shape_param_keyframe(P::Width, 0, V::Scalar{1}, Easing::bezier(0, NAN, 1, 1))),
            "invalid parameter: bezier easing has non-finite control point");
}

TEST(ShapeParamEdits, KeyframesAndRemoval) {
  Generator g = shape_of(Shape::Rectangle{});
  EXPECT_EQ(error_text(g.remove_shape_param_keyframe(ShapeParam::Width, 120)),
            "invalid parameter: no Width keyframe at tick 120");
  ASSERT_TRUE(g.set_shape_param_keyframe(ShapeParam::CornerRadius, 0, ParamValue::Scalar{10}, Easing::linear()));
  ASSERT_TRUE(g.set_shape_param_keyframe(ShapeParam::CornerRadius, 10, ParamValue::Scalar{20}, Easing::linear()));
  EXPECT_EQ(g.get_if<Generator::Shape>()->corner_radius.keyframes().size(), 2u);
  ASSERT_TRUE(g.set_shape_param_constant(ShapeParam::CornerRadius, ParamValue::Scalar{0}));
  EXPECT_EQ(g.get_if<Generator::Shape>()->corner_radius, Param<float>::constant(0)) << "keyframes dropped";
  EXPECT_EQ(testing::to_json(g).find("corner_radius"), std::string::npos);

  ASSERT_TRUE(g.set_shape_param_keyframe(ShapeParam::Fill, -3, ParamValue::Rgba{{9, 9, 9, 9}}, Easing::linear()));
  EXPECT_EQ(error_text(g.remove_shape_param_keyframe(ShapeParam::Fill, 3)),
            "invalid parameter: no Fill keyframe at tick 3");
  EXPECT_TRUE(g.remove_shape_param_keyframe(ShapeParam::Fill, -3));
  EXPECT_EQ(g.get_if<Generator::Shape>()->rgba, Param<Rgba>::constant({9, 9, 9, 9}));

  Generator polygon = shape_of(Shape::Polygon{4});
  EXPECT_EQ(error_text(polygon.remove_shape_param_keyframe(ShapeParam::InnerRatio, 0)),
            "invalid parameter: inner_ratio applies only to star shapes");
  EXPECT_EQ(error_text(polygon.remove_shape_param_keyframe(ShapeParam::StrokeWidth, 0)),
            "invalid parameter: shape has no stroke \u2014 set one via SetGenerator first");
}

TEST(ShapeParamEdits, ShiftIsAllOrNothing) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  Generator g = shape_of(Shape::Star{5, Param<float>::keyframed({{4, 0.5f, {}}})}, [&](Generator::Shape& s) {
    s.rgba = Param<Rgba>::keyframed({{0, {}, {}}});
    s.width = Param<float>::keyframed({{0, 10, {}}});
    s.height = Param<float>::keyframed({{max - 1, 10, {}}});
  });
  const Generator before = g;
  EXPECT_EQ(error_text(g.shift_keyframes(5)), "time arithmetic overflow");
  EXPECT_EQ(g, before) << "rgba and width must not stay shifted";
  ASSERT_TRUE(g.shift_keyframes(-5));
  const auto& shape = *g.get_if<Generator::Shape>();
  EXPECT_EQ(shape.rgba.keyframes()[0].tick, -5);
  EXPECT_EQ(shape.shape.get_if<Shape::Star>()->inner_ratio.keyframes()[0].tick, -1);

  Generator text = Generator::Text{};
  EXPECT_TRUE(text.shift_keyframes(max));
  ClipSource media = ClipSource::Media{};
  EXPECT_EQ(error_text(media.generator_for_shape_params()),
            "invalid parameter: shape parameters apply only to generated clips");
}

}  // namespace
}  // namespace morvane::models
