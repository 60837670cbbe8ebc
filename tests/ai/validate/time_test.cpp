#include "ai/validate/time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/ai/project_fixture.hpp"

namespace morvane::ai {
namespace {

using testing::ProjectFixture;

template <class T>
std::string text_of(const Checked<T>& result) {
  return result ? std::string("ok") : result.error();
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(NumberForms, PlainAndThreeDecimals) {
  struct Case {
    double value;
    const char* plain;
  } cases[] = {{1.0, "1"}, {0.25, "0.25"}, {-1.0, "-1"}, {1e-7, "0.0000001"}, {inf, "inf"}, {nan, "NaN"},
               {1e21, "1000000000000000000000"}};
  for (const auto& c : cases) EXPECT_EQ(plain_number(c.value), c.plain) << c.value;
  EXPECT_EQ(three_decimals(2.0), "2.000");
  EXPECT_EQ(three_decimals(1.0 / 3.0), "0.333");
  EXPECT_EQ(plain_number(0.6f), "0.6") << "single precision keeps its own shortest form";
}

TEST(TickConversion, RoundsHalfAwayAndGuardsTheRange) {
  struct Case {
    double seconds;
    models::Rational rate;
    std::string expected;
    const char* why;
  } cases[] = {
      {1.0 / 3.0, {30, 1}, "10", "a third of a second is ten frames"},
      {0.05, {30, 1}, "2", "1.5 ticks rounds away from zero"},
      {-0.05, {30, 1}, "-2", "and so does -1.5"},
      {1.0, {30000, 1001}, "30", "NTSC rate"},
      {1e15, {30, 1}, "start of 1000000000000000s is out of range", "beyond 2^53 ticks"},
      {nan, {30, 1}, "start must be a finite number", "not a number"},
      {-inf, {30, 1}, "start must be a finite number", "infinite"},
      {1.0, {30, 0}, "start of 1s is out of range", "a zero denominator cannot convert"},
  };
  for (const auto& c : cases) {
    auto ticks = seconds_to_ticks_at(c.seconds, c.rate, "start");
    EXPECT_EQ(ticks ? std::to_string(*ticks) : ticks.error(), c.expected) << c.why;
  }
}

TEST(TickConversion, TimelineRangeChecksSignThenSizeThenConversion) {
  ProjectFixture f;
  auto text = [&](double start, double duration) {
    auto range = check_timeline_range(f.project, start, duration);
    return range ? std::to_string(range->start.value) + "+" + std::to_string(range->duration.value) : range.error();
  };
  EXPECT_EQ(text(1.0, 0.001), "30+1") << "a sliver becomes one tick";
  EXPECT_EQ(text(1.0, 0.0), "duration must be positive (got 0s)");
  EXPECT_EQ(text(-1.0, 1.0), "start must not be negative (got -1s)");
  EXPECT_EQ(text(nan, 1.0), "start must be a finite number") << "NaN passes the sign test and fails conversion";
  EXPECT_EQ(text(1.0, inf), "duration must be a finite number");
  EXPECT_EQ(text(1e15, 1.0), "start of 1000000000000000s is out of range");
}

TEST(SpeedCheck, ReducesHundredthsAndGuardsTheBounds) {
  struct Case {
    double speed;
    std::string expected;
  } cases[] = {
      {0.05, "1/20"},   {100.0, "100/1"}, {1.5, "3/2"},   {2.5, "5/2"},
      {0.333, "33/100"}, {1.005, "1/1"},  // 1.005 × 100 lies just below 100.5
      {0.0499, "speed must be between 0.05 and 100 (got 0.0499)"},
      {100.01, "speed must be between 0.05 and 100 (got 100.01)"},
      {nan, "speed must be between 0.05 and 100 (got NaN)"},
  };
  for (const auto& c : cases) {
    auto speed = check_speed(c.speed);
    EXPECT_EQ(speed ? std::to_string(speed->num) + "/" + std::to_string(speed->den) : speed.error(), c.expected)
        << c.speed;
  }
}

TEST(SourceRange, EndsAtTheMediaEndAtMost) {
  ProjectFixture f;
  f.media(1, 250, 1920, true, false, {25, 1});  // ten seconds at 25 fps
  const models::MediaSource& media = *f.project.media(models::MediaId{1});
  auto text = [&](double in, double length, double start) {
    auto placed = check_source_range(f.project, media, in, length, start, "at");
    if (!placed) return placed.error();
    return std::to_string(placed->source.start.value) + "+" + std::to_string(placed->source.duration.value) + "@" +
           std::to_string(placed->start.value);
  };
  EXPECT_EQ(text(2.0, 8.0, 1.0), "50+200@30") << "ends exactly at the media's end";
  EXPECT_EQ(text(2.0, 8.04, 1.0), "source range 2.000s + 8.040s exceeds media 1 which is 10.000s long");
  EXPECT_EQ(text(0.0, 0.001, 0.0), "0+1@0") << "a sliver of source becomes one tick";
  EXPECT_EQ(text(-1.0, 1.0, 0.0), "source_start must not be negative (got -1s)");
  EXPECT_EQ(text(0.0, 0.0, 0.0), "source_duration must be positive (got 0s)");
  EXPECT_EQ(text(0.0, 1.0, -2.0), "at must not be negative (got -2s)") << "the caller names the position";
  EXPECT_EQ(text(0.0, 1.0, nan), "at must be a finite number");
}

TEST(ClipTimes, KeyframesAreHalfOpenAndFadesMayFillTheClip) {
  ProjectFixture f;
  f.media(1, 900, 1920, true);
  f.track(1, models::TrackKind::Video);
  const models::Clip& clip = f.media_clip(1, 3, 1, 30, 60);
  auto key = [&](double at) {
    auto tick = check_keyframe_time(f.project, clip, at);
    return tick ? std::to_string(tick->value) : tick.error();
  };
  EXPECT_EQ(key(1.0), "30") << "the clip's first tick";
  EXPECT_EQ(key(3.0), "keyframe position 3.000s is outside clip 3 (1.000s to 3.000s)") << "its end is outside";
  EXPECT_EQ(key(nan), "at must be a finite number");

  auto fade = [&](std::optional<double> seconds) {
    auto ticks = check_fade(testing::fps30, clip, 7, seconds, "fade_in");
    return ticks ? std::to_string(*ticks) : ticks.error();
  };
  EXPECT_EQ(fade(std::nullopt), "7") << "absent keeps the current fade";
  EXPECT_EQ(fade(2.0), "60") << "a fade as long as the clip";
  EXPECT_EQ(fade(2.1), "fade_in of 2.1s is longer than clip 3 (2.000s)");
  EXPECT_EQ(fade(-0.5), "fade_in must not be negative (got -0.5s)");
}

TEST(Fractions, CropSidesAndSignedUnits) {
  struct Case {
    std::optional<double> given;
    std::string expected;
  } cases[] = {{0.0, "0"}, {0.999, "0.999"}, {std::nullopt, "0.25"},
               {1.0, "left must be a fraction between 0 and 1 (got 1)"},
               {-0.1, "left must be a fraction between 0 and 1 (got -0.1)"},
               {nan, "left must be a fraction between 0 and 1 (got NaN)"}};
  for (const auto& c : cases) {
    auto side = check_crop_side(c.given, 0.25f, "left");
    EXPECT_EQ(side ? plain_number(*side) : side.error(), c.expected);
  }
  EXPECT_EQ(text_of(check_unit_signed(-1.0, "contrast")), "ok");
  EXPECT_EQ(text_of(check_unit_signed(1.5, "contrast")), "contrast must be between -1 and 1 (got 1.5)");
}

TEST(ParamValues, NeedTheirArgumentAndFitSinglePrecision) {
  using wire::WireClipParam;
  EXPECT_EQ(text_of(param_value(WireClipParam::Scale, std::nullopt, wire::Pair{1, 2})),
            "param 'Scale' needs the 'value' argument (a number)");
  EXPECT_EQ(text_of(param_value(WireClipParam::Position, 1.0, std::nullopt)),
            "param 'position' needs the 'position' argument as [x, y]");
  EXPECT_EQ(text_of(param_value(WireClipParam::Scale, 1e39, std::nullopt)), "value must be a finite number")
      << "finite as sent, infinite as a 32-bit float";
  auto pair = param_value(WireClipParam::Position, std::nullopt, wire::Pair{0.25, -0.5});
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->get_if<models::ParamValue::Vec2>()->value, (models::Vec2{0.25f, -0.5f}));
  EXPECT_EQ(param_value(WireClipParam::Opacity, 12.0, std::nullopt)->get_if<models::ParamValue::Scalar>()->value, 12.0f)
      << "ranges are judged when the edit is applied";
}

TEST(LookRecords, DefaultsRangesAndCatalogue) {
  auto mask = mask_from_wire({wire::WireMaskKind::Heart, std::nullopt, true});
  ASSERT_TRUE(mask);
  EXPECT_EQ(*mask, (models::Mask{models::MaskKind::Heart, 0.0f, true}));
  EXPECT_EQ(text_of(mask_from_wire({wire::WireMaskKind::Star, 1.5, std::nullopt})),
            "mask feather must be between 0 and 1 (got 1.5)");

  auto chroma = chroma_from_wire({{0, 255, 0}, std::nullopt, std::nullopt});
  ASSERT_TRUE(chroma);
  EXPECT_EQ(chroma->strength, 0.0f);
  EXPECT_EQ(chroma->shadow, 0.0f);
  EXPECT_EQ(text_of(chroma_from_wire({{0, 255, 0}, 0.5, -0.25})), "chroma shadow must be between 0 and 1 (got -0.25)");

  auto filter = filter_from_wire({"noir", std::nullopt});
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->intensity, 0.8f);
  EXPECT_EQ(text_of(filter_from_wire({"sepia", 0.5})),
            "unknown filter 'sepia'; available filters: vivid, warm, cool, mono, fade, chrome, noir, sunset, forest, "
            "berry");
  EXPECT_EQ(text_of(filter_from_wire({"sepia", 2.0})), "filter intensity must be between 0 and 1 (got 2)")
      << "intensity is tested first";
}

TEST(Generators, KeepTheCurrentStyleAndSize) {
  using models::Generator;
  const auto text = generator_from_wire({wire::WireGenerator::Text{"Hi"}}, nullptr);
  const auto* fresh = text.get_if<Generator::Text>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->style.size, 90.0f);
  EXPECT_EQ(fresh->style.line_spacing, 1.2f);
  EXPECT_EQ(fresh->style.align_h, models::TextAlignH::Center);
  EXPECT_EQ(fresh->style.fill, (models::Rgba{255, 255, 255, 255}));

  Generator styled = Generator::Text{"old", {}};
  styled.get_if<Generator::Text>()->style.size = 42.0f;
  styled.get_if<Generator::Text>()->style.bold = true;
  const auto retitled = generator_from_wire({wire::WireGenerator::Text{"new"}}, &styled);
  EXPECT_EQ(retitled.get_if<Generator::Text>()->content, "new");
  EXPECT_EQ(retitled.get_if<Generator::Text>()->style, styled.get_if<Generator::Text>()->style);

  const wire::WireGenerator plain_shape{wire::WireGenerator::Shape{wire::WireShape::Ellipse, {1, 2, 3, 4}, {}, {}}};
  const auto square = generator_from_wire(plain_shape, nullptr);
  const auto values = square.get_if<Generator::Shape>()->evaluate_at(0.0);
  EXPECT_EQ(values.width, 200.0f);
  EXPECT_EQ(values.height, 200.0f);
  EXPECT_TRUE(square.get_if<Generator::Shape>()->shape.is<models::Shape::Ellipse>());

  Generator::Shape wide;
  wide.width = models::Param<float>::keyframed({{0, 300.0f, {}}, {10, 500.0f, {}}});
  wide.height = models::Param<float>::constant(80.0f);
  wide.corner_radius = models::Param<float>::constant(12.0f);
  const Generator current = wide;
  const auto kept = generator_from_wire(plain_shape, &current);
  const auto* shape = kept.get_if<Generator::Shape>();
  EXPECT_EQ(shape->width, models::Param<float>::constant(300.0f)) << "the width at tick 0";
  EXPECT_EQ(shape->height, models::Param<float>::constant(80.0f));
  EXPECT_EQ(shape->corner_radius, models::Param<float>::constant(12.0f));
  EXPECT_EQ(shape->rgba, models::Param<models::Rgba>::constant({1, 2, 3, 4}));
}

TEST(Generators, ShapeSizesMustBeFiniteAndPositive) {
  auto shape = [](std::optional<float> w, std::optional<float> h) {
    return wire::WireGenerator{wire::WireGenerator::Shape{wire::WireShape::Rectangle, {}, w, h}};
  };
  EXPECT_EQ(text_of(check_generator_size(shape(10.0f, 20.0f))), "ok");
  EXPECT_EQ(text_of(check_generator_size(shape(std::numeric_limits<float>::infinity(), 20.0f))),
            "width must be a finite number");
  EXPECT_EQ(text_of(check_generator_size(shape(10.0f, -3.0f))), "height must be positive (got -3)");
  EXPECT_EQ(text_of(check_generator_size(shape(0.0f, std::nullopt))), "width must be positive (got 0)");
}

}  // namespace
}  // namespace morvane::ai
