#include "desktop/agent/transcript.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"

namespace morvane::desktop::agent {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent::transcript";

// Runs `update` on the record on the UI thread; dropped when the event loop
// refuses it, and a no-op there off the UI thread or once the panel is gone.
template <class F>
void post_update(const AssistantUiHandle& ui, F update) {
  if (!ui.poster) return;
  (void)ui.poster->post([state = ui.state, update = std::move(update)]() mutable {
    if (auto record = state.upgrade()) update(*record);
  });
}

std::string receive_error_text(RecvError error) {
  return error == RecvError::Empty ? "no answer from the UI thread within 2 seconds"
                                   : "the UI thread dropped the reply channel";
}

}  // namespace

// ---- rows ------------------------------------------------------------------------

void append_transcript_row(AssistantState& state, TranscriptRow row) {
  if (auto* model = dynamic_cast<GrowableTranscriptModel*>(state.transcript.get())) model->append(std::move(row));
}

void merge_transcript_delta(AssistantState& state, std::string_view kind, std::string_view delta) {
  if (auto* model = dynamic_cast<GrowableTranscriptModel*>(state.transcript.get());
      model != nullptr && model->row_count() > 0) {
    const std::size_t last = model->row_count() - 1;
    if (model->row(last).kind == kind) {
      TranscriptRow row = model->row(last);
      row.text += delta;
      model->set_row(last, std::move(row));
      return;
    }
  }
  append_transcript_row(state, TranscriptRow{std::string(kind), std::string(delta), nullptr, 0.0F});
}

std::vector<PersistedTranscriptEntry> transcript_entries(const AssistantState& state) {
  std::vector<PersistedTranscriptEntry> entries;
  if (!state.transcript) return entries;
  const std::size_t count = state.transcript->row_count();
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TranscriptRow& row = state.transcript->row(i);
    entries.push_back({row.kind, row.text});
  }
  return entries;
}

TranscriptRow restored_transcript_row(const PersistedTranscriptEntry& entry) {
  if (entry.kind != "image") return {entry.kind, entry.text, nullptr, 0.0F};
  if (entry.text.empty()) return {"status", "Image attachment from the previous session.", nullptr, 0.0F};
  return {"status", fmt::format("Image attachment from the previous session: {}", entry.text), nullptr, 0.0F};
}

// ---- updates ---------------------------------------------------------------------

void post_transcript_row(const AssistantUiHandle& ui, std::string text, std::string kind) {
  post_update(ui, [row = TranscriptRow{std::move(kind), std::move(text), nullptr, 0.0F}](AssistantState& s) mutable {
    append_transcript_row(s, std::move(row));
  });
}

void post_assistant_delta(const AssistantUiHandle& ui, std::string text) {
  post_update(ui, [text = std::move(text)](AssistantState& s) { merge_transcript_delta(s, "assistant", text); });
}

void post_reasoning_delta(const AssistantUiHandle& ui, std::string text) {
  post_update(ui, [text = std::move(text)](AssistantState& s) { merge_transcript_delta(s, "reasoning", text); });
}

void post_image_row(const AssistantUiHandle& ui, std::string label, RgbaImage pixels, float aspect) {
  auto image = std::make_shared<const RgbaImage>(std::move(pixels));
  post_update(ui, [row = TranscriptRow{"image", std::move(label), std::move(image), aspect}](
                      AssistantState& s) mutable { append_transcript_row(s, std::move(row)); });
}

void post_running_on(const AssistantUiHandle& ui) {
  post_update(ui, [](AssistantState& s) {
    s.running = true;
    s.plan_visible = false;
    s.plan_applied = false;
  });
}

void post_running_off(const AssistantUiHandle& ui) {
  post_update(ui, [](AssistantState& s) { s.running = false; });
}

void post_hide_plan_card(const AssistantUiHandle& ui) {
  post_update(ui, [](AssistantState& s) { s.plan_visible = false; });
}

void post_show_plan_card(const AssistantUiHandle& ui, std::vector<std::string> lines, bool visible) {
  post_update(ui, [lines = std::move(lines), visible](AssistantState& s) mutable {
    if (visible) s.plan_lines = std::move(lines);
    s.plan_visible = visible;
  });
}

void post_provider_configured_at_start(const AssistantUiHandle& ui, bool configured, std::string settings_path) {
  post_update(ui, [configured, path = std::move(settings_path)](AssistantState& s) mutable {
    s.provider_configured = configured;
    s.settings_path_text = std::move(path);
  });
}

void post_provider_configured(const AssistantUiHandle& ui, bool configured) {
  post_update(ui, [configured](AssistantState& s) { s.provider_configured = configured; });
}

void post_rules_truncated(const AssistantUiHandle& ui, bool truncated) {
  post_update(ui, [truncated](AssistantState& s) { s.rules_truncated = truncated; });
}

void post_plan_applied(const AssistantUiHandle& ui) {
  post_update(ui, [](AssistantState& s) { s.plan_applied = true; });
}

// ---- capture and save ---------------------------------------------------------------

UiClosure capture_transcript_on_ui(UiHandle<AssistantState> state, Sender<TranscriptEntries> reply) {
  return [state = std::move(state), reply = std::move(reply)]() mutable {
    auto record = state.upgrade();
    (void)reply.send(record ? transcript_entries(*record) : TranscriptEntries{});
  };
}

void snapshot_agent_transcript(const std::optional<std::filesystem::path>& project,
                               const std::optional<std::string>& chat_id, const std::vector<ai::AgentMessage>& history,
                               const AssistantUiHandle& ui) {
  if (!project || !chat_id) return;
  auto [reply, answer] = bounded_channel<TranscriptEntries>(1);
  std::expected<void, EventLoopError> posted = std::unexpected(EventLoopError{"no UI event loop"});
  if (ui.poster) posted = ui.poster->post(capture_transcript_on_ui(ui.state, std::move(reply)));
  if (!posted) {
    const std::string error = fmt::format("failed to schedule agent transcript snapshot: {}", posted.error().message());
    log::warn(kLogTarget, "agent session transcript was not captured", log::kv("error", error));
    return;
  }
  auto entries = answer.recv_for(std::chrono::seconds(2));
  if (!entries) {
    const std::string error = fmt::format("agent transcript snapshot timed out: {}", receive_error_text(entries.error()));
    log::warn(kLogTarget, "agent session transcript was not captured", log::kv("error", error));
    return;
  }
  AgentSession session{history, std::move(*entries)};
  if (session.history.empty() && session.transcript.empty()) return;
  if (auto saved = save_agent_session(*project, *chat_id, session); !saved) {
    log::warn(kLogTarget, "agent chat was not saved", log::kv("error", saved.error()),
              log::kv("project", project->string()), log::kv("chat_id", *chat_id));
  }
}

// ---- chat selector ----------------------------------------------------------------------

ChatSelector chat_selector_for(std::vector<AgentChatSummary> chats, const std::optional<std::string>& current_chat) {
  if (current_chat) {
    const bool stored =
        std::any_of(chats.begin(), chats.end(), [&](const AgentChatSummary& c) { return c.chat_id == *current_chat; });
    if (!stored)
      chats.insert(chats.begin(), AgentChatSummary{*current_chat, "New chat", std::numeric_limits<std::uint64_t>::max()});
  }
  ChatSelector selector;
  std::set<std::string, std::less<>> taken;
  for (AgentChatSummary& chat : chats) {
    std::string label = chat.title;
    for (std::uint64_t n = 2; taken.contains(label); ++n) label = fmt::format("{} · {}", chat.title, n);
    taken.insert(label);
    if (current_chat && chat.chat_id == *current_chat) selector.selected_label = label;
    selector.labels.push_back(std::move(label));
    selector.chat_ids.push_back(std::move(chat.chat_id));
  }
  return selector;
}

void list_agent_chats_for_ui(const AssistantUiHandle& ui, const std::optional<std::filesystem::path>& project,
                             const std::optional<std::string>& current_chat) {
  std::vector<AgentChatSummary> chats;
  if (project) {
    auto listed = list_agent_chats(*project);
    if (listed) {
      chats = std::move(*listed);
    } else {
      log::warn(kLogTarget, "agent chats could not be listed", log::kv("error", listed.error()),
                log::kv("project", project->string()));
    }
  }
  post_update(ui, [selector = chat_selector_for(std::move(chats), current_chat)](AssistantState& s) mutable {
    s.chat_labels = std::move(selector.labels);
    s.chat_ids = std::move(selector.chat_ids);
    s.selected_chat_label = std::move(selector.selected_label);
  });
}

void restore_agent_chat(const AssistantUiHandle& ui, TranscriptEntries entries,
                        const std::optional<std::string>& failure) {
  if (failure) {
    log::warn(kLogTarget, "agent session could not be restored", log::kv("error", *failure));
    entries.push_back({"error", "The previous agent conversation could not be restored."});
  }
  post_update(ui, [entries = std::move(entries)](AssistantState& s) {
    std::vector<TranscriptRow> rows;
    rows.reserve(entries.size());
    for (const PersistedTranscriptEntry& entry : entries) rows.push_back(restored_transcript_row(entry));
    s.transcript = std::make_shared<GrowableTranscriptModel>(std::move(rows));
  });
}

// ---- images -----------------------------------------------------------------------------

void decode_transcript_image(const AssistantUiHandle& ui, ai::ImageAttachment attachment) {
  std::string label = transcript_image_label(attachment.label);
  static const std::vector<std::uint8_t> no_bytes;
  const std::vector<std::uint8_t>& bytes = attachment.data ? *attachment.data : no_bytes;
  auto decoded = decode_transcript_pixels(attachment.mime_type, bytes);
  attachment.data.reset();
  if (!decoded) {
    post_transcript_row(ui, fmt::format("Could not display image '{}': {}", label, decoded.error()), "status");
    return;
  }
  const float aspect = static_cast<float>(decoded->width) / static_cast<float>(decoded->height);
  post_image_row(ui, std::move(label), std::move(*decoded), aspect);
}

// ---- rules --------------------------------------------------------------------------------

std::vector<LabelledRule> user_rule_rows(std::vector<RuleFile> rules) {
  std::vector<LabelledRule> out;
  out.reserve(rules.size());
  for (RuleFile& rule : rules) out.push_back({fmt::format("user rule: {}", rule.name), std::move(rule.content)});
  return out;
}

}  // namespace morvane::desktop::agent
