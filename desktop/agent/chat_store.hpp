#pragma once
// The store of assistant chats: one JSON file per chat in the folder
// `agent-chats` beside the project file, named by its chat id ("chat-" and
// decimal digits). Chats are listed newest first with a title, loaded and
// saved whole with size and length caps, and the single conversation file of
// older versions (`agent-session.json`) is moved into the store before the
// store's first use.
//
// Free functions over paths; no state between calls. They run on the agent
// worker thread and block on the file system. Chat files are opened without
// following links and without blocking, and only regular files are taken.
// A save goes through ".{id}.tmp", created afresh (never through a link),
// flushed to disk before it replaces the chat file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/agent/session_records.hpp"

namespace morvane::desktop::agent {

inline constexpr std::uint32_t AGENT_SESSION_VERSION = 1;
inline constexpr std::uint64_t MAX_AGENT_SESSION_BYTES = 4194304;
inline constexpr std::size_t MAX_PERSISTED_HISTORY = 1000;
inline constexpr std::size_t MAX_PERSISTED_TRANSCRIPT = 2000;
inline constexpr std::uint64_t CHAT_ID_ATTEMPTS = 10000;
inline constexpr std::size_t CHAT_TITLE_MAX_CHARS = 40;

// One row of the listing.
struct AgentChatSummary {
  std::string chat_id;
  std::string title;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentChatSummary&, const AgentChatSummary&) = default;
};

template <class T>
using StoreResult = std::expected<T, std::string>;

// "chat-" followed by one or more ASCII digits, nothing else.
bool is_agent_chat_id(std::string_view id) noexcept;

// The wall clock in whole milliseconds since the epoch (0 before it).
std::uint64_t now_unix_ms() noexcept;

// A chat id whose file does not exist yet; creates nothing.
StoreResult<std::string> allocate_agent_chat_id(const std::filesystem::path& project);
// The same from a given clock reading (milliseconds since the epoch).
StoreResult<std::string> allocate_agent_chat_id_from(const std::filesystem::path& project, std::uint64_t base_ms);

StoreResult<std::filesystem::path> agent_chat_path(const std::filesystem::path& project, std::string_view chat_id);
StoreResult<void> migrate_agent_session(const std::filesystem::path& project);
StoreResult<std::vector<AgentChatSummary>> list_agent_chats(const std::filesystem::path& project);
// A missing file gives an empty session.
StoreResult<AgentSession> load_agent_session(const std::filesystem::path& chat_file);
StoreResult<AgentSession> restore_agent_session(const std::filesystem::path& project, std::string_view chat_id);
// Stores the newest 1000 messages and 2000 transcript entries.
StoreResult<void> save_agent_session(const std::filesystem::path& project, std::string_view chat_id,
                                     const AgentSession& session);

// The listing's title: the first "user" entry's words joined by single
// spaces, cut to 40 characters and "…"; "New chat" when there are none.
std::string agent_chat_title(const std::vector<PersistedTranscriptEntry>& transcript);

}  // namespace morvane::desktop::agent
