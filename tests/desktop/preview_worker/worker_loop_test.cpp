// The worker on real threads: commands queued through its channel, the CPU
// render stand-in, and a plain thread as the UI thread.

#include <algorithm>
#include <fstream>
#include <future>
#include <tuple>
#include <sstream>

#include "desktop/preview_worker/worker_loop.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thread_census.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;

TEST(WorkerLoop, QueuedFrameRequestsGiveOneBurstRenderThenOneSettledRender) {
  WorkerRig rig;
  for (std::int64_t tick = 0; tick < 10; ++tick) rig.queue(C::RequestFrame{tick * 3});
  rig.start();
  ASSERT_TRUE(rig.ui->wait_until([w = rig.window] { return w->shown.size() >= 2; }));
  rig.finish();
  ASSERT_EQ(rig.render.sink_renders.size(), 2u);
  EXPECT_EQ(rig.render.sink_renders[0].tick, 27);
  EXPECT_TRUE(rig.render.sink_renders[0].sequential) << "the coalesced batch is a burst";
  EXPECT_EQ(rig.render.sink_renders[1].tick, 27);
  EXPECT_FALSE(rig.render.sink_renders[1].sequential) << "the settled frame renders at full quality";
  EXPECT_EQ(rig.frames_shown(), 2u);
}

TEST(WorkerLoop, OnlyCommandsThatChangeThePictureOweAFrame) {
  struct Case {
    const char* why;
    std::vector<std::function<C()>> commands;
    std::size_t renders;
  };
  const Case cases[] = {
      {"the magnet may move main-track clips", {[] { return C{C::SetMainLaneMagnet{true}}; }}, 1},
      {"link mode changes no clip", {[] { return C{C::SetLinkMode{false}}; }}, 0},
      {"a burst of edits costs one render",
       {[] { return C{C::SetMainLaneMagnet{false}}; }, [] { return C{C::SetMainLaneMagnet{true}}; },
        [] { return C{C::SetProjectRules{"r"}}; }},
       1},
      {"equal viewports after raising render once",
       {[] { return C{C::SetViewportSize{100, 100}}; }, [] { return C{C::SetViewportSize{120, 110}}; }},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WorkerRig rig;
    for (const auto& make : c.commands) rig.queue(make());
    rig.run_to_end();
    EXPECT_EQ(rig.render.sink_renders.size(), c.renders);
  }
}

TEST(WorkerLoop, ViewportSizesAreRaisedBeforeRendering) {
  WorkerRig rig;
  rig.queue(C::SetViewportSize{100, 100});
  rig.queue(C::SetViewportSize{120, 110});
  rig.run_to_end();
  ASSERT_EQ(rig.render.sink_renders.size(), 1u);
  EXPECT_EQ(rig.render.sink_renders[0].width, 128u);
  EXPECT_EQ(rig.render.sink_renders[0].height, 128u);
}

TEST(WorkerLoop, ClosingEverySenderEndsAfterTheQueuedCommandsWithoutALogLine) {
  WorkerRig rig;
  rig.queue(C::SetProjectRules{"first"});
  rig.queue(C::SetProjectRules{"kept to the end"});
  const std::string loop_target = "morvane_desktop::preview_worker::worker_loop";
  const std::size_t lines_before = captured_logs(loop_target).size();
  rig.run_to_end();
  const auto lines = captured_logs(loop_target);
  ASSERT_EQ(lines.size(), lines_before + 1) << "only the start-up line";
  EXPECT_NE(lines.back().find("preview worker ready (empty project) duration_ticks=0 tl_rate=24/1"), std::string::npos);
  auto [rules, unsaved, epoch] = rig.on_ui([w = rig.window] {
    return std::tuple(w->editor->project_view.rules, w->editor->has_unsaved_changes, w->editor->projection_epoch);
  });
  EXPECT_EQ(rules, "kept to the end");
  EXPECT_TRUE(unsaved) << "the worker does not save on its way out";
  EXPECT_EQ(epoch, 3) << "start, then one per rules change";
}

TEST(WorkerLoop, AutosaveWritesTheBoundFileAfterTheLastEdit) {
  morvane::testing::TempDir dir;
  const auto path = dir.path() / "autosaved.morvane";
  WorkerRig rig;
  rig.queue(C::SaveProject{path});
  rig.queue(C::SetProjectRules{"written by the autosave"});
  rig.start();
  ASSERT_TRUE(rig.ui->wait_until([w = rig.window] {
    return w->editor->project_view.rules == "written by the autosave" && !w->editor->has_unsaved_changes;
  }));
  rig.finish();
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("written by the autosave"), std::string::npos);
}

TEST(WorkerLoop, AStopHandlesWhatIsQueuedAndWritesTheDueAutosaveWhileSendersLive) {
  morvane::testing::TempDir dir;
  const auto path = dir.path() / "stopped.morvane";
  WorkerRig rig;
  rig.queue(C::SaveProject{path});
  rig.queue(C::SetProjectRules{"edited just before the quit"});
  rig.request_stop();  // before the start: the autosave cannot have come due on its own
  rig.start();
  rig.join();  // `rig.handle` is still open: the stop alone ends the loop
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("edited just before the quit"), std::string::npos) << "the pending autosave was written";
  EXPECT_FALSE(rig.on_ui([w = rig.window] { return w->editor->has_unsaved_changes; }));
  EXPECT_FALSE(rig.handle.send(C::Undo{})) << "the worker is gone";
}

TEST(WorkerLoop, TheReadyMessageCarriesTheProjectItStartsOn) {
  models::Project project = engine::new_project("long", 30, 1);
  const models::TrackId lane{1};
  ASSERT_TRUE(project.timeline.add_track(models::Track::make(lane, models::TrackKind::Sticker, "lane")));
  ASSERT_TRUE(project.timeline.insert_clip(
      lane, models::Clip::make(models::ClipId{100},
                               models::ClipSource::Generated{
                                   models::Generator{models::Generator::SolidColor{{200, 40, 40, 255}}}},
                               {{0, {30, 1}}, {90, {30, 1}}})));
  WorkerRig rig;
  const WorkerReady ready = rig.start(std::move(project));
  rig.finish();
  EXPECT_EQ(ready.duration_ticks, 90);
  EXPECT_EQ(ready.frame_rate, (models::Rational{30, 1}));
  EXPECT_FALSE(captured_logs("preview worker ready duration_ticks=90 tl_rate=30/1").empty());

  WorkerRig untitled;
  EXPECT_EQ(untitled.start().duration_ticks, 0);
}

TEST(WorkerLoop, AnUntitledProjectIsNeverAutosaved) {
  // Other tests of this process may have logged save failures of their own.
  const auto earlier = captured_logs("save failed").size();
  WorkerRig rig;
  rig.queue(C::SetProjectRules{"nowhere to go"});
  auto [stats_tx, stats_rx] = bounded_channel<PreviewCacheCounts>(1);
  rig.queue(C::PreviewCacheStats{{std::move(stats_tx), std::make_shared<ReplyClaim>()}});
  rig.run_to_end();
  EXPECT_TRUE(stats_rx.try_recv());
  EXPECT_EQ(captured_logs("save failed").size(), earlier);
}

TEST(WorkerLoop, SnapshotAndHandleRequestsAreAnsweredAcrossThreads) {
  WorkerRig rig;
  rig.queue(C::SetProjectRules{"snap"});
  rig.start();
  {
    PreviewWorkerHandle copy = rig.handle;  // another thread's own sender
    auto snapshot = std::async(std::launch::async, [&copy] { return copy.snapshot_project(); }).get();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->metadata.agent_rules, "snap");
    auto replayed = std::async(std::launch::async, [&copy, id = snapshot->id] {
                      return copy.apply_agent_plan({}, id);
                    }).get();
    ASSERT_TRUE(replayed) << "the worker answers a replay";
    EXPECT_TRUE(*replayed);
  }
  rig.finish();

  auto [tx, rx] = channel<PreviewCommand>();
  PreviewWorkerHandle orphan(std::move(tx));
  { auto worker_gone = std::move(rx); }
  EXPECT_FALSE(orphan.snapshot_project()) << "a worker that is gone answers nothing, at once";
  EXPECT_FALSE(orphan.send(C::Undo{}));
}

TEST(WorkerLoop, StartPreviewWorkerWaitsForReadyAndNamesItsThread) {
  WorkerRig rig;  // for its UI thread and records
  engine::testing::RenderLog render;
  auto running = start_preview_worker(rig.ctx, {}, engine::testing::cpu_render(&render));
  ASSERT_TRUE(running);
  auto snapshot = running->handle.snapshot_project();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->name, "untitled");
  const auto threads = morvane::testing::other_threads();
  EXPECT_NE(std::find(threads.begin(), threads.end(), "morvane-preview"), threads.end());
  { auto gone = std::move(running->handle); }
  running->thread.join();
  EXPECT_TRUE(running->thread.finished());

  engine::RenderContextFactory failing = []() -> engine::RenderResult<std::unique_ptr<engine::RenderContext>> {
    return std::unexpected(engine::RenderFailure{engine::RenderFailure::Kind::Compositor, "no GPU"});
  };
  EXPECT_FALSE(start_preview_worker(rig.ctx, {}, failing));
  EXPECT_FALSE(captured_logs("preview worker exited: ").empty());
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing

namespace morvane::desktop::preview_worker::testing {
namespace {

TEST(WorkerLoop, LiveOverridesCoalesceToTheNewestBeforeOneRender) {
  WorkerRig rig;
  for (int i = 0; i < 5; ++i) {
    rig.queue(PreviewCommand::OverrideLook{"1", 10 + i, "", 1.0F, {}});
    rig.queue(PreviewCommand::RequestFrame{40 + i});
  }
  rig.run_to_end();
  ASSERT_EQ(rig.render.sink_renders.size(), 1u);
  EXPECT_EQ(rig.render.sink_renders[0].tick, 44) << "the newest tick of the batch";
  EXPECT_FALSE(rig.render.sink_renders[0].sequential);
}

TEST(WorkerLoop, ASlowForwardStepPrefetchesTheNextFrame) {
  WorkerRig rig;
  rig.start();
  rig.queue(PreviewCommand::RequestFrame{0});
  ASSERT_TRUE(rig.ui->wait_until([w = rig.window] { return w->shown.size() >= 1; }));
  rig.queue(PreviewCommand::RequestFrame{3});
  ASSERT_TRUE(rig.ui->wait_until([w = rig.window] { return w->shown.size() >= 2; }));
  rig.finish();
  ASSERT_EQ(rig.render.sink_renders.size(), 3u);
  EXPECT_EQ(rig.render.sink_renders[1].tick, 3);
  EXPECT_EQ(rig.render.sink_renders[2].tick, 6) << "the tick that continues the step";
  EXPECT_EQ(rig.frames_shown(), 2u) << "a prefetch is not shown";
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
