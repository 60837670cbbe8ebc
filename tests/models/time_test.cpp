#include <cstdint>
#include <compare>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "models/time.hpp"

namespace morvane::models {
namespace {

constexpr Rational r30{30, 1};
constexpr Rational r25{25, 1};

TEST(Rational, ReduceToLowestTerms) {
  struct Case {
    std::int32_t num, den;
    Rational expected;
    const char* why;
  };
  const Case cases[] = {
      {60000, 2002, {30000, 1001}, "common factor 2"},
      {30, 1, {30, 1}, "already lowest"},
      {60, 2, {30, 1}, "reduces to an integer rate"},
      {0, 1, {0, 1}, "zero numerator unchanged"},
      {-30, 1, {-30, 1}, "negative unchanged, no sign normalisation"},
      {30, 0, {30, 0}, "zero denominator unchanged"},
      {30, -2, {30, -2}, "negative denominator unchanged"},
      {2147483647, 2147483647, {1, 1}, "largest values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Rational::reduce(c.num, c.den), c.expected);
  }
  static_assert(Rational::reduce(48, 36) == Rational{4, 3});
}

TEST(Rational, EqualityIsFieldByFieldAndDebugForm) {
  EXPECT_NE((Rational{60, 2}), r30);
  EXPECT_EQ(r30.debug_string(), "Rational { num: 30, den: 1 }");
  EXPECT_EQ((Rational{-1, 0}).debug_string(), "Rational { num: -1, den: 0 }");
  EXPECT_EQ((RationalTime{5, r30}).debug_string(), "RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }");
}

TEST(RationalTime, Rescale) {
  struct Case {
    RationalTime time;
    Rational target;
    std::int64_t expected;
    const char* why;
  };
  const Case cases[] = {
      {{45, r30}, r25, 38, "37.5 rounds half away from zero"},
      {{-45, r30}, r25, -38, "negative halves round away from zero too"},
      {{1, {2, 1}}, {1, 1}, 1, "0.5 rounds up"},
      {{-1, {2, 1}}, {1, 1}, -1, "-0.5 rounds down"},
      {{44, r30}, r25, 37, "36.67 rounds to nearest"},
      {{1001, {30000, 1001}}, {1, 1}, 33, "NTSC rate: 33.37 s"},
      {{3, r30}, {60, 2}, 3, "equal value, different fields: still exact"},
      {{7, r30}, r30, 7, "equal rates unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RationalTime out = c.time.rescale(c.target).value();
    EXPECT_EQ(out.value, c.expected);
    EXPECT_EQ(out.rate, c.target);
  }
  // Equal rates return the time itself, even at the extremes.
  const RationalTime big{std::numeric_limits<std::int64_t>::min(), r30};
  EXPECT_EQ(big.rescale(r30).value(), big);

  struct Failure {
    RationalTime time;
    Rational target;
    const char* why;
  };
  const Failure failures[] = {
      {{7, {0, 1}}, r30, "zero numerator in the source rate"},
      {{7, r30}, {30, 0}, "zero denominator in the target"},
      {{7, {-30, 1}}, r30, "negative source rate"},
      {{7, r30}, {30, -1}, "negative target rate"},
      {{std::numeric_limits<std::int64_t>::max(), {1, 1}}, {2147483647, 1}, "beyond 64 bits"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.why);
    EXPECT_EQ(f.time.rescale(f.target).error().message(), "time arithmetic overflow");
  }
}

TEST(RationalTime, ArithmeticAtOneRate) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const RationalTime a{10, r30};
  EXPECT_EQ(a.add({5, r30}).value(), (RationalTime{15, r30}));
  EXPECT_EQ(a.subtract({15, r30}).value(), (RationalTime{-5, r30}));
  EXPECT_EQ(a.compare({11, r30}).value(), std::strong_ordering::less);
  EXPECT_EQ(a.compare({10, r30}).value(), std::strong_ordering::equal);
  EXPECT_EQ((RationalTime{max, r30}).add({1, r30}).error(), TimeError::overflow());
  EXPECT_EQ((RationalTime{min, r30}).subtract({1, r30}).error(), TimeError::overflow());
  // A second operand at another rate is refused, naming the first one's rate
  // as the expected one; so is a time at an unexpected rate.
  const TimeError mismatch = TimeError::rate_mismatch(r30, r25);
  EXPECT_EQ(a.add({5, r25}).error(), mismatch);
  EXPECT_EQ(a.subtract({5, r25}).error(), mismatch);
  EXPECT_EQ(a.compare({5, r25}).error(), mismatch);
  EXPECT_EQ((RationalTime{5, r25}).expect_rate(r30).error(), mismatch);
  EXPECT_EQ(mismatch.message(),
            "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }");
}

TEST(TimeRange, ContainsOverlapsIntersection) {
  auto range = [](std::int64_t start, std::int64_t duration) {
    return TimeRange{{start, r30}, {duration, r30}};
  };
  const TimeRange r = range(10, 5);  // ticks 10..14
  EXPECT_FALSE(r.contains({9, r30}).value());
  EXPECT_TRUE(r.contains({10, r30}).value());
  EXPECT_TRUE(r.contains({14, r30}).value());
  EXPECT_FALSE(r.contains({15, r30}).value()) << "the end is excluded";
  EXPECT_EQ(r.contains({12, r25}).error(), TimeError::rate_mismatch(r30, r25));

  struct Case {
    TimeRange other;
    std::optional<TimeRange> common;
    const char* why;
  };
  const Case cases[] = {
      {range(14, 3), range(14, 1), "shares the last tick"},
      {range(15, 3), std::nullopt, "abutting ranges share no tick"},
      {range(0, 10), std::nullopt, "ends where this one starts"},
      {range(11, 2), range(11, 2), "inside"},
      {range(0, 100), r, "around"},
      {range(12, 0), std::nullopt, "an empty range shares nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(r.intersection(c.other).value(), c.common);
    EXPECT_EQ(c.other.intersection(r).value(), c.common);
    EXPECT_EQ(r.overlaps(c.other).value(), c.common.has_value());
  }
  EXPECT_EQ(r.overlaps(TimeRange{{0, r25}, {100, r25}}).error(), TimeError::rate_mismatch(r30, r25));
  EXPECT_EQ(r.overlaps(range(std::numeric_limits<std::int64_t>::max(), 1)).error(), TimeError::overflow());
}

TEST(TimeRange, End) {
  EXPECT_EQ((TimeRange{{10, r30}, {5, r30}}).end().value(), (RationalTime{15, r30}));
  EXPECT_EQ((TimeRange{{10, r30}, {-15, r30}}).end().value(), (RationalTime{-5, r30}));

  auto mismatch = TimeRange{{10, r30}, {5, r25}}.end();
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error(), TimeError::rate_mismatch(r25, r30));
  EXPECT_EQ(mismatch.error().message(),
            "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 30, den: 1 }");

  auto same_value = TimeRange{{10, {60, 2}}, {5, r30}}.end();
  ASSERT_FALSE(same_value.has_value());
  EXPECT_EQ(same_value.error().kind, TimeError::Kind::RateMismatch);

  auto overflow = TimeRange{{std::numeric_limits<std::int64_t>::max(), r30}, {1, r30}}.end();
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().message(), "time arithmetic overflow");
}

TEST(TimeArithmetic, CheckedOperations) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(checked_add(max - 1, 1).value(), max);
  EXPECT_FALSE(checked_add(max, 1).has_value());
  EXPECT_FALSE(checked_add(min, -1).has_value());
  EXPECT_EQ(checked_sub(min + 1, 1).value(), min);
  EXPECT_FALSE(checked_sub(min, 1).has_value());
  EXPECT_EQ(checked_mul(-3, 4).value(), -12);
  EXPECT_FALSE(checked_mul(max / 2 + 1, 2).has_value());
  EXPECT_FALSE(checked_mul(min, -1).has_value());
  EXPECT_EQ(checked_mul(min, -1).error(), TimeError::overflow());
}

template <class T>
std::string read_error(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return "parse: " + tree.error().message();
  auto r = T::from_json(*tree);
  return r ? "(ok)" : r.error().message();
}

TEST(TimeJson, ReadingRules) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {read_error<RationalTime>, R"({"value": 1.0, "rate": {"num": 30, "den": 1}})",
       "invalid type: floating point `1.0`, expected i64"},
      {read_error<RationalTime>, R"({"value": 1})", "missing field `rate`"},
      {read_error<RationalTime>, R"({"rate": [30, 1], "value": -4, "note": 1})", "(ok)"},
      {read_error<RationalTime>, R"([1])", "invalid length 1, expected struct RationalTime with 2 elements"},
      {read_error<RationalTime>, R"([1, [30, 1], 3])", "invalid length 3, expected fewer elements in array"},
      {read_error<Rational>, R"({"num": 2147483648, "den": 1})", "invalid value: integer `2147483648`, expected i32"},
      {read_error<Rational>, R"({"num": 30, "den": 0})", "(ok)"},
      {read_error<Rational>, R"({"num": 30})", "missing field `den`"},
      {read_error<Rational>, R"("30/1")", "invalid type: string \"30/1\", expected struct Rational"},
      {read_error<TimeRange>, R"({"start": {"value": 0, "rate": [30, 1]}})", "missing field `duration`"},
      {read_error<TimeRange>, R"({"start": null, "duration": null})", "invalid type: null, expected struct RationalTime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.result);
  }

  const json::Value null_node = json::parse("null").value();
  EXPECT_EQ(opt_rational_time_from_json(null_node).value(), std::nullopt);
  const json::Value time_node = json::parse("[7, [25, 1]]").value();
  EXPECT_EQ(opt_rational_time_from_json(time_node).value(), (RationalTime{7, r25}));
}

TEST(TimeJson, WrittenForm) {
  json::Writer w;
  TimeRange{{10, r30}, {-5, {30000, 1001}}}.write_json(w);
  EXPECT_EQ(std::move(w).finish().value(),
            "{\n"
            "  \"start\": {\n"
            "    \"value\": 10,\n"
            "    \"rate\": {\n"
            "      \"num\": 30,\n"
            "      \"den\": 1\n"
            "    }\n"
            "  },\n"
            "  \"duration\": {\n"
            "    \"value\": -5,\n"
            "    \"rate\": {\n"
            "      \"num\": 30000,\n"
            "      \"den\": 1001\n"
            "    }\n"
            "  }\n"
            "}");
}

}  // namespace
}  // namespace morvane::models
