#include "models/look.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/models/json_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::read_json;
using testing::to_json;

TEST(LookJson, DefaultsAreLeftOutAndReadBack) {
  EXPECT_EQ(to_json(Mask{MaskKind::Circle, 0.0f, false}), "{\n  \"kind\": \"circle\"\n}");
  EXPECT_EQ(to_json(Mask{MaskKind::Star, 0.25f, true}),
            "{\n  \"kind\": \"star\",\n  \"feather\": 0.25,\n  \"invert\": true\n}");
  EXPECT_EQ(to_json(Filter{"noir", 0.8f}), "{\n  \"id\": \"noir\"\n}");
  EXPECT_EQ(to_json(Filter{"noir", 0.5f}), "{\n  \"id\": \"noir\",\n  \"intensity\": 0.5\n}");
  EXPECT_EQ(to_json(ColorAdjustments{}), "{}");
  EXPECT_EQ(to_json(ColorAdjustments{0, 0.25f, 0, 0, 0}), "{\n  \"contrast\": 0.25\n}");
  EXPECT_EQ(to_json(ChromaKey{{0, 255, 0}, 0, 0}), "{\n  \"rgb\": [\n    0,\n    255,\n    0\n  ]\n}");

  auto filter = read_json(R"({"id": "noir"})", Filter::from_json);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->intensity, 0.8f);
  EXPECT_EQ(error_text(read_json(R"({"intensity": 0.5})", Filter::from_json)), "missing field `id`");
  auto lut = read_json(R"(["a.cube"])", Lut::from_json);
  ASSERT_TRUE(lut) << "array form with the default intensity";
  EXPECT_EQ(*lut, (Lut{"a.cube", 0.8f}));
}

TEST(LookJson, MaskKindNames) {
  EXPECT_EQ(read_json(R"({"kind": {"heart": null}})", Mask::from_json)->kind, MaskKind::Heart);
  EXPECT_EQ(error_text(read_json(R"({"kind": "Circle"})", Mask::from_json)),
            "unknown variant `Circle`, expected one of `linear`, `band`, `circle`, `rectangle`, `heart`, `star`");
  EXPECT_EQ(error_text(read_json(R"({"kind": 3})", Mask::from_json)),
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(error_text(read_json("7", Mask::from_json)), "invalid type: integer `7`, expected struct Mask");
}

TEST(LookChecks, FirstFailureWithItsMessage) {
  const float nan = std::nanf("");
  struct Case {
    Status<ModelError> result;
    const char* expected;
  };
  const Case cases[] = {
      {Mask{MaskKind::Linear, 1.0f, false}.validate(), "<no error>"},
      {Mask{MaskKind::Linear, -0.1f, false}.validate(), "invalid parameter: mask feather = -0.1 out of range [0, 1]"},
      {ChromaKey{{0, 0, 0}, 1.2f, 2.0f}.validate(), "invalid parameter: chroma strength = 1.2 out of range [0, 1]"},
      {ChromaKey{{0, 0, 0}, 1.0f, INFINITY}.validate(), "invalid parameter: chroma shadow = inf out of range [0, 1]"},
      {Filter{"noir", 1.0f}.validate(), "<no error>"},
      {Filter{"Noir", 1.0f}.validate(), "invalid parameter: unknown filter 'Noir'"},
      {Filter{"noir", 2.0f}.validate(), "invalid parameter: filter intensity = 2 out of range [0, 1]"},
      {Lut{"   ", 0.5f}.validate(), "invalid parameter: empty LUT path"},
      {Lut{"\u3000\u2029\t", 0.5f}.validate(), "invalid parameter: empty LUT path"},
      {Lut{" a.cube ", -1.0f}.validate(), "invalid parameter: LUT intensity = -1 out of range [0, 1]"},
      {ColorAdjustments{nan, 5, 0, 0, 0}.validate(), "invalid parameter: brightness = NaN out of range [-1, 1]"},
      {ColorAdjustments{-1, 1, 0, 0, 1.5f}.validate(), "invalid parameter: temperature = 1.5 out of range [-1, 1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.result), c.expected);
}

TEST(EffectInstanceJson, ParamsAsSortedPairsLaterWins) {
  EXPECT_EQ(to_json(EffectInstance{"grain", {}}), "{\n  \"effect_id\": \"grain\"\n}");
  EffectInstance grain{"grain", {}};
  grain.params.emplace("seed", Param<float>::constant(3));
  grain.params.emplace("amount", Param<float>::constant(0.5f));
  EXPECT_EQ(to_json(grain),
            "{\n  \"effect_id\": \"grain\",\n  \"params\": [\n    [\n      \"amount\",\n      0.5\n    ],\n"
            "    [\n      \"seed\",\n      3.0\n    ]\n  ]\n}");

  auto read = read_json(R"({"effect_id": "vignette", "params": [["amount", 0.2], ["amount", 0.7]]})",
                        EffectInstance::from_json);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->params.at("amount"), Param<float>::constant(0.7f));
  EXPECT_FALSE(read_json(R"({"effect_id": "vignette", "params": {"amount": 0.2}})", EffectInstance::from_json));
}

TEST(EffectInstanceEdits, RangeIndexAndKeyframes) {
  EffectInstance blur{"gaussian_blur", {}};
  EXPECT_EQ(error_text(blur.set_param_constant(1, 1.0f)),
            "invalid parameter: effect 'gaussian_blur' has no parameter at index 1");
  EXPECT_TRUE(blur.set_param_constant(0, 64.0f));
  EXPECT_EQ(error_text(blur.set_param_constant(0, 64.5f)), "invalid parameter: radius = 64.5 out of range [0, 64]");
  EXPECT_EQ(error_text(blur.set_param_keyframe(0, 5, 1.0f, Easing::bezier(2, 0, 0, 1))),
            "invalid parameter: bezier easing x control points must be in 0..=1");
  EXPECT_EQ(blur.params.at("radius"), Param<float>::constant(64.0f)) << "refused edits change nothing";

  EffectInstance vignette{"vignette", {}};
  EXPECT_EQ(vignette.param_value_at("amount", 0.0), 0.6f);
  EXPECT_EQ(vignette.param_value_at("radius", 0.0), std::nullopt);
  EXPECT_EQ((EffectInstance{"nope", {}}.param_value_at("amount", 0.0)), std::nullopt);
  EXPECT_EQ(error_text(vignette.remove_param_keyframe(0, 5)), "invalid parameter: no keyframe at tick 5 on vignette.amount");

  ASSERT_TRUE(vignette.set_param_keyframe(0, 10, 1.0f, Easing::linear()));
  ASSERT_TRUE(vignette.set_param_keyframe(0, 20, 0.0f, Easing::linear()));
  EXPECT_FLOAT_EQ(*vignette.param_value_at("amount", 15.0), 0.5f);
  EXPECT_EQ(error_text(vignette.remove_param_keyframe(0, 11)),
            "invalid parameter: no keyframe at tick 11 on vignette.amount");
  EXPECT_TRUE(vignette.remove_param_keyframe(0, 10));

  // A stored list with no keyframes (from a file) evaluates as the default.
  vignette.params.insert_or_assign("amount", Param<float>::keyframed({}));
  EXPECT_EQ(vignette.param_value_at("amount", 3.0), 0.6f);

  EXPECT_EQ(error_text(EffectInstance{"mirror", {}}.set_param_constant(0, std::nanf(""))),
            "invalid parameter: mode = NaN out of range [0, 3]");
}

TEST(EffectInstanceEdits, ValidateAndChain) {
  struct Case {
    EffectInstance instance;
    const char* expected;
  };
  auto with = [](const char* effect, const char* name, Param<float> p) {
    EffectInstance e{effect, {}};
    e.params.emplace(name, std::move(p));
    return e;
  };
  const Case cases[] = {
      {EffectInstance{"glow", {}}, "<no error>"},
      {EffectInstance{"Glow", {}}, "invalid parameter: unknown effect 'Glow'"},
      {with("glow", "amount", Param<float>::constant(0.5f)), "invalid parameter: effect 'glow' has no parameter 'amount'"},
      {with("glow", "intensity", Param<float>::keyframed({})), "invalid parameter: keyframed param with no keyframes"},
      {with("glow", "intensity", Param<float>::keyframed({{0, 1, {}}, {5, 4.5f, {}}})),
       "invalid parameter: intensity = 4.5 out of range [0, 4]"},
      {with("glow", "intensity", Param<float>::constant(INFINITY)),
       "invalid parameter: intensity = inf out of range [0, 4]"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.instance.validate()), c.expected);

  std::vector<EffectInstance> chain{EffectInstance{"glow", {}}};
  EXPECT_TRUE(effect_at(chain, 0));
  EXPECT_EQ(error_text(effect_at(chain, 1)), "invalid parameter: effect index 1 out of range");
}

TEST(EffectInstanceEdits, ShiftIsAllOrNothing) {
  EffectInstance grain{"grain", {}};
  grain.params.emplace("amount", Param<float>::keyframed({{0, 0.1f, {}}}));
  grain.params.emplace("seed", Param<float>::keyframed({{INT64_MAX - 2, 1.0f, {}}}));
  const auto before = grain;
  EXPECT_EQ(error_text(grain.shift_keyframes(5)), "time arithmetic overflow");
  EXPECT_EQ(grain, before);
}

}  // namespace
}  // namespace morvane::models
