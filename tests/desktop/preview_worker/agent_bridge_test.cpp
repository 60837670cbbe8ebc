// The preview worker's agent bridge on the test thread: the replay of a
// staged plan (phases as undo steps, ids rewritten, commands validated
// again, emptied tracks removed, the stop texts), the refusal of a plan made
// on another project, and the claim, snapshot and verdict of a cache
// maintenance.

#include <future>
#include <thread>

#include "ai/validate/command.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "desktop/preview_worker/agent_bridge.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "tests/desktop/preview_worker/support.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;
using ai::wire::StagedEdit;

// Counts the projections posted; runs none of them.
class CountingPoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure) override {
    ++posts;
    return {};
  }
  bool on_ui_thread() const override { return false; }
  int posts = 0;
};

ai::wire::WireCommand command(std::string_view name, std::string_view arguments) {
  auto parsed = ai::wire::parse_wire_command(name, json::Value::parse(arguments));
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
  return parsed.value();
}

StagedEdit step(std::string_view name, std::string_view arguments,
                std::optional<std::variant<models::ClipId, models::TrackId, models::MarkerId>> created = {}) {
  return StagedEdit{created, command(name, arguments)};
}

std::string id_text(std::uint64_t id) { return std::to_string(id); }

// Sandbox ids no live object carries.
constexpr std::uint64_t kSandboxTrack = 900'000'001;
constexpr std::uint64_t kSandboxClip = 900'000'002;
constexpr std::uint64_t kSandboxMarker = 900'000'003;

struct Bridge {
  Bridge() { ctx.poster = poster; }

  PlanReply replay(const StagedPlan& plan) {
    return apply_agent_plan(bench.engine, bench.engine.project.id, plan, ctx);
  }
  std::size_t undo_depth() const { return bench.engine.history.undo.size(); }

  engine::testing::Bench bench;
  std::shared_ptr<CountingPoster> poster = std::make_shared<CountingPoster>();
  PublicationContext ctx;
};

TEST(AgentPlanReplay, StopTextsNameWhereAndWhatStaysApplied) {
  struct Case {
    std::size_t phase, phases, step, steps;
    const char* expected;
  };
  const Case cases[] = {
      {0, 1, 2, 4, "step 3/4: no — nothing was applied"},
      {0, 2, 0, 1, "phase 1/2 step 1/1: no — nothing was applied"},
      {1, 3, 2, 5, "phase 2/3 step 3/5: no — phase 1 of 3 was applied and stays undoable"},
      {2, 3, 0, 1, "phase 3/3 step 1/1: no — phases 1–2 of 3 were applied and stay undoable"},
      {4, 5, 1, 2, "phase 5/5 step 2/2: no — phases 1–4 of 5 were applied and stay undoable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replay_stop_text(c.phase, c.phases, c.step, c.steps, "no"), c.expected);
}

TEST(AgentPlanReplay, EmptyPlanSucceedsAndLogsNoStepsOrPhases) {
  Bridge b;
  const auto before = captured_logs("agent plan applied steps=0 phases=0").size();
  EXPECT_TRUE(b.replay({}));
  EXPECT_EQ(captured_logs("agent plan applied steps=0 phases=0").size(), before + 1);
  EXPECT_EQ(b.undo_depth(), 0U);
}

TEST(AgentPlanReplay, RejectionInPhaseTwoOfThreeKeepsPhaseOneAsOneUndoStep) {
  Bridge b;
  const std::string before = b.bench.bytes();
  const std::string missing = R"({"clip":777000111,"to_track":1,"start":0})";
  StagedPlan plan{
      {step("add_track", R"({"kind":"video","name":"B"})", models::TrackId{kSandboxTrack}),
       step("add_marker", R"({"at":1,"name":"one"})", models::MarkerId{kSandboxMarker})},
      {step("add_marker", R"({"at":2})"), step("add_marker", R"({"at":3})"), step("move_clip", missing),
       step("add_marker", R"({"at":4})"), step("add_marker", R"({"at":5})")},
      {step("add_marker", R"({"at":6})")},
  };
  const auto reply = b.replay(plan);
  ASSERT_FALSE(reply);
  const auto rejection = ai::validate_wire_command(b.bench.engine.project, command("move_clip", missing));
  ASSERT_FALSE(rejection);
  EXPECT_EQ(reply.error(), "phase 2/3 step 3/5: " + rejection.error() +
                               " — phase 1 of 3 was applied and stays undoable");

  const auto& timeline = b.bench.engine.project.timeline;
  EXPECT_EQ(timeline.tracks.size(), 1U) << "phase 1's track stays";
  ASSERT_EQ(timeline.markers.size(), 1U) << "phase 2's two markers were rolled back";
  EXPECT_EQ(timeline.markers[0].name, "one");
  EXPECT_EQ(b.undo_depth(), 1U) << "phase 1 is one undo step";
  ASSERT_TRUE(engine::history_undo(b.bench.engine));
  EXPECT_EQ(b.bench.bytes(), before);
}

TEST(AgentPlanReplay, FailureInTheOnlyPhaseLeavesTheProjectAsItWas) {
  Bridge b;
  const std::string before = b.bench.bytes();
  StagedPlan plan{{step("add_track", R"({"kind":"audio","name":"A"})"), step("remove_clip", R"({"clip":777000112})")}};
  const auto reply = b.replay(plan);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("step 2/2: ")) << reply.error();
  EXPECT_TRUE(reply.error().ends_with(" — nothing was applied")) << reply.error();
  EXPECT_EQ(b.bench.bytes(), before);
  EXPECT_EQ(b.undo_depth(), 0U);
}

TEST(AgentPlanReplay, LaterStepsReachTheObjectsTheReplayCreated) {
  Bridge b;
  const std::string media = id_text(b.bench.video.value);
  StagedPlan plan{
      {step("add_track", R"({"kind":"video","name":"B"})", models::TrackId{kSandboxTrack}),
       step("add_marker", R"({"at":1,"name":"first"})", models::MarkerId{kSandboxMarker})},
      {step("add_clip",
            R"({"track":)" + id_text(kSandboxTrack) + R"(,"media":)" + media +
                R"(,"source_start":0,"source_duration":2,"start":0})",
            models::ClipId{kSandboxClip}),
       step("set_clip_audio", R"({"clip":)" + id_text(kSandboxClip) + R"(,"volume":0.5})"),
       step("set_marker", R"({"marker":)" + id_text(kSandboxMarker) + R"(,"name":"renamed"})")},
  };
  const auto reply = b.replay(plan);
  ASSERT_TRUE(reply) << reply.error();

  const auto& timeline = b.bench.engine.project.timeline;
  ASSERT_EQ(timeline.order.size(), 1U);
  const models::Track* track = timeline.track(timeline.order[0]);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->name, "B");
  ASSERT_EQ(track->clips.size(), 1U) << "the clip went onto the track the replay created";
  const models::Clip& clip = *track->clips_in_order().front();
  EXPECT_FLOAT_EQ(clip.volume.value_at(0), 0.5F) << "set_clip_audio reached the live clip";
  ASSERT_EQ(timeline.markers.size(), 1U);
  EXPECT_EQ(timeline.markers[0].name, "renamed");
  EXPECT_EQ(b.undo_depth(), 2U) << "one undo step per phase";
  EXPECT_EQ(b.poster->posts, 5 + 1) << "a projection after every step and one at the end";
}

TEST(AgentPlanReplay, AMoveThatEmptiesALaneRemovesItAtThePhaseEndButNeverTheMainTrack) {
  struct Case {
    bool from_main;
    const char* why;
  };
  for (const Case c : {Case{false, "an emptied lane goes"}, Case{true, "the main track stays"}}) {
    SCOPED_TRACE(c.why);
    Bridge b;
    const models::TrackId main = b.bench.track(models::TrackKind::Video, "Main");
    b.bench.engine.project.timeline.track(main)->main = true;
    const models::TrackId lane = b.bench.track(models::TrackKind::Video, "V2");
    const models::ClipId on_main = b.bench.clip(main, 0, 30);
    const models::ClipId on_lane = b.bench.clip(lane, 0, 30);
    const models::ClipId moved = c.from_main ? on_main : on_lane;
    const models::TrackId target = c.from_main ? lane : main;
    const auto undo_before = b.undo_depth();

    StagedPlan plan{{step("move_clip", R"({"clip":)" + id_text(moved.value) + R"(,"to_track":)" +
                                           id_text(target.value) + R"(,"start":10})")}};
    ASSERT_TRUE(b.replay(plan));
    const auto& timeline = b.bench.engine.project.timeline;
    EXPECT_NE(timeline.track(main), nullptr);
    EXPECT_EQ(timeline.track(lane) != nullptr, c.from_main);
    EXPECT_EQ(b.undo_depth(), undo_before + 1) << "the removal is part of the phase's undo step";
    ASSERT_TRUE(engine::history_undo(b.bench.engine));
    EXPECT_NE(b.bench.engine.project.timeline.track(lane), nullptr);
    EXPECT_EQ(b.bench.engine.project.timeline.track_of_clip(moved), c.from_main ? main : lane);
  }
}

TEST(AgentPlanReplay, APlanMadeOnAnotherProjectIsRefusedUntouched) {
  Bridge b;
  const std::string before = b.bench.bytes();
  StagedPlan plan{{step("add_track", R"({"kind":"video","name":"B"})")}};
  const auto reply = apply_agent_plan(b.bench.engine, b.bench.engine.project.id + 1, plan, b.ctx);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "the plan was made for another project; nothing was applied");
  EXPECT_EQ(b.bench.bytes(), before);
  EXPECT_EQ(b.poster->posts, 0);
}

// ---- through the dispatch ----------------------------------------------------------

struct DispatchRig {
  DispatchRig() : state(std::move(bench.engine), PublicationContext{}, UiHandle<PreviewState>{}) {
    state.ctx.poster = poster;
    auto [strip_tx, strip_rx] = channel<strips::StripWorkerMessage>();
    state.ctx.strips = std::move(strip_tx);
    strips = std::make_unique<Receiver<strips::StripWorkerMessage>>(std::move(strip_rx));
  }
  // Whether the media state was reset (the strip worker told to clear).
  bool media_reset() {
    bool cleared = false;
    while (auto got = strips->try_recv())
      if (std::holds_alternative<strips::StripWorkerMessage::ClearProxies>(got->value)) cleared = true;
    return cleared;
  }

  engine::testing::Bench bench;
  std::shared_ptr<CountingPoster> poster = std::make_shared<CountingPoster>();
  WorkerState state;
  std::unique_ptr<Receiver<strips::StripWorkerMessage>> strips;
};

TEST(AgentBridgeDispatch, ReplayAndSnapshotAreAnsweredOnTheirReplyChannels) {
  DispatchRig rig;
  const std::uint64_t id = rig.state.engine.project.id;
  auto [reply_tx, reply_rx] = bounded_channel<PlanReply>(1);
  StagedPlan plan{{step("add_marker", R"({"at":1,"name":"m"})")}};
  dispatch_command(C::ApplyAgentPlan{plan, std::move(reply_tx), id}, rig.state);
  auto reply = reply_rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(*reply);

  auto [other_tx, other_rx] = bounded_channel<PlanReply>(1);
  dispatch_command(C::ApplyAgentPlan{plan, std::move(other_tx), id + 7}, rig.state);
  auto refused = other_rx.try_recv();
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error(), kOtherProjectRefusal);

  auto [snap_tx, snap_rx] = bounded_channel<models::Project>(1);
  dispatch_command(C::SnapshotProject{std::move(snap_tx)}, rig.state);
  auto snapshot = snap_rx.try_recv();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, rig.state.engine.project);
  EXPECT_EQ(snapshot->timeline.markers.size(), 1U);

  // A requester that went away: the answers are dropped, the worker goes on.
  auto [gone_tx, gone_rx] = bounded_channel<PlanReply>(1);
  { auto gone = std::move(gone_rx); }
  dispatch_command(C::ApplyAgentPlan{plan, std::move(gone_tx), id}, rig.state);
  EXPECT_EQ(rig.state.engine.project.timeline.markers.size(), 2U) << "the project keeps what was applied";
}

TEST(AgentBridgeDispatch, AWithdrawnMaintenanceIsNeverAnsweredAndResetsNothing) {
  DispatchRig rig;
  auto [snap_tx, snap_rx] = bounded_channel<models::Project>(1);
  auto [verdict_tx, verdict_rx] = bounded_channel<bool>(1);
  auto claim = std::make_shared<ReplyClaim>();
  ASSERT_TRUE(claim->withdraw());
  (void)verdict_tx.send(true);
  dispatch_command(C::CacheMaintenance{std::move(snap_tx), std::move(verdict_rx), claim}, rig.state);
  auto snapshot = snap_rx.try_recv();
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error(), RecvError::Disconnected) << "the snapshot channel was dropped unanswered";
  EXPECT_FALSE(rig.media_reset());
  EXPECT_EQ(claim->state(), ReplyClaim::State::Withdrawn);
}

TEST(AgentBridgeDispatch, AClaimedMaintenanceSendsTheSnapshotThenWaitsForTheVerdict) {
  struct Case {
    std::optional<bool> verdict;  // none: the requester drops its sender
    bool reset;
  };
  for (const Case c : {Case{true, true}, Case{false, false}, Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.verdict ? (*c.verdict ? "yes" : "no") : "dropped");
    DispatchRig rig;
    auto [snap_tx, snap_rx] = bounded_channel<models::Project>(1);
    auto [verdict_tx, verdict_rx] = bounded_channel<bool>(1);
    auto claim = std::make_shared<ReplyClaim>();
    const models::Project expected = rig.state.engine.project;
    // The requester: waits for the snapshot, then decides.
    std::thread requester([&, verdict_tx = std::move(verdict_tx), snap_rx = std::move(snap_rx)]() mutable {
      auto snapshot = snap_rx.recv();
      EXPECT_TRUE(snapshot && *snapshot == expected);
      if (c.verdict) (void)verdict_tx.send(*c.verdict);
      { auto gone = std::move(verdict_tx); }
    });
    dispatch_command(C::CacheMaintenance{std::move(snap_tx), std::move(verdict_rx), claim}, rig.state);
    requester.join();
    EXPECT_EQ(claim->state(), ReplyClaim::State::Claimed);
    EXPECT_EQ(rig.media_reset(), c.reset);
  }
}

TEST(AgentBridgeDispatch, AMaintenanceWhoseSnapshotIsRefusedAnswersNo) {
  DispatchRig rig;
  auto [snap_tx, snap_rx] = bounded_channel<models::Project>(1);
  auto [verdict_tx, verdict_rx] = bounded_channel<bool>(1);
  { auto gone = std::move(snap_rx); }
  (void)verdict_tx.send(true);
  auto claim = std::make_shared<ReplyClaim>();
  EXPECT_FALSE(answer_cache_maintenance(rig.state.engine.project, std::move(snap_tx), std::move(verdict_rx), claim));
  EXPECT_EQ(claim->state(), ReplyClaim::State::Claimed);
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
