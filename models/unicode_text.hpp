#pragma once
// Unicode case mapping of the model, on UTF-8 text (through ICU). White
// space is core's (core/white_space.hpp).

#include <string>
#include <string_view>

namespace morvane::models {

// Full Unicode case mappings of the root locale (one character may become
// several: "ß" upper-cases to "SS"; a final capital sigma lower-cases to "ς").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace morvane::models
