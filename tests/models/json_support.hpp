#pragma once
// Helpers for the model tests: write a record to its JSON text and parse text.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace morvane::models::testing {

template <class T>
std::string to_json_text(const T& record) {
  json::Writer w;
  record.write_json(w);
  auto text = std::move(w).finish();
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string{};
}

inline json::Value parse_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value{};
}

// Writes the record, reads it back with `read`, and returns the copy.
template <class T, class F>
T round_trip(const T& record, F&& read) {
  const std::string text = to_json_text(record);
  auto back = read(parse_json(text));
  EXPECT_TRUE(back.has_value()) << (back ? "" : back.error().message()) << "\n" << text;
  return back ? *back : T{};
}

}  // namespace morvane::models::testing
