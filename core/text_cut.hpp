#pragma once
// Cutting text short without splitting a character. Characters are Unicode
// scalar values as `decode_utf8` reads them: an ill-formed stretch counts as
// one and is kept as it is.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

inline constexpr std::string_view kEllipsis = "\u2026";

// The first `count` characters of `text` (all of it when it has fewer).
std::string_view first_chars(std::string_view text, std::size_t count) noexcept;

// `text` when it has at most `limit` characters; otherwise its first `limit`
// characters followed by "…".
std::string truncate_chars(std::string_view text, std::size_t limit);

// The longest start of `text` of at most `max_bytes` bytes that ends where a
// character ends.
std::string_view whole_chars_within(std::string_view text, std::size_t max_bytes) noexcept;

}  // namespace morvane
