// Every record of the time values and the schema header, written and read
// back, comes back unchanged.

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "models/schema.hpp"
#include "models/time.hpp"

namespace morvane::models {
namespace {

template <class T>
T round_trip(const T& value) {
  json::Writer w;
  value.write_json(w);
  auto text = std::move(w).finish();
  EXPECT_TRUE(text.has_value());
  auto tree = json::parse(text.value_or(""));
  EXPECT_TRUE(tree.has_value());
  auto back = T::from_json(tree.value_or(json::Value()));
  EXPECT_TRUE(back.has_value()) << (back ? "" : back.error().message());
  return back.value_or(T{});
}

TEST(JsonRoundTrip, TimeValuesAndSchemaHeader) {
  constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();

  for (const Rational r : {Rational{30, 1}, Rational{30000, 1001}, Rational{0, 0}, Rational{i32_min, i32_max}}) {
    EXPECT_EQ(round_trip(r), r);
  }
  for (const RationalTime t : {RationalTime{0, {30, 1}}, RationalTime{i64_max, {1, 1}}, RationalTime{i64_min, {-1, 0}}}) {
    EXPECT_EQ(round_trip(t), t);
  }
  for (const TimeRange range :
       {TimeRange{{10, {30, 1}}, {5, {30, 1}}}, TimeRange{{-1, {25, 1}}, {i64_max, {48000, 1}}}}) {
    EXPECT_EQ(round_trip(range), range);
  }
  for (const ProjectSchema& schema :
       {ProjectSchema::current(), ProjectSchema{1, "morvane.template", {}},
        ProjectSchema{4294967295u, "k\"ind\n", {"ext.one", "\xc3\xa9", ""}}}) {
    EXPECT_EQ(round_trip(schema), schema);
  }
}

TEST(JsonRoundTrip, OptionalTime) {
  for (const std::optional<RationalTime> t : {std::optional<RationalTime>{}, std::optional(RationalTime{3, {24, 1}})}) {
    json::Writer w;
    write_json(w, t);
    const json::Value tree = json::parse(std::move(w).finish().value()).value();
    EXPECT_EQ(opt_rational_time_from_json(tree).value(), t);
  }
}

}  // namespace
}  // namespace morvane::models
