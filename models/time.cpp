#include "models/time.hpp"

#include <cstdlib>

namespace morvane::models {

std::string Rational::debug_string() const {
  return fmt::format("Rational {{ num: {}, den: {} }}", num, den);
}

std::string TimeError::message() const {
  if (kind == Kind::Overflow) return "time arithmetic overflow";
  return fmt::format("rate mismatch: expected {}, got {}", expected.debug_string(), got.debug_string());
}

RationalTime RationalTime::rescale(Rational target) const noexcept {
  if (!rate.is_positive() || !target.is_positive()) return {0, target};
  if (rate == target) return *this;
  const unsigned __int128 n = static_cast<unsigned __int128>(static_cast<std::uint64_t>(target.num) *
                                                             static_cast<std::uint64_t>(rate.den));
  const unsigned __int128 d = static_cast<std::uint64_t>(rate.num) * static_cast<std::uint64_t>(target.den);
  const unsigned __int128 magnitude =
      value < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value)) : static_cast<unsigned __int128>(value);
  const unsigned __int128 q = (magnitude * n + d / 2) / d;
  // Results beyond the 64-bit range are saturated; no caller relies on them.
  constexpr unsigned __int128 max = static_cast<unsigned __int128>(INT64_MAX);
  const std::int64_t clamped = q > max ? INT64_MAX : static_cast<std::int64_t>(q);
  return {value < 0 ? -clamped : clamped, target};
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

}  // namespace morvane::models
