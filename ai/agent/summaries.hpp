#pragma once
// The one-line, past-tense summary of an accepted edit command: the body of
// the tool result the model reads and the line the assistant panel shows for
// the edit. It repeats the command's own values in a fixed compact form and
// never reads the project; an applied edit that created a clip, track or
// marker adds its new id.
//
// Pure; any thread.

#include <optional>
#include <string>

#include "ai/wire/wire_command.hpp"
#include "engine/outcome.hpp"

namespace morvane::ai {

std::string summarize_edit(const wire::WireCommand& command, const std::optional<engine::EditChange>& change);

// Value forms of the summaries: seconds with two decimals and "s"; a number
// with two or with no decimals (exact halves to the even neighbour); the
// shortest form that reads back.
std::string summary_seconds(double seconds);
std::string two_decimals(double value);
std::string no_decimals(double value);
std::string shortest(double value);

}  // namespace morvane::ai
