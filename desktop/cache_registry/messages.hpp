#pragma once
// The two text helpers every cache message goes through: a fixed phrase
// followed by the lower failure's text, cut to 240 characters so that a
// chain of wrapped failures stays readable in a status line or a tool answer.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace morvane::cache_registry {

// The text unchanged when it has at most 240 characters (code points);
// otherwise its first 240 characters followed by "…". Invalid UTF-8 bytes
// count as one character each and are kept as they are.
std::string truncate_chars_240(std::string_view text);

// "{message}: {detail}", the detail cut by `truncate_chars_240`.
std::string error_with_detail(std::string_view message, std::string_view detail);

}  // namespace morvane::cache_registry
