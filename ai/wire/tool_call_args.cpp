#include "ai/wire/tool_call_args.hpp"

#include <fmt/format.h>

namespace morvane::ai {
namespace {

// Unicode white space (the White_Space property), read from UTF-8.
std::size_t white_space_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) return 1;
  const auto rest = text.substr(at);
  static constexpr std::string_view multi_byte[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view ws : multi_byte) {
    if (rest.starts_with(ws)) return ws.size();
  }
  return 0;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = white_space_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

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
