#pragma once
// Round-trip helpers for the record tests (timeline, clip, project side).

#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "tests/models/json_support.hpp"

namespace morvane::models::testing {

template <class T>
std::string to_json_text(const T& record) {
  return to_json(record);
}

// Writes the record, reads it back with `read`, and returns the copy.
template <class T, class F>
T round_trip(const T& record, F&& read) {
  const std::string text = to_json(record);
  auto back = read(parse_json(text));
  EXPECT_TRUE(back.has_value()) << (back ? "" : back.error().message()) << "\n" << text;
  return back ? *back : T{};
}

}  // namespace morvane::models::testing
