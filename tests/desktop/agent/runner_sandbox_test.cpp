// The runner sandbox over a sandbox engine and a real preview worker: edits
// staged with what they created, project tools refused while edits are
// staged and followed by a reload, the sense tools' cancel checks, and a
// scripted prompt whose plan is replayed on the live project.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "ai/validate/command.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "desktop/agent/plan.hpp"
#include "desktop/agent/runner_sandbox.hpp"
#include "desktop/agent/transcript.hpp"
#include "tests/ai/agent/loop_fakes.hpp"
#include "tests/desktop/preview_worker/support.hpp"

namespace morvane::desktop::agent {
namespace {

namespace fakes = ai::agent_fakes;
using preview_worker::PreviewCommand;
using preview_worker::testing::WorkerRig;

ai::wire::WireCommand command(std::string_view name, std::string_view arguments) {
  auto parsed = ai::wire::parse_wire_command(name, json::Value::parse(arguments));
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
  return parsed.value();
}

// A sense tool set whose one tool may raise the cancel flag while it runs.
class ScriptedSenses final : public SenseTools {
 public:
  std::vector<ai::HostToolSpec> specs() override { return {fakes::tool_spec("media_timeline_map")}; }
  std::expected<ai::ToolOutput, std::string> run(const models::Project& project, double playhead,
                                                 std::string_view name, const json::Value&) override {
    ++runs;
    if (raise) raise->store(true);
    return ai::ToolOutput{std::string(name) + " of " + project.name + " at " + std::to_string(playhead), {}};
  }
  int runs = 0;
  ai::CancelFlag* raise = nullptr;
};

// A sandbox engine, its staged list and a sandbox over them, refreshed from
// the live project of the rig's worker.
struct Runner {
  explicit Runner(preview_worker::PreviewWorkerHandle& preview)
      : engine(create_sandbox_engine(engine::testing::cpu_render(&render)).value()),
        sandbox(preview, engine, staged, senses, 2.5) {}
  void refresh(preview_worker::PreviewWorkerHandle& preview) { engine.replace_project(preview.snapshot_project().value()); }

  engine::testing::RenderLog render;
  engine::Engine engine;
  StagedList staged;
  ScriptedSenses senses;
  RunnerSandbox sandbox;
};

TEST(RunnerSandbox, AcceptedEditsAreStagedWithWhatTheyCreated) {
  auto [tx, rx] = channel<PreviewCommand>();
  preview_worker::PreviewWorkerHandle preview(std::move(tx));
  Runner r(preview);
  EXPECT_EQ(r.engine.project.name, "untitled");

  auto track = r.sandbox.apply_command(command("add_track", R"({"kind":"video","name":"B"})"));
  ASSERT_TRUE(track) << track.error();
  const auto track_id = std::get<engine::EditChange::CreatedTrack>(track->value).track;
  auto marker = r.sandbox.apply_command(command("add_marker", R"({"at":1})"));
  ASSERT_TRUE(marker);
  auto muted = r.sandbox.apply_command(
      command("set_track_muted", R"({"track":)" + std::to_string(track_id.value) + R"(,"muted":true})"));
  ASSERT_TRUE(muted) << muted.error();

  ASSERT_EQ(r.staged.size(), 3U);
  EXPECT_EQ(r.staged[0].created, std::optional<CreatedId>(track_id));
  EXPECT_EQ(r.staged[1].created,
            std::optional<CreatedId>(std::get<engine::EditChange::CreatedMarker>(marker->value).marker));
  EXPECT_FALSE(r.staged[2].created) << "an update creates nothing";
  EXPECT_EQ(r.staged[0].command, command("add_track", R"({"kind":"video","name":"B"})"));

  // A rejection is the validator's text unchanged, and stages nothing.
  const auto bad = command("remove_clip", R"({"clip":777000444})");
  const auto rejected = r.sandbox.apply_command(bad);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error(), ai::validate_wire_command(r.engine.project, bad).error());
  EXPECT_EQ(r.sandbox.validate_command(bad).error(), rejected.error());
  EXPECT_TRUE(r.sandbox.validate_command(command("add_marker", R"({"at":2})")));
  EXPECT_EQ(r.staged.size(), 3U);
  EXPECT_EQ(r.engine.project.timeline.markers.size(), 1U) << "validation applies nothing";
  EXPECT_EQ(r.sandbox.source_project(), r.engine.project.id);
}

TEST(RunnerSandbox, AnOutcomeOtherThanAnEditStagesNothing) {
  const auto edit = command("add_marker", R"({"at":1})");
  struct Case {
    engine::EngineOutcome outcome;
    const char* expected;
  };
  const Case cases[] = {
      {engine::EngineOutcome::Saved{}, "unexpected engine outcome: Saved"},
      {engine::EngineOutcome::Exported{12}, "unexpected engine outcome: Exported { frames: 12 }"},
      {engine::EngineOutcome::AppliedTemplate{}, "unexpected engine outcome: AppliedTemplate"},
  };
  for (const auto& c : cases) {
    StagedList staged;
    const auto result = stage_engine_outcome(c.outcome, edit, staged);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_TRUE(staged.empty());
  }
  StagedList staged;
  const auto made = stage_engine_outcome(
      engine::EngineOutcome::Edited{engine::EditChange::Created{models::ClipId{5}}}, edit, staged);
  ASSERT_TRUE(made);
  ASSERT_EQ(staged.size(), 1U);
  EXPECT_EQ(staged[0].created, std::optional<CreatedId>(models::ClipId{5}));
}

TEST(RunnerSandbox, ProjectToolsAreRefusedOnlyWhileEditsAreStaged) {
  const std::string refusal =
      "project_open cannot run while timeline edits are staged; project operations must happen before staged edits, "
      "or after the user applies or discards the pending plan";
  struct Case {
    const char* tool;
    std::size_t staged;
    bool allowed;
  };
  const Case cases[] = {
      {"project_open", 1, false},       {"project_save", 3, false}, {"project_import_media", 1, false},
      {"project_list_drafts", 1, true}, {"project_open", 0, true},  {"app_seek", 1, true},
      {"system_reveal", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto checked = check_project_call_while_staged(c.tool, c.staged);
    EXPECT_EQ(checked.has_value(), c.allowed);
  }
  EXPECT_EQ(check_project_call_while_staged("project_open", 1).error(), refusal);
}

TEST(RunnerSandbox, AProjectToolReloadsTheLiveProjectAndTheDraftListingDoesNot) {
  WorkerRig rig;
  rig.queue(PreviewCommand::SetProjectRules{"live rules"});
  rig.start();
  Runner r(rig.handle);
  ASSERT_TRUE(r.sandbox.apply_command(command("add_marker", R"({"at":1})")));
  const ai::ToolOutput ok{"done", {}};

  // project_list_drafts is allowed while staged and reconciles nothing.
  EXPECT_TRUE(r.sandbox.check_project_call("project_list_drafts", json::Value::object()));
  EXPECT_TRUE(r.sandbox.reconcile_after_host_call("project_list_drafts", json::Value::object(), ok));
  EXPECT_EQ(r.staged.size(), 1U);
  EXPECT_EQ(r.engine.project.metadata.agent_rules, "");
  EXPECT_FALSE(r.sandbox.check_project_call("project_open", json::Value::object()));

  // Another tool: the staged list is emptied and the live project installed,
  // whether the tool succeeded or not, with a group open for the loop.
  r.engine.begin_group();
  EXPECT_TRUE(r.sandbox.reconcile_after_host_call("project_open", json::Value::object(),
                                                  std::unexpected(std::string("open failed"))));
  EXPECT_TRUE(r.staged.empty());
  EXPECT_EQ(r.engine.project, rig.handle.snapshot_project().value());
  ASSERT_TRUE(r.sandbox.apply_command(command("add_marker", R"({"at":3})")));
  r.sandbox.rollback_group();
  EXPECT_TRUE(r.engine.project.timeline.markers.empty()) << "the new group took the edit";

  // Without an answer from the worker the sandbox stays as it was.
  auto [tx, rx] = channel<PreviewCommand>();
  { auto gone = std::move(rx); }
  preview_worker::PreviewWorkerHandle orphan(std::move(tx));
  Runner silent(orphan);
  ASSERT_TRUE(silent.sandbox.apply_command(command("add_marker", R"({"at":4})")));
  const models::Project before = silent.engine.project;
  const auto failed = silent.sandbox.reconcile_after_host_call("project_save", json::Value::object(), ok);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "could not reconcile the agent sandbox after project host call 'project_save': the editor engine did not "
            "reply with a live project snapshot");
  EXPECT_EQ(silent.staged.size(), 1U);
  EXPECT_EQ(silent.engine.project, before);
}

TEST(RunnerSandbox, SenseToolsSeeTheSandboxAndHonourTheCancelFlag) {
  auto [tx, rx] = channel<PreviewCommand>();
  preview_worker::PreviewWorkerHandle preview(std::move(tx));
  Runner r(preview);
  ASSERT_EQ(r.sandbox.sense_tool_specs().size(), 1U);
  ai::CancelFlag cancel{false};

  auto out = r.sandbox.run_sense_tool("media_timeline_map", json::Value::object(), cancel);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "media_timeline_map of untitled at 2.500000");

  cancel = true;
  out = r.sandbox.run_sense_tool("media_timeline_map", json::Value::object(), cancel);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cancelled before the media sense could run");
  EXPECT_EQ(r.senses.runs, 1) << "the tool did not run";

  cancel = false;
  r.senses.raise = &cancel;
  out = r.sandbox.run_sense_tool("media_timeline_map", json::Value::object(), cancel);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cancelled while the media sense was running");
  EXPECT_EQ(r.senses.runs, 2);

  NoSenseTools none;
  EXPECT_TRUE(none.specs().empty());
  EXPECT_FALSE(none.run(r.engine.project, 0, "media_timeline_map", json::Value::object()));
}

// ---- a scripted prompt end to end ----------------------------------------------------

// Plays back turns made when they are asked for, so that a turn may name
// the ids earlier turns created.
class LazyProvider final : public ai::ModelProvider {
 public:
  std::deque<std::function<ai::TurnResult()>> turns;
  ai::TurnResult stream_turn(const ai::TurnRequest&, const ai::CancelFlag&, const ai::DeltaSink&) override {
    if (turns.empty()) return fakes::answer_turn("done");
    auto next = std::move(turns.front());
    turns.pop_front();
    return next();
  }
};

TEST(RunnerSandbox, AScriptedPromptsPlanLandsOnTheTracksTheReplayCreated) {
  WorkerRig rig;
  rig.start();
  auto state = rig.on_ui([] { return std::make_shared<AssistantState>(); });
  const AssistantUiHandle ui{rig.ui, rig.on_ui([s = state] { return UiHandle<AssistantState>::bind_here(s); })};
  Runner r(rig.handle);
  r.refresh(rig.handle);

  LazyProvider provider;
  provider.turns.push_back([] {
    return fakes::tools_turn({fakes::call("c1", "add_track", R"({"kind":"sticker","name":"Cards"})"),
                              fakes::call("c2", "commit_progress")});
  });
  provider.turns.push_back([&r] {
    const auto track = std::get<models::TrackId>(*r.staged.at(0).created);
    return fakes::tools_turn({fakes::call(
        "c3", "add_generated",
        R"({"track":)" + std::to_string(track.value) +
            R"(,"generator":{"type":"solid","rgba":[255,0,0,255]},"start":0,"duration":2})")});
  });
  provider.turns.push_back([] { return fakes::answer_turn("Added a red card on a new track."); });
  fakes::FakeToolHost host;
  ai::CancelFlag cancel{false};
  const auto result = ai::run_agent_loop(provider, r.sandbox, host, ai::AgentEditorState{}, ai::PromptExtensions{},
                                         {}, "add a red card", ai::AgentLimits{}, cancel, [](const ai::AgentEvent&) {});
  ASSERT_TRUE(result.status.committed()) << *result.status.failure();
  ASSERT_EQ(r.staged.size(), 2U);
  EXPECT_EQ(result.phases, (std::vector<std::uint64_t>{1}));
  const auto sandbox_track = std::get<models::TrackId>(*r.staged[0].created);

  EXPECT_EQ(finish_agent_plan(rig.handle, ui, r.staged, result.phases, r.sandbox.source_project()),
            PlanReplay::Applied);
  const auto live = rig.handle.snapshot_project().value();
  const models::Track* added = nullptr;
  for (const auto& [id, track] : live.timeline.tracks)
    if (track.name == "Cards") added = &track;
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added->id, sandbox_track) << "the live track has its own id";
  EXPECT_EQ(added->clips.size(), 1U) << "the clip followed the track the replay created";
  const auto rows = rig.on_ui([s = state] { return transcript_entries(*s); });
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().kind, "applied");
  EXPECT_EQ(rows.back().text, "Applied 2 edits in 2 undo steps.");
}

TEST(RunnerSandbox, AProviderFailureCarriesItsErrorToTheFailureText) {
  auto [tx, rx] = channel<PreviewCommand>();
  preview_worker::PreviewWorkerHandle preview(std::move(tx));
  Runner r(preview);
  LazyProvider provider;
  provider.turns.push_back([] { return fakes::tools_turn({fakes::call("c1", "add_marker", R"({"at":1})")}); });
  provider.turns.push_back([] { return std::unexpected(ai::ProviderError::http(402, "no credits left")); });
  fakes::FakeToolHost host;
  ai::CancelFlag cancel{false};
  const auto result = ai::run_agent_loop(provider, r.sandbox, host, ai::AgentEditorState{}, ai::PromptExtensions{},
                                         {}, "go", ai::AgentLimits{}, cancel, [](const ai::AgentEvent&) {});
  const auto* failed = std::get_if<ai::AgentRunStatus::Failed>(&result.status.value);
  ASSERT_NE(failed, nullptr);
  ASSERT_TRUE(failed->provider_error);
  EXPECT_EQ(failed->provider_error->status(), 402);
  EXPECT_EQ(prompt_failure_message(*failed, false),
            "Out of Morvane credits — buy a pack in Settings > Account. Nothing was applied.");
  EXPECT_TRUE(r.engine.project.timeline.markers.empty()) << "the failed prompt's group was rolled back";
}

}  // namespace
}  // namespace morvane::desktop::agent
