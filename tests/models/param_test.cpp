#include "models/param.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::read_json;
using testing::to_json;

Param<float> ramp(Easing first, Easing last = Easing::linear()) {
  return Param<float>::keyframed({{0, 0.0f, first}, {100, 10.0f, last}});
}

TEST(ParamEvaluation, EasingsShapeTheSegmentFromItsFirstKeyframe) {
  struct Case {
    Easing easing;
    float at_50;
    const char* why;
  };
  const Case cases[] = {
      {Easing::linear(), 5.0f, "straight line"},
      {Easing::ease_in(), 2.5f, "u*u"},
      {Easing::ease_out(), 7.5f, "(2-u)*u"},
      {Easing::ease_in_out(), 5.0f, "symmetric S curve"},
      {Easing::bezier(0.42f, 0.0f, 0.58f, 1.0f), 5.0f, "symmetric bezier passes the middle"},
  };
  for (const auto& c : cases) {
    // The last keyframe's easing never plays a part.
    const auto p = ramp(c.easing, Easing::ease_in());
    EXPECT_FLOAT_EQ(p.value_at(50.0), c.at_50) << c.why;
    EXPECT_EQ(p.value_at(0.0), 0.0f) << c.why;
    EXPECT_EQ(p.value_at(100.0), 10.0f) << c.why;
    EXPECT_EQ(p.value_at(-7.0), 0.0f) << "before the first key: " << c.why;
    EXPECT_EQ(p.value_at(1e9), 10.0f) << "after the last key: " << c.why;
  }
}

TEST(ParamEvaluation, BezierSolveMatchesTheCurve) {
  // The control points that reproduce EaseIn and EaseOut exactly must give
  // their polynomials back through the Newton/bisection solve.
  const Easing as_ease_in = Easing::bezier(1.0f / 3, 0.0f, 2.0f / 3, 1.0f / 3);
  const Easing as_ease_out = Easing::bezier(1.0f / 3, 2.0f / 3, 2.0f / 3, 1.0f);
  for (float u = 0.05f; u < 1.0f; u += 0.05f) {
    EXPECT_NEAR(as_ease_in.apply(u), u * u, 1e-5f) << u;
    EXPECT_NEAR(as_ease_out.apply(u), (2 - u) * u, 1e-5f) << u;
  }
  // A curve whose X is not the identity: the "ease" curve of style sheets.
  EXPECT_NEAR(Easing::bezier(0.25f, 0.1f, 0.25f, 1.0f).apply(0.5f), 0.8024034f, 1e-5f);
  // Solving lands on X(s) = x.
  const float s = solve_bezier_x(0.3f, 0.9f, 0.1f);
  const float cx = 2.7f, bx = 3 * (0.1f - 0.9f) - cx, ax = 1 - cx - bx;
  EXPECT_NEAR(((ax * s + bx) * s + cx) * s, 0.3f, 1e-6f);
  EXPECT_EQ(solve_bezier_x(-1.0f, 0.5f, 0.5f), 0.0f);
  EXPECT_EQ(solve_bezier_x(2.0f, 0.5f, 0.5f), 1.0f);
  // Outside 0..1 the Bezier clamps, the polynomials do not.
  EXPECT_EQ(Easing::bezier(0.5f, 2.0f, 0.5f, 2.0f).apply(1.5f), 1.0f);
  EXPECT_EQ(Easing::ease_in().apply(2.0f), 4.0f);
}

TEST(ParamEvaluation, ColoursRoundHalfAwayAndClampOvershoot) {
  const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
  EXPECT_EQ(lerp_rgba(black, white, 0.5f), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(lerp_rgba(black, white, 1.7f), white);
  EXPECT_EQ(lerp_rgba(white, black, 1.7f), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(lerp_rgba(black, white, std::numeric_limits<float>::quiet_NaN()), (Rgba{0, 0, 0, 0}));

  // An overshooting Bezier between two colours clamps instead of wrapping.
  auto p = Param<Rgba>::keyframed({{0, Rgba{200, 0, 0, 255}, Easing::bezier(0.2f, 3.0f, 0.8f, 3.0f)},
                                   {10, Rgba{250, 0, 0, 255}, {}}});
  EXPECT_EQ(p.value_at(5.0)[0], 255);

  auto pair = Param<Vec2>::keyframed({{0, Vec2{0, 10}, {}}, {4, Vec2{1, 20}, {}}});
  EXPECT_EQ(pair.value_at(1.0), (Vec2{0.25f, 12.5f}));
}

TEST(ParamEvaluation, EmptyKeyframeListYieldsTheHoldersDefault) {
  const auto empty = Param<float>::keyframed({});
  EXPECT_EQ(empty.value_at(10.0, 1.0f), 1.0f);
  EXPECT_EQ(empty.value_at(std::nan("")), 0.0f);
  EXPECT_EQ(error_text(empty.validate()), "invalid parameter: keyframed param with no keyframes");

  auto edited = empty;
  EXPECT_FALSE(edited.remove_keyframe(0));
  edited.set_keyframe(5, 2.0f, Easing::ease_in());
  ASSERT_EQ(edited.keyframes().size(), 1u);
  EXPECT_EQ(edited.value_at(0.0, 1.0f), 2.0f);
}

TEST(ParamEvaluation, NanTimeAndExtremeTicksStayInBounds) {
  const auto p = Param<float>::keyframed({{std::numeric_limits<std::int64_t>::min(), 0.0f, {}},
                                          {std::numeric_limits<std::int64_t>::max(), 10.0f, {}}});
  EXPECT_EQ(p.value_at(std::nan("")), 0.0f);
  EXPECT_NEAR(p.value_at(0.0), 5.0f, 1e-3f);
}

TEST(ParamEdits, SetAndRemoveKeyframes) {
  auto p = Param<float>::constant(3.0f);
  p.set_keyframe(10, 1.0f, Easing::linear());
  ASSERT_EQ(p.keyframes().size(), 1u) << "the constant is dropped";
  p.set_keyframe(30, 3.0f, Easing::linear());
  p.set_keyframe(20, 2.0f, Easing::ease_out());
  p.set_keyframe(20, 5.0f, Easing::ease_in());
  ASSERT_EQ(p.keyframes().size(), 3u) << "replacing keeps the length";
  EXPECT_EQ(p.keyframes()[1], (Keyframe<float>{20, 5.0f, Easing::ease_in()}));

  EXPECT_FALSE(p.remove_keyframe(25));
  EXPECT_TRUE(p.remove_keyframe(10));
  EXPECT_TRUE(p.remove_keyframe(30));
  EXPECT_TRUE(p.remove_keyframe(20));
  ASSERT_TRUE(p.is_constant()) << "removing the only key leaves its value";
  EXPECT_EQ(*p.constant_value(), 5.0f);
  EXPECT_FALSE(p.remove_keyframe(20));
}

TEST(ParamEdits, ShiftIsAllOrNothing) {
  auto p = Param<float>::keyframed({{-5, 0.0f, {}}, {std::numeric_limits<std::int64_t>::max() - 1, 1.0f, {}}});
  const auto before = p;
  EXPECT_EQ(error_text(p.shift_keyframes(2)), "time arithmetic overflow");
  EXPECT_EQ(p, before);
  ASSERT_TRUE(p.shift_keyframes(1));
  EXPECT_EQ(p.keyframes()[0].tick, -4);

  auto constant = Param<float>::constant(1.0f);
  EXPECT_TRUE(constant.shift_keyframes(std::numeric_limits<std::int64_t>::max()));
}

TEST(ParamValidation, Messages) {
  struct Case {
    Param<float> param;
    const char* expected;
  };
  const Case cases[] = {
      {Param<float>::constant(std::nanf("")), "<no error>"},
      {Param<float>::keyframed({{0, 1, {}}, {0, 2, {}}}), "invalid parameter: keyframes must be strictly sorted by tick"},
      {Param<float>::keyframed({{0, 1, Easing::bezier(1.5f, 0, 0.5f, 1)}}),
       "invalid parameter: bezier easing x control points must be in 0..=1"},
      {Param<float>::keyframed({{0, 1, Easing::bezier(0.5f, INFINITY, 0.5f, 1)}}),
       "invalid parameter: bezier easing has non-finite control point"},
      {Param<float>::keyframed({{0, 1, Easing::bezier(0.5f, 2.0f, 0.5f, -1.0f)}, {1, 2, {}}}), "<no error>"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.param.validate()), c.expected);
}

TEST(EasingArithmetic, Integrals) {
  EXPECT_FLOAT_EQ(Easing::linear().integral(1.0f), 0.5f);
  EXPECT_FLOAT_EQ(Easing::ease_in().integral(1.0f), 1.0f / 3);
  EXPECT_FLOAT_EQ(Easing::ease_out().integral(1.0f), 2.0f / 3);
  EXPECT_FLOAT_EQ(Easing::ease_in_out().integral(1.0f), 0.5f);
  EXPECT_FLOAT_EQ(Easing::ease_in().integral(7.0f), 1.0f / 3) << "l is clamped";
  EXPECT_NEAR(Easing::bezier(1.0f / 3, 0, 2.0f / 3, 1.0f / 3).integral(1.0f), 1.0f / 3, 1e-5f);
  EXPECT_EQ(Easing::bezier(0.2f, 0.2f, 0.8f, 0.8f).integral(0.0f), 0.0f);
}

TEST(EasingArithmetic, Subsegments) {
  for (Easing e : {Easing::linear(), Easing::ease_in(), Easing::bezier(0.1f, 0.9f, 0.3f, 1.4f)}) {
    auto whole = e.subsegment(0.0f, 1.0f);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, e);
  }
  auto tail = Easing::ease_in().subsegment(0.5f, 1.0f);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->kind, Easing::Kind::Bezier);
  EXPECT_NEAR(tail->apply(0.5f), (0.75f * 0.75f - 0.25f) / 0.75f, 1e-4f);

  auto first = Easing::ease_in_out().subsegment(0.0f, 0.5f);
  auto second = Easing::ease_in_out().subsegment(0.5f, 1.0f);
  ASSERT_TRUE(first && second);
  const std::array<float, 4> first_points = {1.0f / 3, 0.0f, 2.0f / 3, 0.5f};
  const std::array<float, 4> second_points = {1.0f / 3, 0.5f, 2.0f / 3, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(first->points[i], first_points[i], 1e-5f);
    EXPECT_NEAR(second->points[i], second_points[i], 1e-5f);
  }
  EXPECT_NEAR(first->apply(0.5f), 0.3125f, 1e-4f);
  EXPECT_NEAR(second->apply(0.5f), 0.6875f, 1e-4f);

  EXPECT_EQ(error_text(Easing::ease_in().subsegment(0.5f, 0.5f)),
            "invalid parameter: easing subsegment must satisfy 0 <= from < to <= 1");
  EXPECT_EQ(error_text(Easing::ease_in().subsegment(std::nanf(""), 0.5f)),
            "invalid parameter: easing subsegment must satisfy 0 <= from < to <= 1");
}

TEST(ParamJson, ConstantAndKeyframedForms) {
  EXPECT_EQ(to_json(Param<float>::constant(1.5f)), "1.5");
  EXPECT_EQ(to_json(Param<Vec2>::constant({0.5f, 2.0f})), "[\n  0.5,\n  2.0\n]");
  EXPECT_EQ(to_json(Param<float>::keyframed({})), "{\n  \"kf\": []\n}");

  auto one = read_json(R"({"kf": [{"t": 0, "v": 1.0}], "other": 3})", Param<float>::from_json);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, Param<float>::keyframed({{0, 1.0f, Easing::linear()}}));
  EXPECT_EQ(to_json(*one), "{\n  \"kf\": [\n    {\n      \"t\": 0,\n      \"v\": 1.0\n    }\n  ]\n}");

  // Keyframes may be arrays; easings strings or single-key objects.
  auto arrays = read_json(R"({"kf": [[0, [1, 2]], [5, [3, 4], {"ease_in": null}],
                                     [9, [0, 0], {"bezier": [[0.1, 2, 0.9, -1]]}]]})",
                          Param<Vec2>::from_json);
  ASSERT_TRUE(arrays) << error_text(arrays);
  EXPECT_EQ(arrays->keyframes()[1].easing, Easing::ease_in());
  EXPECT_EQ(arrays->keyframes()[2].easing, Easing::bezier(0.1f, 2.0f, 0.9f, -1.0f));

  auto colour = read_json("[1, 2, 3, 255]", Param<Rgba>::from_json);
  ASSERT_TRUE(colour);
  EXPECT_EQ(*colour, Param<Rgba>::constant({1, 2, 3, 255}));
}

TEST(ParamJson, RefusalsAreTheUntaggedMismatch) {
  const char* mismatch = "data did not match any variant of untagged enum Param";
  const char* inputs[] = {
      R"({"kf": [{"t": 0, "v": 1.0, "e": "bounce"}]})",
      R"({"kf": [{"t": 0.5, "v": 1.0}]})",
      R"({"kf": [{"v": 1.0}]})",
      R"({"kf": [[0]]})",
      R"({"kf": [[0, 1, "linear", 4]]})",
      R"({"kf": [{"t": 0, "v": 1, "e": "bezier"}]})",
      R"({"frames": []})",
      "null",
      "\"1\"",
      "[1, 2]",
  };
  for (const char* input : inputs) EXPECT_EQ(error_text(read_json(input, Param<float>::from_json)), mismatch) << input;
  EXPECT_EQ(error_text(read_json("[1, 256, 0, 0]", Param<Rgba>::from_json)), mismatch);
}

TEST(ParamJson, NonFiniteConstantCannotBeSaved) {
  json::Writer w;
  Param<float>::constant(INFINITY).write_json(w);
  EXPECT_FALSE(std::move(w).finish().has_value());
}

TEST(ParamTargets, NamesAndScalarRequirement) {
  EXPECT_EQ(ParamTarget(ParamTarget::AnchorPoint{}).name(), "AnchorPoint");
  EXPECT_EQ(ParamTarget(ParamTarget::Effect{1, "amount"}).name(), "Effect");
  EXPECT_EQ(to_string(ShapeParam::StrokeWidth), "StrokeWidth");
  EXPECT_EQ(ParamValue(ParamValue::Scalar{2.0f}).require_scalar().value(), 2.0f);
  EXPECT_EQ(error_text(ParamValue(ParamValue::Vec2{{1, 2}}).require_scalar()),
            "invalid parameter: effect parameters take a scalar value");
}

}  // namespace
}  // namespace morvane::models
