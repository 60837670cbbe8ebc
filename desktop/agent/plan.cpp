#include "desktop/agent/plan.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "desktop/agent/transcript.hpp"

namespace morvane::desktop::agent {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent::plan";

}  // namespace

void clear_pending_plan(PendingPlan& plan) {
  plan.actions.clear();
  plan.boundaries.clear();
  plan.summaries.clear();
  plan.saved_history.reset();
}

void merge_previewed_prompt(PendingPlan& plan, StagedList staged, std::uint64_t source_project, std::size_t previous,
                            const ai::AgentRunResult& result) {
  plan.actions = std::move(staged);
  plan.source_project = source_project;
  for (const std::uint64_t end : result.phases) plan.boundaries.push_back(end + previous);
  for (const auto& edit : result.applied) plan.summaries.push_back(edit.summary);
}

void post_pending_plan_card(const AssistantUiHandle& ui, const PendingPlan& plan) {
  post_show_plan_card(ui, plan.summaries, plan.pending());
}

void apply_pending_plan(PendingPlan& plan, preview_worker::PreviewWorkerHandle& preview, const AssistantUiHandle& ui,
                        const PlanChat& chat, const std::vector<ai::AgentMessage>& history) {
  StagedList actions = std::move(plan.actions);
  std::vector<std::uint64_t> boundaries = std::move(plan.boundaries);
  const std::uint64_t source = plan.source_project;
  clear_pending_plan(plan);
  post_hide_plan_card(ui);
  if (actions.empty()) return;
  (void)finish_agent_plan(preview, ui, std::move(actions), boundaries, source);
  snapshot_agent_transcript(chat.project, chat.chat_id, history, ui);
  list_agent_chats_for_ui(ui, chat.project, chat.chat_id);
}

void discard_pending_plan(PendingPlan& plan, std::vector<ai::AgentMessage>& history, const AssistantUiHandle& ui,
                          const PlanChat& chat) {
  if (plan.pending()) {
    if (plan.saved_history) history = std::move(*plan.saved_history);
    clear_pending_plan(plan);
    post_transcript_row(ui, "Plan discarded \u2014 nothing was applied.", "status");
  }
  post_hide_plan_card(ui);
  snapshot_agent_transcript(chat.project, chat.chat_id, history, ui);
  list_agent_chats_for_ui(ui, chat.project, chat.chat_id);
}

std::vector<StagedList> split_plan_groups(StagedList edits, std::span<const std::uint64_t> boundaries) {
  std::vector<StagedList> groups;
  const auto take = [&](std::size_t from, std::size_t to) {
    groups.emplace_back(std::make_move_iterator(edits.begin() + static_cast<std::ptrdiff_t>(from)),
                        std::make_move_iterator(edits.begin() + static_cast<std::ptrdiff_t>(to)));
  };
  std::size_t end = edits.size();
  for (auto it = boundaries.rbegin(); it != boundaries.rend(); ++it) {
    if (*it >= end) continue;
    const auto start = static_cast<std::size_t>(*it);
    take(start, end);
    end = start;
  }
  if (end > 0) take(0, end);
  std::reverse(groups.begin(), groups.end());
  return groups;
}

std::string plan_applied_text(std::size_t edits, std::size_t groups) {
  if (groups < 2) return fmt::format("Applied {} edit{} as one undo step.", edits, edits == 1 ? "" : "s");
  return fmt::format("Applied {} edits in {} undo steps.", edits, groups);
}

PlanReplay finish_agent_plan(preview_worker::PreviewWorkerHandle& preview, const AssistantUiHandle& ui,
                             StagedList edits, std::span<const std::uint64_t> boundaries,
                             std::uint64_t source_project) {
  const std::size_t count = edits.size();
  std::vector<StagedList> groups = split_plan_groups(std::move(edits), boundaries);
  const std::size_t group_count = groups.size();
  auto reply = preview.apply_agent_plan(std::move(groups), source_project);
  if (!reply) {
    post_transcript_row(ui, "The editor engine is not responding.", "error");
    return PlanReplay::NoReply;
  }
  if (!*reply) {
    log::error(kLogTarget, "agent plan replay failed", log::kv("error", reply->error()));
    post_transcript_row(ui, fmt::format("Could not apply the plan: {}.", reply->error()), "error");
    return PlanReplay::Failed;
  }
  post_transcript_row(ui, plan_applied_text(count, group_count), "applied");
  post_plan_applied(ui);
  return PlanReplay::Applied;
}

std::string prompt_failure_message(std::string_view message, bool effectful,
                                   const std::optional<ai::ProviderError>& provider_error) {
  constexpr std::string_view credits = "Out of Morvane credits \u2014 buy a pack in Settings > Account.";
  const bool out_of_credits =
      provider_error && provider_error->kind() == ai::ProviderError::Kind::Http && provider_error->status() == 402;
  if (message == "cancelled")
    return effectful ? fmt::format("Stopped \u2014 {}", kHostEffectsNotice) : "Stopped \u2014 nothing was applied.";
  if (out_of_credits)
    return effectful ? fmt::format("{} {}", credits, kHostEffectsNotice) : fmt::format("{} Nothing was applied.", credits);
  return effectful ? fmt::format("{} \u2014 {}", message, kHostEffectsNotice)
                   : fmt::format("{} \u2014 nothing was applied.", message);
}

std::string prompt_failure_message(const ai::AgentRunStatus::Failed& failed, bool effectful) {
  return prompt_failure_message(failed.message, effectful, failed.provider_error);
}

}  // namespace morvane::desktop::agent
