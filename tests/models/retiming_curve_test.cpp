#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "models/retiming.hpp"
#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using Key = Keyframe<float>;

std::vector<Key> keys_of(const SpeedCurve& curve) {
  return {curve.keyframes().begin(), curve.keyframes().end()};
}

TEST(SpeedCurvePreset, IdsAreExact) {
  ASSERT_TRUE(speed_curve_preset("plunge"));
  EXPECT_EQ(keys_of(*speed_curve_preset("plunge")),
            (std::vector<Key>{{0, 1.5f, Easing::ease_in_out()}, {500, 0.3f, Easing::ease_in_out()}, {1000, 1.5f, {}}}));
  for (const char* id : {"lull", "sway", "ramp_up", "ramp_down", "stutter", "rush_in", "rush_out"}) {
    auto curve = speed_curve_preset(id);
    ASSERT_TRUE(curve) << id;
    EXPECT_TRUE(validate_speed_curve_for_edit(*curve)) << id;
  }
  EXPECT_FALSE(speed_curve_preset("Plunge"));
  EXPECT_FALSE(speed_curve_preset("normal"));
}

TEST(SpeedCurveIntegral, ConstantKeyframedAndEmpty) {
  EXPECT_DOUBLE_EQ(speed_curve_integral(SpeedCurve::constant(2.0f), 0.5), 1.0);
  EXPECT_DOUBLE_EQ(speed_curve_integral(SpeedCurve::constant(2.0f), 7.0), 2.0) << "x clamps to 1";
  const SpeedCurve ramp_up = *speed_curve_preset("ramp_up");
  // 0.4 + 2.1 u^2 integrates to 0.4 x + 0.7 x^3.
  EXPECT_NEAR(speed_curve_integral(ramp_up, 0.5), 0.2875, 1e-6);
  EXPECT_NEAR(speed_curve_integral(ramp_up, 1.0), 1.1, 1e-6);
  // Values hold before the first and after the last keyframe.
  const SpeedCurve inner = SpeedCurve::keyframed({{250, 2.0f, {}}, {750, 2.0f, {}}});
  EXPECT_NEAR(speed_curve_integral(inner, 1.0), 2.0, 1e-9);

  const SpeedCurve empty = SpeedCurve::keyframed({});
  EXPECT_FALSE(speed_curve_in_effect(empty));
  EXPECT_DOUBLE_EQ(speed_curve_integral(empty, 0.25), 0.25) << "an empty curve plays as 1.0";
  EXPECT_FALSE(speed_curve_in_effect(SpeedCurve::constant(1.0f)));
  EXPECT_TRUE(speed_curve_in_effect(SpeedCurve::constant(2.0f)));
  EXPECT_TRUE(speed_curve_in_effect(SpeedCurve::keyframed({{0, 1.0f, {}}})));
}

TEST(ValidateSpeedCurve, BoundsAreInclusive) {
  struct Case {
    float value;
    bool ok;
  };
  const Case cases[] = {{0.05f, true}, {100.0f, true}, {0.049f, false}, {100.5f, false},
                        {std::numeric_limits<float>::quiet_NaN(), false},
                        {std::numeric_limits<float>::infinity(), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(validate_speed_curve(SpeedCurve::constant(c.value)).has_value(), c.ok) << c.value;
    EXPECT_EQ(validate_speed_curve(SpeedCurve::keyframed({{0, 1.0f, {}}, {10, c.value, {}}})).has_value(), c.ok)
        << c.value;
  }
  EXPECT_EQ(error_text(validate_speed_curve(SpeedCurve::constant(200.0f))),
            "invalid parameter: speed ramp value 200 must be within 0.05..=100");
  EXPECT_EQ(error_text(validate_speed_curve_for_edit(SpeedCurve::keyframed({{0, 1.0f, {}}, {1001, 1.0f, {}}}))),
            "invalid parameter: speed ramp keyframe tick 1001 is outside 0..=1000");
}

TEST(SplitSpeedCurve, OnAndBetweenKeyframes) {
  const SpeedCurve plunge = *speed_curve_preset("plunge");
  auto half = split_speed_curve(plunge, 0.5);
  ASSERT_TRUE(half) << error_text(half);
  EXPECT_EQ(keys_of(half->first), (std::vector<Key>{{0, 1.5f, Easing::ease_in_out()}, {1000, 0.3f, {}}}));
  EXPECT_EQ(keys_of(half->second), (std::vector<Key>{{0, 0.3f, Easing::ease_in_out()}, {1000, 1.5f, {}}}));

  auto quarter = split_speed_curve(plunge, 0.25);
  ASSERT_TRUE(quarter) << error_text(quarter);
  const auto left = keys_of(quarter->first);
  const auto right = keys_of(quarter->second);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].tick, 0);
  EXPECT_FLOAT_EQ(left[0].value, 1.5f);
  EXPECT_EQ(left[0].easing.kind, Easing::Kind::Bezier);
  EXPECT_EQ(left[1].tick, 1000);
  EXPECT_FLOAT_EQ(left[1].value, 0.9f);
  ASSERT_EQ(right.size(), 3u);
  EXPECT_FLOAT_EQ(right[0].value, 0.9f);
  EXPECT_EQ(right[0].easing.kind, Easing::Kind::Bezier);
  EXPECT_EQ(right[1], (Key{333, 0.3f, Easing::ease_in_out()}));
  EXPECT_EQ(right[2], (Key{1000, 1.5f, {}}));
  // Each half keeps the shape of its part of the ramp.
  for (double u : {0.1, 0.3, 0.6, 0.9}) {
    EXPECT_NEAR(quarter->first.value_at(u * 1000.0), plunge.value_at(u * 250.0), 1e-3) << u;
    EXPECT_NEAR(quarter->second.value_at(u * 1000.0), plunge.value_at(250.0 + u * 750.0), 1e-3) << u;
  }
}

TEST(SplitSpeedCurve, Refusals) {
  const SpeedCurve plunge = *speed_curve_preset("plunge");
  for (double x : {0.0, 1.0, -0.5, std::nan("")})
    EXPECT_EQ(error_text(split_speed_curve(plunge, x)),
              "invalid parameter: speed-ramp split must lie strictly inside the clip")
        << x;
  EXPECT_EQ(error_text(split_speed_curve(plunge, 0.5002)),
            "invalid parameter: speed-ramp keyframe is too close to the split boundary");

  auto constant = split_speed_curve(SpeedCurve::constant(2.0f), 0.3);
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant->first, SpeedCurve::constant(2.0f));
  EXPECT_EQ(constant->second, SpeedCurve::constant(2.0f));
  auto empty = split_speed_curve(SpeedCurve::keyframed({}), 0.3);
  ASSERT_TRUE(empty) << "an empty curve splits into two empty curves";
  EXPECT_TRUE(empty->first.keyframes().empty());
}

TEST(ConstantSpeed, NonPositiveFieldsPlayAsOneAndAreRefusedByEdits) {
  EXPECT_EQ(effective_speed({0, 0}), (Rational{1, 1}));
  EXPECT_EQ(effective_speed({2, 0}), (Rational{1, 1}));
  EXPECT_EQ(effective_speed({-1, 2}), (Rational{1, 1}));
  EXPECT_EQ(effective_speed({3, 2}), (Rational{3, 2}));
  EXPECT_TRUE(validate_speed({1, 4}));
  EXPECT_EQ(error_text(validate_speed({1, 0})),
            "invalid parameter: speed 1/0 must have a positive numerator and denominator");
}

}  // namespace
}  // namespace morvane::models
