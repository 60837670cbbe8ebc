#include "desktop/agent/session_conversions.hpp"

#include <fmt/format.h>

namespace morvane::desktop::agent {

namespace {

template <class T>
void keep_newest(std::vector<T>& items, std::size_t limit) {
  if (items.size() <= limit) return;
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - limit));
}

}  // namespace

ai::ToolCall clone_tool_call(const ai::ToolCall& call) {
  // json values own their members, so a copy is already deep.
  return ai::ToolCall{call.id, call.name, json::Value(call.arguments)};
}

void trim_restored_history(std::vector<PersistedMessage>& history) { keep_newest(history, kRestoredHistoryLimit); }

void trim_restored_transcript(std::vector<PersistedTranscriptEntry>& transcript) {
  keep_newest(transcript, kRestoredTranscriptLimit);
}

std::string agent_session_parse_error(const std::filesystem::path& path, const storage::RecordError& error) {
  return fmt::format("failed to parse agent session '{}': {}", path.string(), error.text());
}

}  // namespace morvane::desktop::agent
