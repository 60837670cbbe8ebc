#pragma once
// The small steps around a stored chat that the chat store and the prompt
// run share: copying a tool call, keeping the newest messages and
// transcript rows of a restored chat, and wording a chat file that does not
// parse. Pure functions; any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/providers/tool_types.hpp"
#include "desktop/agent/session_records.hpp"
#include "storage/persisted_record.hpp"

namespace morvane::desktop::agent {

inline constexpr std::size_t kRestoredHistoryLimit = 1000;
inline constexpr std::size_t kRestoredTranscriptLimit = 2000;

// A copy that shares nothing with the original, arguments included.
ai::ToolCall clone_tool_call(const ai::ToolCall& call);

// Drop the oldest entries beyond `kRestoredHistoryLimit` messages /
// `kRestoredTranscriptLimit` rows, keeping order.
void trim_restored_history(std::vector<PersistedMessage>& history);
void trim_restored_transcript(std::vector<PersistedTranscriptEntry>& transcript);

// "failed to parse agent session '{path}': {reader's message}".
std::string agent_session_parse_error(const std::filesystem::path& path, const storage::RecordError& error);

}  // namespace morvane::desktop::agent
