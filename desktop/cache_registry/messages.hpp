#pragma once
// The two text helpers every cache message goes through: a fixed phrase
// followed by the lower failure's text, cut to 240 characters so that a
// chain of wrapped failures stays readable in a status line or a tool answer.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::cache_registry {

// How many characters of a lower failure's text a cache message keeps
// (`truncate_chars` adds "…" to a longer one).
inline constexpr std::size_t message_chars = 240;

// "{message}: {detail}", the detail cut to `message_chars` characters.
std::string error_with_detail(std::string_view message, std::string_view detail);

}  // namespace morvane::cache_registry
