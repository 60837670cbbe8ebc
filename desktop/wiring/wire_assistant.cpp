#include "desktop/wiring/wire_assistant.hpp"

#include <charconv>
#include <filesystem>
#include <string>
#include <utility>

namespace morvane::desktop::wire_assistant {
namespace {

using agent::AgentRequest;

// Answers the card on show: the id the card carries, never the one the
// assistant thread waits for at the moment of the click, so an answer can
// only reach the request the user saw.
std::function<void()> approval_answer(GlobalsRef globals, Sender<agent::ApprovalReply> replies,
                                      std::uint8_t decision) {
  return [globals = std::move(globals), replies = std::move(replies), decision]() mutable {
    ui::UiGlobals* live = globals.upgrade();
    if (live == nullptr) return;
    const ui::AssistantState& state = live->assistant();
    if (!state.approval_pending()) return;
    const auto id = parse_approval_id(state.approval_request_id());
    if (!id) return;
    (void)replies.send(agent::ApprovalReply{*id, decision});
  };
}

std::function<void()> plain_request(Sender<AgentRequest> requests, AgentRequest request) {
  return [requests = std::move(requests), request = std::move(request)]() mutable {
    (void)requests.send(AgentRequest{request});
  };
}

}  // namespace

std::optional<std::uint64_t> parse_clip_id(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_approval_id(const QString& text) noexcept {
  const std::string bytes = text.toStdString();
  if (bytes.empty() || bytes.front() == '+') return std::nullopt;
  const auto id = parse_clip_id(bytes);
  if (!id || *id == 0) return std::nullopt;
  return id;
}

agent::PromptRequest prompt_request(ui::UiGlobals& globals, const QString& prompt) {
  ui::UiGlobals& live = globals;
  const ui::SequenceData sequence = live.editor().sequence();
  const ui::TimelineState& timeline = live.timeline();
  // Seconds per frame first, then each time from it.
  const double per_frame =
      sequence.fps_num >= 1 ? static_cast<double>(sequence.fps_den) / static_cast<double>(sequence.fps_num) : 0.0;
  agent::PromptRequest request;
  for (const QString& text : timeline.selected_clip_ids()) {
    if (const auto id = parse_clip_id(text.toStdString())) request.editor.selected_clips.push_back(std::to_string(*id));
  }
  if (timeline.range_in_tick() >= 0) request.editor.in_point_seconds = timeline.range_in_tick() * per_frame;
  if (timeline.range_out_tick() >= 0) request.editor.out_point_seconds = timeline.range_out_tick() * per_frame;
  request.editor.playhead_seconds = timeline.playhead_tick() * per_frame;
  request.dry_run = live.assistant().preview_before_applying();
  request.prompt = prompt.toStdString();
  return request;
}

AssistantHandlers assistant_handlers(GlobalsRef globals, const agent::AgentWorkerHandle& agent,
                                     const preview_worker::PreviewWorkerHandle& preview) {
  AssistantHandlers handlers;
  handlers.send_prompt = [globals, requests = agent.requests](const QString& prompt) mutable {
    ui::UiGlobals* live = globals.upgrade();
    if (live == nullptr) return;
    (void)requests.send(AgentRequest{AgentRequest::Prompt{prompt_request(*live, prompt)}});
  };
  handlers.stop = [stop = agent.cancel] { stop->store(true); };
  handlers.decline_action = approval_answer(globals, agent.approvals, 1);
  handlers.approve_action = approval_answer(globals, agent.approvals, 0);
  handlers.apply_plan = plain_request(agent.requests, AgentRequest{AgentRequest::ApplyPlan{}});
  handlers.discard_plan = plain_request(agent.requests, AgentRequest{AgentRequest::DiscardPlan{}});
  handlers.new_chat = plain_request(agent.requests, AgentRequest{AgentRequest::NewChat{}});
  handlers.open_chat = [globals, requests = agent.requests](const QString& label) mutable {
    ui::UiGlobals* live = globals.upgrade();
    if (live == nullptr) return;
    const QStringList labels = live->assistant().chat_labels();
    const QStringList ids = live->assistant().chat_ids();
    const qsizetype at = labels.indexOf(label);
    if (at < 0 || at >= ids.size()) return;
    (void)requests.send(AgentRequest{AgentRequest::RestoreChat{ids[at].toStdString()}});
  };
  handlers.project_request = [globals, requests = agent.requests, stop = agent.cancel]() mutable {
    // The running prompt stops first, whatever else happens.
    stop->store(true);
    std::optional<std::filesystem::path> path;
    if (ui::UiGlobals* live = globals.upgrade(); live != nullptr) {
      const std::string text = live->editor().project_path().toStdString();
      if (!text.empty()) path = std::filesystem::path(text);
    }
    (void)requests.send(AgentRequest{AgentRequest::SetProject{std::move(path)}});
  };
  handlers.save_project_rules = [preview = preview_worker::PreviewWorkerHandle(preview)](const QString& rules) mutable {
    using preview_worker::PreviewCommand;
    (void)preview.send(PreviewCommand{PreviewCommand::SetProjectRules{rules.toStdString()}});
  };
  return handlers;
}

void install_assistant_handlers(ui::UiGlobals& globals, const agent::AgentWorkerHandle& agent,
                                const preview_worker::PreviewWorkerHandle& preview) {
  AssistantHandlers handlers = assistant_handlers(GlobalsRef(globals), agent, preview);
  ui::AssistantState& state = globals.assistant();
  state.on_send_prompt(std::move(handlers.send_prompt));
  state.on_stop(std::move(handlers.stop));
  state.on_decline_action(std::move(handlers.decline_action));
  state.on_approve_action(std::move(handlers.approve_action));
  state.on_apply_plan(std::move(handlers.apply_plan));
  state.on_discard_plan(std::move(handlers.discard_plan));
  state.on_new_chat(std::move(handlers.new_chat));
  state.on_open_chat(std::move(handlers.open_chat));
  state.on_project_request(std::move(handlers.project_request));
  state.on_save_project_rules(std::move(handlers.save_project_rules));
}

}  // namespace morvane::desktop::wire_assistant
