#pragma once
// The assistant panel's transcript and chat selector as the agent worker
// drives them: rows and streamed deltas, image rows, the panel's flags, the
// transcript read back for saving, the chat-history labels and the restore
// of a stored chat.
//
// Functions named post_* and the operations below run on the agent worker
// thread and change `AssistantState` only through closures posted to the UI
// thread (in posting order). Each closure does nothing off the UI thread or
// when the panel is gone. Only `snapshot_agent_transcript` blocks, at most
// 2 s, for the UI's answer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_message.hpp"
#include "core/channel.hpp"
#include "core/image.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/agent/chat_store.hpp"
#include "desktop/agent/session_records.hpp"

namespace morvane::desktop::agent {

inline constexpr std::uint32_t kTranscriptImageMaxSide = 2048;
inline constexpr std::uint64_t kTranscriptImageMaxPixels = 4194304;
inline constexpr std::size_t kTranscriptLabelMaxChars = 160;

// ---- rows (UI thread) ----------------------------------------------------------

// Appends when the installed model is the growable one.
void append_transcript_row(AssistantState& state, TranscriptRow row);
// Extends the last row when it has `kind`, else appends {kind, delta}.
void merge_transcript_delta(AssistantState& state, std::string_view kind, std::string_view delta);
// Every row as an entry {kind, text}; an image row gives its label.
std::vector<PersistedTranscriptEntry> transcript_entries(const AssistantState& state);
// A stored entry as a row; image entries become a "status" note.
TranscriptRow restored_transcript_row(const PersistedTranscriptEntry& entry);

// ---- updates posted from the worker ----------------------------------------------

void post_transcript_row(const AssistantUiHandle& ui, std::string text, std::string kind);
void post_assistant_delta(const AssistantUiHandle& ui, std::string text);
void post_reasoning_delta(const AssistantUiHandle& ui, std::string text);
void post_image_row(const AssistantUiHandle& ui, std::string label, RgbaImage pixels, float aspect);
void post_running_on(const AssistantUiHandle& ui);
void post_running_off(const AssistantUiHandle& ui);
void post_hide_plan_card(const AssistantUiHandle& ui);
void post_show_plan_card(const AssistantUiHandle& ui, std::vector<std::string> lines, bool visible);
void post_provider_configured_at_start(const AssistantUiHandle& ui, bool configured, std::string settings_path);
void post_provider_configured(const AssistantUiHandle& ui, bool configured);
void post_rules_truncated(const AssistantUiHandle& ui, bool truncated);
void post_plan_applied(const AssistantUiHandle& ui);

// ---- transcript capture and save ------------------------------------------------

using TranscriptEntries = std::vector<PersistedTranscriptEntry>;

// The capture closure: on the UI thread with the panel alive it sends every
// row as an entry; otherwise an empty list.
UiClosure capture_transcript_on_ui(UiHandle<AssistantState> state, Sender<TranscriptEntries> reply);

// Saves the chat with the rows the panel shows (waiting at most 2 s for
// them); logs instead of failing.
void snapshot_agent_transcript(const std::optional<std::filesystem::path>& project,
                               const std::optional<std::string>& chat_id, const std::vector<ai::AgentMessage>& history,
                               const AssistantUiHandle& ui);

// ---- chat selector ------------------------------------------------------------------

struct ChatSelector {
  std::vector<std::string> labels;
  std::vector<std::string> chat_ids;
  std::string selected_label;
  friend bool operator==(const ChatSelector&, const ChatSelector&) = default;
};

// Labels for a listing, the current chat first as "New chat" when it is not
// stored yet; repeated titles are told apart by " · 2", " · 3", ...
ChatSelector chat_selector_for(std::vector<AgentChatSummary> chats, const std::optional<std::string>& current_chat);

void list_agent_chats_for_ui(const AssistantUiHandle& ui, const std::optional<std::filesystem::path>& project,
                             const std::optional<std::string>& current_chat);

// Replaces the whole transcript with the stored entries, and an "error" row
// when restoring failed upstream.
void restore_agent_chat(const AssistantUiHandle& ui, TranscriptEntries entries,
                        const std::optional<std::string>& failure);

// ---- images ----------------------------------------------------------------------

// At most 160 characters (then "…"), control characters replaced by U+FFFD;
// "Agent image" when empty.
std::string transcript_image_label(std::string_view label);

// Decodes PNG or JPEG bytes to RGBA; the size is read from the header and
// refused before any pixel is decoded.
std::expected<RgbaImage, std::string> decode_transcript_pixels(std::string_view mime_type,
                                                               std::span<const std::uint8_t> bytes);

// Posts an image row, or a "status" row saying why it cannot be shown.
void decode_transcript_image(const AssistantUiHandle& ui, ai::ImageAttachment attachment);

// ---- rules -----------------------------------------------------------------------------

struct RuleFile {
  std::string name;
  std::string content;
};
struct LabelledRule {
  std::string label;
  std::string content;
  friend bool operator==(const LabelledRule&, const LabelledRule&) = default;
};
std::vector<LabelledRule> user_rule_rows(std::vector<RuleFile> rules);

}  // namespace morvane::desktop::agent
