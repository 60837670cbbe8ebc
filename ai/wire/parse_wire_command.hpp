#pragma once
// Reading one edit tool call (tool name and JSON arguments) into a
// `WireCommand`, or into the one line of text that tells the model what was
// wrong: "unknown tool '…'; available tools: …" or "invalid arguments for
// <tool>: <refusal>". Only the first problem found is reported.
//
// Also the argument schema of each edit tool, built from the same member
// tables that drive the reading.
//
// Pure: no state, no logging; any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "ai/wire/wire_command.hpp"
#include "core/json.hpp"

namespace morvane::ai::wire {

// Takes `arguments` over: on success its strings and lists move into the
// record; on failure it is discarded.
std::expected<WireCommand, std::string> parse_wire_command(std::string_view tool_name, json::Value arguments);

// The JSON Schema of the argument record of the tool at `tool_index` (its
// catalogue position), as the tool's parameters.
json::Value wire_parameters_schema(std::size_t tool_index);

}  // namespace morvane::ai::wire
