#pragma once
// The one way cloud answers become records: the text is parsed with repeated
// keys refused ("duplicate field `x`"), then read by the record's reader,
// which takes its fields with `json::RecordReader` (keys in any order,
// unknown keys skipped, "missing field `x`" for an absent required key, the
// array form in declaration order with trailing fields taking their
// defaults) and its numbers with the width-checked `json::read_*` readers.
//
// Stateless; any thread.

#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

inline json::Result<json::Value> parse_answer(std::string_view text) {
  return json::parse(text, json::ParseOptions{.reject_duplicate_keys = true});
}

// `read` takes a `const json::Value&` and returns a `json::Result<T>`.
template <class F>
auto read_answer(std::string_view text, F&& read) -> decltype(read(std::declval<const json::Value&>())) {
  const json::Value tree = MORVANE_TRY(parse_answer(text));
  return read(tree);
}

}  // namespace morvane::cloud
