// The pending plan and the texts of replays and failed prompts: grouping
// at the boundaries, merging a previewed prompt, Apply and Discard, and
// prompt_failure_message with its out-of-credits case.

#include <gtest/gtest.h>

#include "ai/validate/command.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "desktop/agent/chat_store.hpp"
#include "desktop/agent/plan.hpp"
#include "desktop/agent/transcript.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent {
namespace {

StagedEdit marker_edit(int at) {
  auto command = ai::wire::parse_wire_command("add_marker", json::Value::parse(R"({"at":)" + std::to_string(at) + "}"));
  EXPECT_TRUE(command);
  return StagedEdit{std::nullopt, command.value()};
}

StagedList marker_edits(int count) {
  StagedList edits;
  for (int i = 0; i < count; ++i) edits.push_back(marker_edit(i));
  return edits;
}

// The sizes of the groups, in order.
std::vector<std::size_t> group_sizes(const std::vector<StagedList>& groups) {
  std::vector<std::size_t> sizes;
  for (const auto& group : groups) sizes.push_back(group.size());
  return sizes;
}

TEST(PlanGroups, SplitAtTheBoundariesWithoutEmptyGroups) {
  struct Case {
    int edits;
    std::vector<std::uint64_t> boundaries;
    std::vector<std::size_t> sizes;
    const char* why;
  };
  const Case cases[] = {
      {5, {2, 5}, {2, 3}, "a boundary at the end closes nothing new"},
      {5, {}, {5}, "no boundaries: one group"},
      {3, {1, 2}, {1, 1, 1}, "every edit its own step"},
      {3, {0}, {3}, "a boundary 0 adds no empty group"},
      {3, {0, 3, 7}, {3}, "boundaries at or beyond the edits add none"},
      {4, {2, 2}, {2, 2}, "a repeated boundary adds no empty group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto groups = split_plan_groups(marker_edits(c.edits), c.boundaries);
    EXPECT_EQ(group_sizes(groups), c.sizes);
    // Groups run in edit order.
    std::vector<ai::wire::WireCommand> flat;
    for (const auto& group : groups)
      for (const auto& edit : group) flat.push_back(edit.command);
    std::vector<ai::wire::WireCommand> original;
    for (const auto& edit : marker_edits(c.edits)) original.push_back(edit.command);
    EXPECT_EQ(flat, original);
  }
}

TEST(PlanTexts, AppliedTextCountsEditsAndUndoSteps) {
  EXPECT_EQ(plan_applied_text(1, 1), "Applied 1 edit as one undo step.");
  EXPECT_EQ(plan_applied_text(3, 1), "Applied 3 edits as one undo step.");
  EXPECT_EQ(plan_applied_text(3, 3), "Applied 3 edits in 3 undo steps.");
  EXPECT_EQ(plan_applied_text(5, 2), "Applied 5 edits in 2 undo steps.");
}

TEST(PromptFailure, MessagesForStopsCreditsAndOtherFailures) {
  const std::string notice(kHostEffectsNotice);
  const auto credits = ai::ProviderError::http(402, "payment required");
  struct Case {
    std::string message;
    bool effectful;
    std::optional<ai::ProviderError> provider;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {"cancelled", false, std::nullopt, "Stopped — nothing was applied.", "a stop"},
      {"cancelled", true, std::nullopt, "Stopped — " + notice, "a stop after a host action"},
      {"boom", false, std::nullopt, "boom — nothing was applied.", "any other failure"},
      {"boom", true, std::nullopt, "boom — " + notice, "any other failure after a host action"},
      {credits.message(), false, credits,
       "Out of Morvane credits — buy a pack in Settings > Account. Nothing was applied.", "HTTP 402"},
      {credits.message(), true, credits, "Out of Morvane credits — buy a pack in Settings > Account. " + notice,
       "HTTP 402 after a host action"},
      {"could not reach http://localhost:4020/v1", false, ai::ProviderError::transport("port 4020"),
       "could not reach http://localhost:4020/v1 — nothing was applied.", "402 inside a base URL is no credit failure"},
      {"clip 4021 not found", false, std::nullopt, "clip 4021 not found — nothing was applied.",
       "402 inside an id is no credit failure"},
      {"HTTP 500: 402", false, ai::ProviderError::http(500, "402"), "HTTP 500: 402 — nothing was applied.",
       "another status whose body says 402"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(prompt_failure_message(c.message, c.effectful, c.provider), c.expected);
  }
  // The loop's failed status carries its provider error.
  EXPECT_EQ(prompt_failure_message(ai::AgentRunStatus::Failed{credits.message(), credits}, false),
            "Out of Morvane credits — buy a pack in Settings > Account. Nothing was applied.");
  EXPECT_EQ(prompt_failure_message(ai::AgentRunStatus::Failed{"quota 402 reached", std::nullopt}, false),
            "quota 402 reached — nothing was applied.");
}

TEST(PendingPlanMerge, ASecondPreviewAppendsShiftedPhaseEndsAndItsSummaries) {
  PendingPlan plan;
  plan.saved_history = std::vector<ai::AgentMessage>{ai::UserMessage{"before", {}}};

  ai::AgentRunResult first;
  first.applied = {{marker_edit(0).command, "one"}, {marker_edit(1).command, "two"}};
  first.phases = {1};
  merge_previewed_prompt(plan, marker_edits(2), 42, 0, first);
  EXPECT_EQ(plan.boundaries, (std::vector<std::uint64_t>{1}));

  // The second prompt's staged list began as a copy of the two pending ones.
  ai::AgentRunResult second;
  second.applied = {{marker_edit(2).command, "three"}};
  second.phases = {3};
  merge_previewed_prompt(plan, marker_edits(3), 42, 2, second);
  EXPECT_EQ(plan.actions.size(), 3U);
  EXPECT_EQ(plan.boundaries, (std::vector<std::uint64_t>{1, 5})) << "shifted past the earlier edits";
  EXPECT_EQ(plan.summaries, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(plan.source_project, 42U);
  ASSERT_TRUE(plan.saved_history);
  EXPECT_EQ(plan.saved_history->size(), 1U) << "kept from the first previewed prompt";

  // Without phase ends, both prompts' edits replay as one undo step.
  PendingPlan flat;
  ai::AgentRunResult none;
  merge_previewed_prompt(flat, marker_edits(2), 42, 0, none);
  merge_previewed_prompt(flat, marker_edits(4), 42, 2, none);
  EXPECT_EQ(split_plan_groups(flat.actions, flat.boundaries).size(), 1U);

  clear_pending_plan(plan);
  EXPECT_FALSE(plan.pending());
  EXPECT_TRUE(plan.boundaries.empty());
  EXPECT_TRUE(plan.summaries.empty());
  EXPECT_FALSE(plan.saved_history);
}

// ---- against a real preview worker -------------------------------------------------

using preview_worker::testing::WorkerRig;

struct Panel {
  explicit Panel(WorkerRig& rig) : rig(rig) {
    state = rig.on_ui([] { return std::make_shared<AssistantState>(); });
    ui = AssistantUiHandle{rig.ui, rig.on_ui([s = state] { return UiHandle<AssistantState>::bind_here(s); })};
  }
  std::vector<PersistedTranscriptEntry> rows() {
    return rig.on_ui([s = state] { return transcript_entries(*s); });
  }
  template <class F>
  auto read(F f) {
    return rig.on_ui([s = state, f] { return f(*s); });
  }

  WorkerRig& rig;
  std::shared_ptr<AssistantState> state;
  AssistantUiHandle ui;
};

std::uint64_t live_project_id(WorkerRig& rig) { return rig.handle.snapshot_project().value().id; }

TEST(FinishAgentPlan, OneEditIsOneUndoStepAndRaisesThePlanAppliedFlag) {
  WorkerRig rig;
  rig.start();
  Panel panel(rig);
  const std::uint64_t project = live_project_id(rig);
  const std::uint64_t none[] = {0, 4};
  EXPECT_EQ(finish_agent_plan(rig.handle, panel.ui, marker_edits(1), none, project), PlanReplay::Applied);
  const auto rows = panel.rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].kind, "applied");
  EXPECT_EQ(rows[0].text, "Applied 1 edit as one undo step.");
  EXPECT_TRUE(panel.read([](AssistantState& s) { return s.plan_applied; }));
  EXPECT_EQ(rig.handle.snapshot_project()->timeline.markers.size(), 1U);
}

TEST(FinishAgentPlan, FailuresAndASilentWorkerArePostedAsErrors) {
  WorkerRig rig;
  rig.start();
  Panel panel(rig);
  const std::uint64_t project = live_project_id(rig);
  const auto logged = preview_worker::testing::captured_logs("agent plan replay failed").size();

  EXPECT_EQ(finish_agent_plan(rig.handle, panel.ui, marker_edits(2), {}, project + 1), PlanReplay::Failed);
  auto rows = panel.rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].kind, "error");
  EXPECT_EQ(rows[0].text, "Could not apply the plan: the plan was made for another project; nothing was applied.");
  EXPECT_EQ(preview_worker::testing::captured_logs("agent plan replay failed").size(), logged + 1);
  EXPECT_TRUE(rig.handle.snapshot_project()->timeline.markers.empty());
  EXPECT_FALSE(panel.read([](AssistantState& s) { return s.plan_applied; }));

  auto [tx, rx] = channel<preview_worker::PreviewCommand>();
  { auto gone = std::move(rx); }
  preview_worker::PreviewWorkerHandle orphan(std::move(tx));
  EXPECT_EQ(finish_agent_plan(orphan, panel.ui, marker_edits(1), {}, project), PlanReplay::NoReply);
  rows = panel.rows();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].kind, "error");
  EXPECT_EQ(rows[1].text, "The editor engine is not responding.");
}

TEST(FinishAgentPlan, ARejectionInPhaseTwoOfThreeKeepsPhaseOneOnTheLiveProject) {
  WorkerRig rig;
  rig.start();
  Panel panel(rig);
  const models::Project before = rig.handle.snapshot_project().value();
  const auto missing = ai::wire::parse_wire_command("remove_clip", json::Value::parse(R"({"clip":777000999})")).value();
  const std::string rejection = ai::validate_wire_command(before, missing).error();

  // Phases {0, 1}, {2, 3, missing, 5, 6}, {7}.
  StagedList edits = marker_edits(8);
  edits[4] = StagedEdit{std::nullopt, missing};
  const std::uint64_t boundaries[] = {2, 7};
  EXPECT_EQ(finish_agent_plan(rig.handle, panel.ui, std::move(edits), boundaries, before.id), PlanReplay::Failed);
  const auto rows = panel.rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].kind, "error");
  EXPECT_EQ(rows[0].text, "Could not apply the plan: phase 2/3 step 3/5: " + rejection +
                              " — phase 1 of 3 was applied and stays undoable.");

  const auto after = rig.handle.snapshot_project().value();
  ASSERT_EQ(after.timeline.markers.size(), 2U) << "exactly phase 1 stays";
  EXPECT_EQ(after.timeline.markers[1].tick.value, 24) << "the markers at 0 s and 1 s (24/1)";
}

TEST(PendingPlanRequests, ApplyReplaysAndDiscardRollsTheConversationBack) {
  WorkerRig rig;
  rig.start();
  Panel panel(rig);
  ::morvane::testing::TempDir dir;
  const std::optional<std::filesystem::path> project = dir.path() / "p.morvane";
  const std::optional<std::string> chat_id = allocate_agent_chat_id(*project).value();
  const PlanChat chat{project, chat_id};
  std::vector<ai::AgentMessage> history{ai::UserMessage{"before", {}}, ai::UserMessage{"previewed", {}}};

  // Apply with nothing pending: the card is hidden, nothing else happens.
  PendingPlan plan;
  panel.read([](AssistantState& s) { return s.plan_visible = true; });
  apply_pending_plan(plan, rig.handle, panel.ui, chat, history);
  EXPECT_FALSE(panel.read([](AssistantState& s) { return s.plan_visible; }));
  EXPECT_TRUE(panel.rows().empty());
  const auto unsaved = restore_agent_session(*project, *chat_id);
  EXPECT_TRUE(!unsaved || unsaved->history.empty()) << "nothing was saved";

  // Discard with nothing pending: no row, but the chat is saved.
  discard_pending_plan(plan, history, panel.ui, chat);
  EXPECT_TRUE(panel.rows().empty());
  auto stored = restore_agent_session(*project, *chat_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->history.size(), 2U);

  // Discard of a pending plan: the previewed prompt leaves the conversation.
  plan.actions = marker_edits(2);
  plan.summaries = {"a", "b"};
  plan.saved_history = std::vector<ai::AgentMessage>{ai::UserMessage{"before", {}}};
  post_pending_plan_card(panel.ui, plan);
  EXPECT_EQ(panel.read([](AssistantState& s) { return s.plan_lines; }), plan.summaries);
  EXPECT_TRUE(panel.read([](AssistantState& s) { return s.plan_visible; }));
  discard_pending_plan(plan, history, panel.ui, chat);
  EXPECT_FALSE(panel.read([](AssistantState& s) { return s.plan_visible; }));
  EXPECT_EQ(history.size(), 1U);
  EXPECT_FALSE(plan.pending());
  auto rows = panel.rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].kind, "status");
  EXPECT_EQ(rows[0].text, "Plan discarded — nothing was applied.");
  stored = restore_agent_session(*project, *chat_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->history.size(), 1U) << "the stored chat holds no discarded preview";
  EXPECT_TRUE(rig.handle.snapshot_project()->timeline.markers.empty()) << "the live project is untouched";

  // Apply of a pending plan: replayed in its undo steps, the plan emptied.
  plan.actions = marker_edits(5);
  plan.boundaries = {2, 5};
  plan.source_project = live_project_id(rig);
  plan.saved_history = history;
  history.push_back(ai::UserMessage{"kept", {}});
  panel.read([](AssistantState& s) { return s.plan_visible = true; });
  apply_pending_plan(plan, rig.handle, panel.ui, chat, history);
  EXPECT_FALSE(plan.pending());
  EXPECT_FALSE(plan.saved_history);
  EXPECT_FALSE(panel.read([](AssistantState& s) { return s.plan_visible; }));
  rows = panel.rows();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].text, "Applied 5 edits in 2 undo steps.");
  EXPECT_EQ(rig.handle.snapshot_project()->timeline.markers.size(), 5U);
  stored = restore_agent_session(*project, *chat_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->history.size(), 2U) << "the applied prompts stay in the conversation";
}

}  // namespace
}  // namespace morvane::desktop::agent
