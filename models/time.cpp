#include "models/time.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/error.hpp"

namespace morvane::models {

std::string Rational::debug_string() const {
  return fmt::format("Rational {{ num: {}, den: {} }}", num, den);
}

std::string TimeError::message() const {
  if (kind == Kind::Overflow) return "time arithmetic overflow";
  return fmt::format("rate mismatch: expected {}, got {}", expected.debug_string(), got.debug_string());
}

std::expected<RationalTime, TimeError> RationalTime::rescale(Rational target) const noexcept {
  if (!rate.is_positive() || !target.is_positive()) return std::unexpected(TimeError::overflow());
  if (rate == target) return *this;
  const unsigned __int128 n = static_cast<unsigned __int128>(static_cast<std::uint64_t>(target.num) *
                                                             static_cast<std::uint64_t>(rate.den));
  const unsigned __int128 d = static_cast<std::uint64_t>(rate.num) * static_cast<std::uint64_t>(target.den);
  const unsigned __int128 magnitude =
      value < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value)) : static_cast<unsigned __int128>(value);
  const unsigned __int128 q = (magnitude * n + d / 2) / d;
  constexpr unsigned __int128 max = static_cast<unsigned __int128>(INT64_MAX);
  if (q > max) return std::unexpected(TimeError::overflow());
  const auto ticks = static_cast<std::int64_t>(q);
  return RationalTime{value < 0 ? -ticks : ticks, target};
}

std::expected<RationalTime, TimeError> RationalTime::expect_rate(Rational expected) const noexcept {
  if (rate != expected) return std::unexpected(TimeError::rate_mismatch(expected, rate));
  return *this;
}

std::expected<RationalTime, TimeError> RationalTime::add(RationalTime other) const noexcept {
  MORVANE_TRY(other.expect_rate(rate));
  return RationalTime{MORVANE_TRY(checked_add(value, other.value)), rate};
}

std::expected<RationalTime, TimeError> RationalTime::subtract(RationalTime other) const noexcept {
  MORVANE_TRY(other.expect_rate(rate));
  return RationalTime{MORVANE_TRY(checked_sub(value, other.value)), rate};
}

std::expected<std::strong_ordering, TimeError> RationalTime::compare(RationalTime other) const noexcept {
  MORVANE_TRY(other.expect_rate(rate));
  return value <=> other.value;
}

std::string RationalTime::debug_string() const {
  return fmt::format("RationalTime {{ value: {}, rate: {} }}", value, rate.debug_string());
}

std::expected<RationalTime, TimeError> TimeRange::end() const noexcept {
  if (start.rate != duration.rate) return std::unexpected(TimeError::rate_mismatch(duration.rate, start.rate));
  auto sum = checked_add(start.value, duration.value);
  if (!sum) return std::unexpected(sum.error());
  return RationalTime{*sum, start.rate};
}

std::expected<bool, TimeError> TimeRange::contains(RationalTime at) const noexcept {
  const RationalTime last = MORVANE_TRY(end());
  MORVANE_TRY(at.expect_rate(start.rate));
  return start.value <= at.value && at.value < last.value;
}

std::expected<bool, TimeError> TimeRange::overlaps(const TimeRange& other) const noexcept {
  return MORVANE_TRY(intersection(other)).has_value();
}

std::expected<std::optional<TimeRange>, TimeError> TimeRange::intersection(const TimeRange& other) const noexcept {
  const RationalTime a_end = MORVANE_TRY(end());
  const RationalTime b_end = MORVANE_TRY(other.end());
  MORVANE_TRY(other.start.expect_rate(start.rate));
  const std::int64_t from = std::max(start.value, other.start.value);
  const std::int64_t to = std::min(a_end.value, b_end.value);
  if (from >= to) return std::optional<TimeRange>{};
  return std::optional(TimeRange{RationalTime{from, start.rate}, RationalTime{to - from, start.rate}});
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::expected<std::int64_t, TimeError> checked_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return std::unexpected(TimeError::overflow());
  return out;
}

std::expected<std::int64_t, TimeError> checked_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) return std::unexpected(TimeError::overflow());
  return out;
}

std::expected<std::int64_t, TimeError> checked_mul(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) return std::unexpected(TimeError::overflow());
  return out;
}

void Rational::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("num");
  w.i64(num);
  w.key("den");
  w.i64(den);
  w.end_object();
}

json::Result<Rational> Rational::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Rational", 2));
  Rational out;
  out.num = MORVANE_TRY(r.required("num", json::read_i32));
  out.den = MORVANE_TRY(r.required("den", json::read_i32));
  return out;
}

void RationalTime::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("value");
  w.i64(value);
  w.key("rate");
  rate.write_json(w);
  w.end_object();
}

json::Result<RationalTime> RationalTime::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "RationalTime", 2));
  RationalTime out;
  out.value = MORVANE_TRY(r.required("value", json::read_i64));
  out.rate = MORVANE_TRY(r.required("rate", Rational::from_json));
  return out;
}

void TimeRange::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("start");
  start.write_json(w);
  w.key("duration");
  duration.write_json(w);
  w.end_object();
}

json::Result<TimeRange> TimeRange::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "TimeRange", 2));
  TimeRange out;
  out.start = MORVANE_TRY(r.required("start", RationalTime::from_json));
  out.duration = MORVANE_TRY(r.required("duration", RationalTime::from_json));
  return out;
}

void write_json(json::Writer& w, const std::optional<RationalTime>& time) {
  if (time) time->write_json(w);
  else w.null();
}

json::Result<std::optional<RationalTime>> opt_rational_time_from_json(const json::Value& node) {
  if (node.is_null()) return std::nullopt;
  return std::optional(MORVANE_TRY(RationalTime::from_json(node)));
}

}  // namespace morvane::models
