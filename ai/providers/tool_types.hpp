#pragma once
// The tool records that cross the provider interface: what the model is
// offered (`ToolSpec`) and what it asks for (`ToolCall`).

#include <string>

#include "core/json.hpp"

namespace morvane::ai {

// One offered tool; `parameters` is a JSON Schema object, sent unchanged.
struct ToolSpec {
  std::string name;
  std::string description;
  json::Value parameters;
};

// One call the model made; `arguments` is the empty object when the model
// sent no argument text.
struct ToolCall {
  std::string id;
  std::string name;
  json::Value arguments;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

}  // namespace morvane::ai
