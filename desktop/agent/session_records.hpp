#pragma once
// The stored form of one assistant chat: the records of a chat file, their
// strict reader and their pretty writer, and the conversions between them
// and the conversation held in memory.
//
// Reading follows the persisted-record rules (keys in any order, the array
// form, unknown keys skipped, declared keys at most once, 128 levels, only
// white space after the document). Writing uses two-space indentation, the
// records' own key order, `arguments` members in byte order and no line
// break at the end.
//
// Plain values and pure functions; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/agent_message.hpp"
#include "core/json.hpp"
#include "storage/persisted_record.hpp"

namespace morvane::desktop::agent {

using storage::PersistedSessionHeader;

struct PersistedToolCall {
  std::string id;
  std::string name;
  json::Value arguments;
  friend bool operator==(const PersistedToolCall&, const PersistedToolCall&) = default;
};

struct PersistedSystem {
  std::string content;
  friend bool operator==(const PersistedSystem&, const PersistedSystem&) = default;
};
struct PersistedUser {
  std::string content;
  friend bool operator==(const PersistedUser&, const PersistedUser&) = default;
};
struct PersistedAssistant {
  std::string content;
  std::vector<PersistedToolCall> tool_calls;
  friend bool operator==(const PersistedAssistant&, const PersistedAssistant&) = default;
};
struct PersistedToolResult {
  std::string call_id;
  std::string content;
  friend bool operator==(const PersistedToolResult&, const PersistedToolResult&) = default;
};

// Tagged by `kind`: "system", "user", "assistant", "tool_result".
using PersistedMessage = std::variant<PersistedSystem, PersistedUser, PersistedAssistant, PersistedToolResult>;

// One row of the assistant panel's transcript.
struct PersistedTranscriptEntry {
  std::string kind;
  std::string text;
  friend bool operator==(const PersistedTranscriptEntry&, const PersistedTranscriptEntry&) = default;
};

struct PersistedSession {
  std::uint32_t version = 0;
  std::vector<PersistedMessage> history;
  std::vector<PersistedTranscriptEntry> transcript;
  friend bool operator==(const PersistedSession&, const PersistedSession&) = default;
};

// One chat in memory: the model's conversation and the panel's rows.
struct AgentSession {
  std::vector<ai::AgentMessage> history;
  std::vector<PersistedTranscriptEntry> transcript;
};

// ---- reading -------------------------------------------------------------------

storage::RecordResult<PersistedSession> read_persisted_session(std::string_view text);

// Reads the header and, when its version is `expected_version`, the whole
// session from one parse. `version` is set whenever the header reads; a
// session is returned only for the expected version (else nullopt).
struct SessionReadOutcome {
  std::uint32_t version = 0;
  std::optional<PersistedSession> session;
};
storage::RecordResult<SessionReadOutcome> read_persisted_session_if_version(std::string_view text,
                                                                           std::uint32_t expected_version);

// ---- writing -------------------------------------------------------------------

struct SessionWriteError {
  std::string text;
  const std::string& message() const { return text; }
};

// Fails only on text that is not UTF-8 or a number that JSON cannot hold.
std::expected<std::string, SessionWriteError> write_persisted_session(const PersistedSession& session);

// ---- conversions ---------------------------------------------------------------

// The content followed, for each attachment, by "\n[image: {label}]".
std::string append_image_placeholders(std::string_view content, const std::vector<ai::ImageAttachment>& attachments);

PersistedMessage message_to_persisted(const ai::AgentMessage& message);
AgentSession session_from_persisted(PersistedSession session);

}  // namespace morvane::desktop::agent
