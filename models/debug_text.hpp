#pragma once
// Pieces of the debug text forms of the model's records (for logs):
// `Record { field: value, ... }`, floats as 90.0 / 0.5 / NaN, strings quoted.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/number_format.hpp"

namespace morvane::models::debug {

inline std::string f32(float v) { return std::isfinite(v) ? json::format_f32(v) : display_number(v); }

inline std::string str(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

inline std::string rgba(const std::array<std::uint8_t, 4>& c) {
  return fmt::format("[{}, {}, {}, {}]", c[0], c[1], c[2], c[3]);
}

template <class T, class F>
std::string opt(const std::optional<T>& v, F&& show) {
  return v ? fmt::format("Some({})", show(*v)) : std::string("None");
}

}  // namespace morvane::models::debug
