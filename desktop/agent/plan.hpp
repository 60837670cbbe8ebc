#pragma once
// What becomes of a prompt's staged edits: replayed on the live project at
// once through the preview worker (`finish_agent_plan`), or, for a prompt
// sent with "Preview before applying", held as the `PendingPlan` that the
// planned-edits card shows until the user's Apply or Discard. Also the text
// the user reads when a prompt fails (`prompt_failure_message`).
//
// Everything here runs on the assistant's worker thread, which owns the
// pending plan; the UI is changed only through posted closures.
// `finish_agent_plan` blocks until the preview worker has replayed the plan.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent/loop.hpp"
#include "ai/agent_message.hpp"
#include "ai/providers/provider.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/agent/runner_sandbox.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::agent {


struct PendingPlan {
  // The staged edits waiting for Apply, in the order they were accepted.
  StagedList actions;
  // Counts of actions at which one undo step ends and the next begins,
  // ascending.
  std::vector<std::uint64_t> boundaries;
  // One line per accepted edit: the planned-edits card's lines.
  std::vector<std::string> summaries;
  // The conversation before the plan's first previewed prompt.
  std::optional<std::vector<ai::AgentMessage>> saved_history;
  // The id of the project the actions were staged on.
  std::uint64_t source_project = 0;

  bool pending() const noexcept { return !actions.empty(); }
};

void clear_pending_plan(PendingPlan& plan);

// Merges a successful previewed prompt: `staged` (the prompt's staged list,
// which began as a copy of the pending actions) becomes the actions, the
// run's phase ends shifted by `previous` (the count pending when the prompt
// started) are appended to the boundaries, and the run's summaries to the
// summaries. `saved_history` is left as it is.
void merge_previewed_prompt(PendingPlan& plan, StagedList staged, std::uint64_t source_project, std::size_t previous,
                            const ai::AgentRunResult& result);

// The planned-edits card after a prompt: the plan's summaries, visible
// while a plan is pending.
void post_pending_plan_card(const AssistantUiHandle& ui, const PendingPlan& plan);

// Where ApplyPlan and DiscardPlan save the chat afterwards.
struct PlanChat {
  const std::optional<std::filesystem::path>& project;
  const std::optional<std::string>& chat_id;
};

// ApplyPlan: takes the actions out, clears the plan and hides the card; with
// actions, replays them (`finish_agent_plan`), then saves the chat and
// refreshes the chat list.
void apply_pending_plan(PendingPlan& plan, preview_worker::PreviewWorkerHandle& preview, const AssistantUiHandle& ui,
                        const PlanChat& chat, const std::vector<ai::AgentMessage>& history);

// DiscardPlan: with a plan pending, puts the saved history back, clears the
// plan and posts "Plan discarded — nothing was applied."; always hides the
// card, saves the chat and refreshes the chat list.
void discard_pending_plan(PendingPlan& plan, std::vector<ai::AgentMessage>& history, const AssistantUiHandle& ui,
                          const PlanChat& chat);

// The edits split at the boundaries into undo steps, in edit order. A
// boundary of 0, or at or beyond the end of what is left, adds no group.
std::vector<StagedList> split_plan_groups(StagedList edits, std::span<const std::uint64_t> boundaries);

// "Applied 1 edit as one undo step.", "Applied 3 edits as one undo step.",
// "Applied 5 edits in 2 undo steps.".
std::string plan_applied_text(std::size_t edits, std::size_t groups);

// How a replay ended, for the caller's bookkeeping.
enum class PlanReplay : std::uint8_t { Applied, NoReply, Failed };

// Replays `edits` (at least one) on the live project as undo steps split at
// `boundaries`, and reports the outcome as a transcript row: "applied" and
// the plan-applied flag, or an "error" row. `source_project` is the id of the
// project the edits were staged on; the preview worker refuses the plan on
// any other project.
PlanReplay finish_agent_plan(preview_worker::PreviewWorkerHandle& preview, const AssistantUiHandle& ui,
                             StagedList edits, std::span<const std::uint64_t> boundaries,
                             std::uint64_t source_project);

inline constexpr std::string_view kHostEffectsNotice =
    "Timeline edits staged by this prompt were rolled back and were not applied; any host actions that already "
    "completed remain in effect.";

// The user's text for a failed prompt. The out-of-credits text is shown only
// for a provider failure with HTTP status 402 (`provider_error`), never
// because "402" appears somewhere in the message.
std::string prompt_failure_message(std::string_view message, bool effectful,
                                   const std::optional<ai::ProviderError>& provider_error = std::nullopt);
// The same for the loop's failed status, which carries its provider error.
std::string prompt_failure_message(const ai::AgentRunStatus::Failed& failed, bool effectful);

}  // namespace morvane::desktop::agent
