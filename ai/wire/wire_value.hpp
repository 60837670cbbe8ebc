#pragma once
// Reading single values of edit tool arguments, strictly by JSON kind: ids,
// positions and colour channels only from integers in range, floats from any
// number, flags only from true and false, texts only from strings. Each
// refusal is one of the fixed texts the model learns the tools' shapes from.
//
// Readers consume the node they are given (strings are moved out). Pure; any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace morvane::ai::wire {

using json::Value;
template <class T>
using Result = json::Result<T>;

// How a refused value is named: null, boolean `true`, integer `5`, floating
// point `1.5`, string "x" (characters that do not print as \u{…}), sequence, map.
std::string describe_found(const Value& node);

// A string as the model sent it, quoted, with `"` and `\` escaped, NUL, tab,
// CR and LF as \0 \t \r \n and every other character that does not print as
// \u{hex}. Non-ASCII letters stand unchanged.
std::string quote_for_model(std::string_view text);

// A name echoed back inside an error line (a tool, member or variant name):
// unchanged unless it holds characters that do not print, which become \u{hex}
// so that every error stays one line.
std::string printable_name(std::string_view text);

json::Error invalid_type(const Value& found, std::string_view expected);
json::Error invalid_value(const Value& found, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
json::Error unknown_field(std::string_view name, std::span<const std::string_view> expected);
json::Error unknown_variant(std::string_view name, std::span<const std::string_view> expected);

Result<std::uint64_t> read_u64(const Value& node);
Result<std::uint32_t> read_u32(const Value& node);
Result<std::uint8_t> read_u8(const Value& node);
Result<double> read_f64(const Value& node);
// Any number, to the nearest 32-bit float (beyond the range: infinity).
Result<float> read_f32(const Value& node);
Result<bool> read_bool(const Value& node);
Result<std::string> read_string(Value& node);
Result<std::vector<std::uint64_t>> read_id_list(const Value& node);

// A fixed array of exactly N elements; a bad element is reported before a
// surplus one.
template <class T, std::size_t N, class F>
Result<std::array<T, N>> read_fixed(const Value& node, F&& read_element) {
  static constexpr std::string_view expected_texts[] = {"", "an array of length 1", "an array of length 2",
                                                        "an array of length 3", "an array of length 4"};
  static_assert(N < std::size(expected_texts));
  if (!node.is_array()) return std::unexpected(invalid_type(node, expected_texts[N]));
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= node.size()) return std::unexpected(json::invalid_length(i, expected_texts[N]));
    auto value = read_element(node[i]);
    if (!value) return std::unexpected(std::move(value).error());
    out[i] = *value;
  }
  if (node.size() > N) return std::unexpected(json::invalid_length(node.size(), "fewer elements in array"));
  return out;
}

// The position of a unit enumeration value given as its name or as a
// single-member object whose value is null.
Result<std::size_t> read_enum_index(const Value& node, std::span<const std::string_view> names);

}  // namespace morvane::ai::wire
