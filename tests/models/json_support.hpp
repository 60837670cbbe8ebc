#pragma once
// Small helpers for the model tests: write a record to text, read one back.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace morvane::models::testing {

template <class T>
std::string to_json(const T& record) {
  json::Writer w;
  record.write_json(w);
  auto text = std::move(w).finish();
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message());
  return text ? *text : std::string();
}

inline json::Value parse_json(std::string_view text) {
  auto node = json::parse(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? *node : json::Value();
}

// Reads `text` with `read` (a from_json function); the error text on failure.
template <class F>
auto read_json(std::string_view text, F&& read) {
  return read(parse_json(text));
}

template <class R>
std::string error_text(const R& result) {
  return result ? std::string("<no error>") : std::string(result.error().message());
}

}  // namespace morvane::models::testing
