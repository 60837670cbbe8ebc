#pragma once
// From the streamed pieces of a turn's tool calls to `ToolCall` records: the
// argument text of each call becomes its JSON arguments.
//
// Pure functions; any thread.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "ai/providers/provider.hpp"

namespace morvane::ai {

// The three texts of one streamed tool call, each the concatenation of every
// fragment the stream sent for it.
struct ToolCallSlot {
  std::string id;
  std::string name;
  std::string arguments;
};

// One `ToolCall` per slot, in order. An argument text that is empty or white
// space only becomes the empty object; any other text is parsed whole, and
// the first that does not parse ends the collection with `BadResponse`.
std::expected<std::vector<ToolCall>, ProviderError> collect_parsed_tool_calls(std::vector<ToolCallSlot> slots);

}  // namespace morvane::ai
