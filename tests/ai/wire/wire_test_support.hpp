#pragma once
// Helpers shared by the edit command tests: read a call from JSON text and
// look at its line or its record.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "ai/wire/parse_wire_command.hpp"

namespace morvane::ai::wire::wire_testing {

inline json::Value parse_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// The error line of a call, or "ok" when it parses.
inline std::string outcome(std::string_view tool, std::string_view arguments) {
  auto command = parse_wire_command(tool, parse_json(arguments));
  return command ? std::string("ok") : command.error();
}

template <class R>
R parsed(std::string_view tool, std::string_view arguments) {
  auto command = parse_wire_command(tool, parse_json(arguments));
  EXPECT_TRUE(command) << tool << " " << arguments << ": " << (command ? "" : command.error());
  if (!command) return R{};
  EXPECT_TRUE(std::holds_alternative<R>(*command)) << tool;
  return std::holds_alternative<R>(*command) ? std::get<R>(*command) : R{};
}

struct Case {
  std::string tool;
  std::string arguments;
  std::string expected;  // the whole line, or "ok"
  const char* why;
};

inline void PrintTo(const Case& c, std::ostream* out) { *out << c.tool << " " << c.arguments; }

}  // namespace morvane::ai::wire::wire_testing
