#include "models/transform.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::read_json;
using testing::to_json;

TEST(TransformChecks, ValidateTransform) {
  auto with = [](auto change) {
    ClipTransform t;
    change(t);
    return error_text(validate_transform(t));
  };
  EXPECT_EQ(with([](ClipTransform& t) { t.rotation = 720; }), "<no error>");
  EXPECT_EQ(with([](ClipTransform& t) { t.rotation = -90; t.opacity = 0; }), "<no error>");
  EXPECT_EQ(with([](ClipTransform& t) { t.scale = 0.0001f; }), "<no error>");
  EXPECT_EQ(with([](ClipTransform& t) { t.scale = 0; }), "invalid transform: scale must be positive");
  EXPECT_EQ(with([](ClipTransform& t) { t.opacity = 1.01f; }), "invalid transform: opacity must be in 0..=1");
  EXPECT_EQ(with([](ClipTransform& t) { t.anchor_point[1] = NAN; t.scale = -1; }),
            "invalid transform: non-finite component");
  EXPECT_EQ(with([](ClipTransform& t) { t.position[0] = static_cast<float>(1e39); }),
            "invalid transform: non-finite component")
      << "a double narrowed beyond the float range is refused";
}

TEST(TransformEdits, ParamConstantAndKeyframeChecks) {
  using T = ParamTarget;
  using V = ParamValue;
  struct Case {
    ParamTarget target;
    ParamValue value;
    const char* expected;
  };
  const Case cases[] = {
      {T::Scale{}, V::Scalar{0}, "invalid transform: scale must be positive"},
      {T::Scale{}, V::Vec2{{1, 1}}, "invalid parameter: expected a scalar value"},
      {T::Scale{}, V::Scalar{INFINITY}, "invalid transform: non-finite component"},
      {T::Position{}, V::Scalar{1}, "invalid parameter: expected a vec2 value"},
      {T::Position{}, V::Vec2{{NAN, 0}}, "invalid transform: non-finite component"},
      {T::AnchorPoint{}, V::Vec2{{0, INFINITY}}, "invalid transform: non-finite anchor"},
      {T::Opacity{}, V::Scalar{1.5f}, "invalid transform: opacity must be in 0..=1"},
      {T::Rotation{}, V::Rgba{{0, 0, 0, 0}}, "invalid parameter: expected a scalar value"},
      {T::Volume{}, V::Scalar{1}, "invalid parameter: parameter is not a clip transform property"},
      {T::Speed{}, V::Scalar{1}, "invalid parameter: parameter is not a clip transform property"},
      {T::Rotation{}, V::Scalar{-3600}, "<no error>"},
  };
  for (const auto& c : cases) {
    AnimatedTransform t;
    EXPECT_EQ(error_text(t.set_param_constant(c.target, c.value)), c.expected) << c.target.name();
    AnimatedTransform k;
    EXPECT_EQ(error_text(k.set_param_keyframe(c.target, 5, c.value, Easing::ease_in())), c.expected)
        << c.target.name();
    if (std::string(c.expected) != "<no error>") {
      EXPECT_EQ(k, AnimatedTransform{}) << "unchanged";
    }
  }
  // A bad easing is reported first, whatever the target.
  AnimatedTransform t;
  EXPECT_EQ(error_text(t.set_param_keyframe(T::Volume{}, 0, V::Scalar{1}, Easing::bezier(2, 0, 0.5f, 1))),
            "invalid parameter: bezier easing x control points must be in 0..=1");
}

TEST(TransformEdits, SetValuesAnimatesOnlyAnimatedParams) {
  AnimatedTransform t;
  ASSERT_TRUE(t.set_param_keyframe(ParamTarget::Scale{}, 0, ParamValue::Scalar{1}, Easing::linear()));
  ASSERT_TRUE(t.set_param_keyframe(ParamTarget::Scale{}, 30, ParamValue::Scalar{2}, Easing::ease_out()));
  ClipTransform values{{0.1f, 0.2f}, {0, 0}, 3.0f, 45.0f, 0.5f};
  t.set_values_at(values, 15);
  ASSERT_EQ(t.scale.keyframes().size(), 3u);
  EXPECT_EQ(t.scale.keyframes()[1], (Keyframe<float>{15, 3.0f, Easing::linear()}));
  EXPECT_EQ(t.position, Param<Vec2>::constant({0.1f, 0.2f}));
  EXPECT_EQ(t.evaluate(15), values);
  EXPECT_EQ(t.evaluate(-100).scale, 1.0f) << "before the first key";

  t.set_all_constant(ClipTransform{});
  EXPECT_EQ(t, AnimatedTransform{});
}

TEST(TransformEdits, RemoveKeyframe) {
  AnimatedTransform t;
  EXPECT_EQ(error_text(t.remove_param_keyframe(ParamTarget::Opacity{}, 10)),
            "invalid parameter: no Opacity keyframe at tick 10");
  ASSERT_TRUE(t.set_param_keyframe(ParamTarget::Scale{}, 48, ParamValue::Scalar{2}, Easing::linear()));
  EXPECT_EQ(error_text(t.remove_param_keyframe(ParamTarget::Scale{}, 47)),
            "invalid parameter: no Scale keyframe at tick 47");
  EXPECT_TRUE(t.remove_param_keyframe(ParamTarget::Scale{}, 48));
  EXPECT_EQ(t.scale, Param<float>::constant(2.0f));
  EXPECT_EQ(error_text(t.remove_param_keyframe(ParamTarget::Effect{0, "amount"}, 48)),
            "invalid parameter: parameter is not a clip transform property");
}

TEST(TransformEdits, ShiftIsAllOrNothingAcrossParams) {
  AnimatedTransform t;
  t.position = Param<Vec2>::keyframed({{0, {0, 0}, {}}});
  t.opacity = Param<float>::keyframed({{INT64_MAX - 1, 1.0f, {}}});
  const auto before = t;
  EXPECT_EQ(error_text(t.shift_keyframes(2)), "time arithmetic overflow");
  EXPECT_EQ(t, before) << "position must not stay shifted when opacity overflows";
  ASSERT_TRUE(t.shift_keyframes(-1));
  EXPECT_EQ(t.position.keyframes()[0].tick, -1);
}

TEST(TransformEvaluation, EmptyKeyframeListsGiveTheDefaults) {
  AnimatedTransform t;
  t.anchor_point = Param<Vec2>::keyframed({});
  t.scale = Param<float>::keyframed({});
  t.opacity = Param<float>::keyframed({});
  EXPECT_EQ(t.evaluate(7), ClipTransform{});
}

TEST(TransformJson, DefaultAnchorIsLeftOut) {
  auto empty = read_json("{}", AnimatedTransform::from_json);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, AnimatedTransform{});
  EXPECT_EQ(to_json(*empty),
            "{\n  \"position\": [\n    0.0,\n    0.0\n  ],\n  \"scale\": 1.0,\n  \"rotation\": 0.0,\n"
            "  \"opacity\": 1.0\n}");

  AnimatedTransform keyed_anchor;
  keyed_anchor.anchor_point = Param<Vec2>::keyframed({{0, {0.5f, 0.5f}, {}}});
  EXPECT_NE(to_json(keyed_anchor).find("anchor_point"), std::string::npos);

  auto array = read_json(R"([[1, 2], {"kf": [{"t": 0, "v": [0, 0]}]}, 2])", AnimatedTransform::from_json);
  ASSERT_TRUE(array);
  EXPECT_EQ(array->scale, Param<float>::constant(2.0f));
  EXPECT_EQ(array->opacity, Param<float>::constant(1.0f));
  EXPECT_EQ(error_text(read_json("[[0, 0], [0.5, 0.5], 1, 0, 1, 1]", AnimatedTransform::from_json)),
            "invalid length 6, expected fewer elements in array");
  // Elements are converted before the length is judged.
  EXPECT_EQ(error_text(read_json("[1, 1, 1, 1, 1, 1]", AnimatedTransform::from_json)),
            "data did not match any variant of untagged enum Param");
  EXPECT_EQ(error_text(read_json("true", AnimatedTransform::from_json)),
            "invalid type: boolean `true`, expected struct AnimatedTransform");
}

}  // namespace
}  // namespace morvane::models
