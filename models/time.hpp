#pragma once
// Rational time: every time of a project is an integer tick count at an exact
// rational rate. Plain value types; arithmetic that can fail returns TimeError.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/json.hpp"

namespace morvane::models {

// A fraction: a frame or tick rate (ticks per second) or a speed factor.
// Equal only when both fields are equal: 60/2 and 30/1 are different rates.
struct Rational {
  std::int32_t num = 0;
  std::int32_t den = 1;

  friend constexpr bool operator==(const Rational&, const Rational&) = default;

  // Lowest terms; returned unchanged when either field is zero or negative.
  static constexpr Rational reduce(std::int32_t num, std::int32_t den) noexcept {
    if (num <= 0 || den <= 0) return {num, den};
    std::int32_t a = num, b = den;
    while (b != 0) {
      std::int32_t r = a % b;
      a = b;
      b = r;
    }
    return {num / a, den / a};
  }

  constexpr bool is_positive() const noexcept { return num > 0 && den > 0; }

  // "Rational { num: 30, den: 1 }", the form error messages use.
  std::string debug_string() const;

  void write_json(json::Writer& w) const;
  static json::Result<Rational> from_json(const json::Value& node);
};

struct TimeError {
  enum class Kind : std::uint8_t { RateMismatch, Overflow };
  Kind kind = Kind::Overflow;
  Rational expected{};
  Rational got{};

  static TimeError rate_mismatch(Rational expected, Rational got) {
    return {Kind::RateMismatch, expected, got};
  }
  static TimeError overflow() { return {Kind::Overflow, {}, {}}; }

  std::string message() const;
  friend bool operator==(const TimeError&, const TimeError&) = default;
};

struct RationalTime {
  std::int64_t value = 0;
  Rational rate{};

  friend constexpr bool operator==(const RationalTime&, const RationalTime&) = default;

  // The same instant at `target`, rounded to the nearest tick with halves away
  // from zero. A rate with a zero or negative field on either side, or a result
  // beyond the signed 64-bit range, is an overflow.
  std::expected<RationalTime, TimeError> rescale(Rational target) const noexcept;

  // This time, when it is at `expected`; otherwise a rate mismatch naming
  // `expected` and this time's rate.
  std::expected<RationalTime, TimeError> expect_rate(Rational expected) const noexcept;

  // Sums, differences and orderings of two times at one rate. A second time at
  // another rate is a mismatch that expects this time's rate.
  std::expected<RationalTime, TimeError> add(RationalTime other) const noexcept;
  std::expected<RationalTime, TimeError> subtract(RationalTime other) const noexcept;
  std::expected<std::strong_ordering, TimeError> compare(RationalTime other) const noexcept;

  std::string debug_string() const;  // "RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }"

  void write_json(json::Writer& w) const;
  static json::Result<RationalTime> from_json(const json::Value& node);
};

// The ticks from `start` up to but not including start + duration.
struct TimeRange {
  RationalTime start{};
  RationalTime duration{};

  friend constexpr bool operator==(const TimeRange&, const TimeRange&) = default;

  // start + duration at start's rate; the rates of both must be equal.
  std::expected<RationalTime, TimeError> end() const noexcept;

  // Whether `at` lies in [start, end); `at` must be at the range's rate.
  std::expected<bool, TimeError> contains(RationalTime at) const noexcept;
  // Whether the two ranges share a tick; an empty range shares none.
  std::expected<bool, TimeError> overlaps(const TimeRange& other) const noexcept;
  // The ticks both ranges cover, or none when they share no tick.
  std::expected<std::optional<TimeRange>, TimeError> intersection(const TimeRange& other) const noexcept;

  void write_json(json::Writer& w) const;
  static json::Result<TimeRange> from_json(const json::Value& node);
};

// An optional time: the value or null.
void write_json(json::Writer& w, const std::optional<RationalTime>& time);
json::Result<std::optional<RationalTime>> opt_rational_time_from_json(const json::Value& node);

// Checked signed 64-bit arithmetic for tick computations.
std::expected<std::int64_t, TimeError> checked_add(std::int64_t a, std::int64_t b) noexcept;
std::expected<std::int64_t, TimeError> checked_sub(std::int64_t a, std::int64_t b) noexcept;
std::expected<std::int64_t, TimeError> checked_mul(std::int64_t a, std::int64_t b) noexcept;

// a + b clamped to the signed 64-bit range, for ends that may only be compared.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept;

}  // namespace morvane::models

template <>
struct fmt::formatter<morvane::models::Rational> : fmt::formatter<std::string_view> {
  auto format(const morvane::models::Rational& r, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(r.debug_string(), ctx);
  }
};
