#pragma once
// Small integer and text helpers of the timeline rows: saturation to the
// 32-bit range the UI uses, exact rounded division, UTF-8 repair and the
// file-name pieces that name media and looks. Pure functions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::desktop::timeline {

inline constexpr std::int32_t i32_max = 2147483647;
inline constexpr std::int32_t i32_min = -2147483647 - 1;

constexpr std::int32_t saturate_i32(__int128 value) noexcept {
  if (value > i32_max) return i32_max;
  if (value < i32_min) return i32_min;
  return static_cast<std::int32_t>(value);
}

// a + b, clamped to the 32-bit range.
constexpr std::int32_t sat_add(std::int32_t a, std::int32_t b) noexcept {
  return saturate_i32(static_cast<__int128>(a) + b);
}
constexpr std::int32_t sat_sub(std::int32_t a, std::int32_t b) noexcept {
  return saturate_i32(static_cast<__int128>(a) - b);
}

// Unsigned 64-bit sums and products that stop at the largest value (byte
// counts of cached pictures).
constexpr std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? UINT64_MAX : out;
}
constexpr std::uint64_t sat_mul_u64(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// numer / denom rounded to the nearest integer, halves away from zero.
// `denom` must be positive.
constexpr __int128 div_round_half_away(__int128 numer, __int128 denom) noexcept {
  __int128 q = numer / denom;
  const __int128 r = numer % denom;
  const __int128 twice = (r < 0 ? -r : r) * 2;
  if (twice >= denom) q += numer < 0 ? -1 : 1;
  return q;
}

// The last component of `path`, or nothing when the path ends in no name
// ("", "." and ".." name no file).
std::optional<std::string> file_name_of(const std::filesystem::path& path);

// The file name without its last extension; a name whose only dot is its
// first character is kept whole. Nothing when the path has no file name.
std::optional<std::string> file_stem_of(const std::filesystem::path& path);

}  // namespace morvane::desktop::timeline
