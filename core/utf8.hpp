#pragma once
// Strict UTF-8 validation: rejects overlong forms, surrogates, code points
// above U+10FFFF and truncated sequences.

#include <string_view>

namespace morvane {

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace morvane
