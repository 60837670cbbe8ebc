#include "ai/wire/tool_call_args.hpp"

#include <fmt/format.h>

#include "core/white_space.hpp"

namespace morvane::ai {

std::expected<std::vector<ToolCall>, ProviderError> collect_parsed_tool_calls(std::vector<ToolCallSlot> slots) {
  std::vector<ToolCall> calls;
  calls.reserve(slots.size());
  for (ToolCallSlot& slot : slots) {
    json::Value arguments = json::Value::object();
    if (!is_blank(slot.arguments)) {
      auto parsed = parse_json_value(slot.arguments);
      if (!parsed) {
        return std::unexpected(ProviderError::bad_response(fmt::format(
            "tool call '{}' has unparseable arguments: {}: {}", slot.name, parsed.error().message(), slot.arguments)));
      }
      arguments = std::move(*parsed);
    }
    calls.push_back(ToolCall{std::move(slot.id), std::move(slot.name), std::move(arguments)});
  }
  return calls;
}

}  // namespace morvane::ai
