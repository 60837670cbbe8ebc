#pragma once
// Release versions: the program's own and how a release text is compared
// with it. The check itself runs on the account worker (worker.hpp).
//
// Stateless; any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane::desktop::account {

inline constexpr std::string_view own_version = "0.1.0-alpha.0";

struct ReleaseTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const ReleaseTriple&, const ReleaseTriple&) = default;
};

// "major.minor[.patch]" before the first "-" or "+"; pieces after the third
// are ignored. None when the minor is missing or a piece is not a run of
// decimal digits that fits in 64 bits.
std::optional<ReleaseTriple> parse_version(std::string_view text);

}  // namespace morvane::desktop::account
