#pragma once
// Unicode helpers of the model, on UTF-8 text (through ICU).

#include <string>
#include <string_view>

namespace morvane::models {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text) noexcept;

// Full Unicode case mappings of the root locale (one character may become
// several: "ß" upper-cases to "SS"; a final capital sigma lower-cases to "ς").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace morvane::models
