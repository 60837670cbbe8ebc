// The worker's parts on the test thread: ids, the handle's client
// operations, claims, the dispatch's own arms, frame sizing and tiers, the
// frame cache and the projection.

#include <fstream>

#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/frame_cache.hpp"
#include "desktop/preview_worker/frame_fit.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/preview_worker/project.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "desktop/preview_worker/render.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;
using namespace std::chrono_literals;

TEST(PreviewIds, DecimalWithAtMostOneLeadingPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"-42", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++4", std::nullopt},
      {"4a", std::nullopt},
      {" 4", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_id(c.text), c.id);
  }
}

TEST(PreviewHandle, SpeedCurvePresetsAreTrimmedAndCheckedBeforeSending) {
  auto [tx, rx] = channel<PreviewCommand>();
  PreviewWorkerHandle handle(std::move(tx));

  handle.set_speed_curve("7", "\u00A0none\t");
  auto cleared = rx.try_recv();
  ASSERT_TRUE(cleared);
  ASSERT_TRUE(cleared->is<C::SetSpeedCurve>());
  EXPECT_FALSE(cleared->get_if<C::SetSpeedCurve>()->curve);

  handle.set_speed_curve("7", " plunge ");
  auto ramp = rx.try_recv();
  ASSERT_TRUE(ramp);
  EXPECT_EQ(ramp->get_if<C::SetSpeedCurve>()->curve, models::speed_curve_preset("plunge"));

  handle.set_speed_curve("7", "Plunge");
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty) << "names compare exactly";
  EXPECT_FALSE(captured_logs("set-speed-curve ignored: unknown preset preset=Plunge").empty());

  handle.set_speed_curve_point("7", -1, 2.0F);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  EXPECT_FALSE(captured_logs("set-speed-curve-point ignored: negative index index=-1").empty());
  handle.set_speed_curve_point("7", 0, 2.0F);
  EXPECT_TRUE(rx.try_recv());
}

TEST(ReplyClaim, OnlyTheFirstMoveFromPendingCounts) {
  ReplyClaim claimed;
  EXPECT_TRUE(claimed.claim());
  EXPECT_FALSE(claimed.withdraw());
  EXPECT_FALSE(claimed.claim());
  EXPECT_EQ(claimed.state(), ReplyClaim::State::Claimed);

  ReplyClaim withdrawn;
  EXPECT_TRUE(withdrawn.withdraw());
  EXPECT_FALSE(withdrawn.claim());
  EXPECT_EQ(withdrawn.state(), ReplyClaim::State::Withdrawn);
}

// A worker state on the test thread, publishing to a UI thread.
struct Desk {
  engine::testing::RenderLog render;
  std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
  std::shared_ptr<EditorState> editor = ui->run([] { return std::make_shared<EditorState>(); });
  std::shared_ptr<PreviewState> preview = ui->run([] { return std::make_shared<PreviewState>(); });
  WorkerState state = make_state();

  WorkerState make_state() {
    PublicationContext ctx;
    ctx.poster = ui;
    ctx.editor = ui->run([e = editor] { return UiHandle<EditorState>::bind_here(e); });
    auto handle = ui->run([p = preview] { return UiHandle<PreviewState>::bind_here(p); });
    return WorkerState(engine::Engine::create_untitled(100, engine::testing::cpu_render(&render)).value(),
                       std::move(ctx), std::move(handle));
  }
  ~Desk() {
    ui->run([] { return 0; });
  }
};

template <class R>
std::pair<ClaimedReply<R>, Receiver<R>> claimed_request() {
  auto [tx, rx] = bounded_channel<R>(1);
  return {ClaimedReply<R>{std::move(tx), std::make_shared<ReplyClaim>()}, std::move(rx)};
}

TEST(Dispatch, ClaimedCacheRequestsRunOnlyWhenClaimed) {
  Desk d;
  d.state.frames.insert(FrameKey{1, 1, std::pair(2u, 2u)}, std::make_shared<const RgbaImage>(RgbaImage{2, 2, {}}));

  auto [withdrawn, withdrawn_rx] = claimed_request<PreviewCacheCounts>();
  ASSERT_TRUE(withdrawn.claim->withdraw());
  dispatch_command(C::PreviewCacheStats{std::move(withdrawn)}, d.state);
  EXPECT_EQ(withdrawn_rx.try_recv().error(), RecvError::Disconnected) << "withdrawn: dropped without an answer";

  auto [clear, clear_rx] = claimed_request<PreviewCacheCounts>();
  auto claim = clear.claim;
  dispatch_command(C::ClearPreviewCache{std::move(clear)}, d.state);
  EXPECT_EQ(clear_rx.try_recv().value(), (PreviewCacheCounts{1, 16}));
  EXPECT_EQ(claim->state(), ReplyClaim::State::Claimed);
  EXPECT_EQ(d.state.frames.stats(), (PreviewCacheCounts{0, 0}));

  auto [gone, gone_rx] = claimed_request<PreviewCacheCounts>();
  { auto requester_left = std::move(gone_rx); }
  dispatch_command(C::PreviewCacheStats{std::move(gone)}, d.state);  // the answer is dropped quietly
}

TEST(Dispatch, FrameAndTransformCommandsAreInternalErrorsThatKeepTheEdits) {
  Desk d;
  dispatch_command(C::SetProjectRules{"unsaved work"}, d.state);
  const std::uint64_t revision = d.state.engine.revision;
  dispatch_command(C::RequestFrame{5}, d.state);
  dispatch_command(C::OverrideTransform{"1", 5, {}}, d.state);
  EXPECT_FALSE(captured_logs("ERROR morvane_desktop::preview_worker::dispatch: internal error: entered unreachable "
                             "code: frames are handled by the drain below")
                   .empty());
  EXPECT_FALSE(captured_logs("internal error: entered unreachable code: overrides are handled by the drain below")
                   .empty());
  EXPECT_EQ(d.state.engine.revision, revision);
  EXPECT_EQ(d.state.engine.project.metadata.agent_rules, "unsaved work");
  EXPECT_FALSE(d.state.engine.transform_override);
  EXPECT_TRUE(d.render.sink_renders.empty());
}

TEST(Dispatch, SmallArmsHandledInPlace) {
  Desk d;
  dispatch_command(C::SetLinkMode{false}, d.state);
  dispatch_command(C::SetMainLaneMagnet{false}, d.state);
  EXPECT_FALSE(d.state.link_mode);
  EXPECT_FALSE(d.state.main_lane_magnet);
  EXPECT_FALSE(captured_logs("link mode toggled enabled=false").empty());
  EXPECT_FALSE(captured_logs("main-lane magnet toggled enabled=false").empty());

  dispatch_command(C::CancelExport{}, d.state);
  EXPECT_TRUE(d.state.exports.flags.cancel->load()) << "set whether or not an export runs";

  const std::size_t pastes = captured_logs("paste ignored: clipboard empty").size();
  dispatch_command(C::Paste{0}, d.state);
  EXPECT_EQ(captured_logs("paste ignored: clipboard empty").size(), pastes + 1);

  dispatch_command(C::SetViewportSize{0, 0}, d.state);
  EXPECT_EQ(d.state.fit.viewport_width, 64u);
  EXPECT_TRUE(d.render.sink_renders.empty()) << "the drain that picked it up renders";
}

TEST(Dispatch, OwedFramesAndTickRateRereads) {
  EXPECT_TRUE(command_owes_frame(C::MoveClip{}));
  EXPECT_TRUE(command_owes_frame(C::Undo{}));
  EXPECT_TRUE(command_owes_frame(C::DeleteMedia{"1", true}));
  EXPECT_FALSE(command_owes_frame(C::DeleteMedia{"1", false}));
  EXPECT_FALSE(command_owes_frame(C::SetClipAudio{}));
  EXPECT_FALSE(command_owes_frame(C::SetLinkMode{}));
  EXPECT_FALSE(command_owes_frame(C::SetProjectRules{}));

  EXPECT_TRUE(command_rereads_tick_rate(C::OpenProject{}));
  EXPECT_TRUE(command_rereads_tick_rate(C::NewSession{}));
  EXPECT_TRUE(command_rereads_tick_rate(C::ApplyTemplate{}));
  EXPECT_FALSE(command_rereads_tick_rate(C::MoveClip{}));

  Desk d;
  d.state.engine.replace_project(engine::new_project("other rate", 30, 1));
  EXPECT_EQ(d.state.tick_rate, (models::Rational{24, 1}));
  // A template that cannot be read leaves the project as it is, at its own rate.
  dispatch_command(C::ApplyTemplate{"/nonexistent/template.morvanetemplate", {}}, d.state);
  EXPECT_EQ(d.state.tick_rate, (models::Rational{30, 1}));
}

TEST(FrameFit, ViewportSidesRiseToMultiplesOf64) {
  FrameFitState fit;
  EXPECT_EQ(preview_output_size(fit), std::pair(1280u, 720u)) << "before any viewport";
  EXPECT_TRUE(set_viewport_size(fit, 0, 0));
  EXPECT_EQ(std::pair(fit.viewport_width, fit.viewport_height), std::pair(64u, 64u));
  EXPECT_TRUE(set_viewport_size(fit, 100, 100));
  EXPECT_FALSE(set_viewport_size(fit, 120, 110)) << "both give 128 x 128";
  EXPECT_EQ(raise_to_viewport_step(1000), 1024u);
  EXPECT_EQ(raise_to_viewport_step(1080), 1088u);
  EXPECT_EQ(raise_to_viewport_step(1024), 1024u);
}

TEST(FrameFit, OutputSizePerTier) {
  struct Case {
    std::uint32_t width, height, tier;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  const Case cases[] = {
      {1024, 576, 0, {1024, 576}}, {1024, 576, 1, {717, 403}},   {1024, 576, 2, {512, 288}},
      {1024, 576, 3, {358, 202}},  {1920, 1088, 0, {1440, 816}}, {1920, 1088, 1, {1344, 762}},
      {3840, 2176, 0, {1440, 816}}, {3840, 2176, 2, {1440, 816}}, {3840, 2176, 3, {1344, 762}},
  };
  for (const Case& c : cases) {
    FrameFitState fit;
    set_viewport_size(fit, c.width, c.height);
    fit.tier = c.tier;
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " tier " << c.tier);
    EXPECT_EQ(preview_output_size(fit), c.size);
  }
  FrameFitState unset;
  unset.tier = 3;
  EXPECT_EQ(preview_output_size(unset), std::pair(1280u, 720u));
}

TEST(FrameFit, QualityTierFloorsStepsDownAndClimbsBackSlowly) {
  const auto t0 = std::chrono::steady_clock::now();
  FrameFitState fit;
  fit.last_change = t0;
  compute_quality_tier(fit, 400.0, t0);
  EXPECT_EQ(fit.tier, 3u);
  EXPECT_FALSE(captured_logs("preview quality floored by a very slow composite tier=3 scaled_ms=400").empty());
  EXPECT_EQ(fit.window_count, 0u) << "a change resets the window";

  FrameFitState down;
  down.last_change = t0;
  compute_quality_tier(down, 50.0, t0);
  EXPECT_EQ(down.tier, 1u);
  compute_quality_tier(down, 50.0, t0);
  EXPECT_EQ(down.tier, 2u) << "each change resets the average, so the next sample counts alone";

  // Up needs 8 calm samples and 3 s since the last change.
  for (int i = 0; i < 8; ++i) compute_quality_tier(down, 10.0, t0 + 1s);
  EXPECT_EQ(down.tier, 2u) << "too soon after the last change";
  compute_quality_tier(down, 10.0, t0 + 3s);
  EXPECT_EQ(down.tier, 1u);
  for (int i = 0; i < 7; ++i) compute_quality_tier(down, 10.0, t0 + 10s);
  EXPECT_EQ(down.tier, 1u) << "seven samples are not a calm window";
  compute_quality_tier(down, 10.0, t0 + 10s);
  EXPECT_EQ(down.tier, 0u);
}

SharedFrame blank_frame(std::uint32_t width, std::uint32_t height) {
  return std::make_shared<const RgbaImage>(RgbaImage{width, height, {}});  // the size alone is counted
}

TEST(FrameCache, EvictsTheLeastRecentlyUsedButNeverTheNewest) {
  FrameCache cache;
  const SizeBound bound = std::pair(1440u, 816u);
  for (std::int64_t tick = 0; tick < 57; ++tick) cache.insert({tick, 1, bound}, blank_frame(1440, 816));
  EXPECT_EQ(cache.stats(), (PreviewCacheCounts{57, 57ULL * 4'700'160}));
  ASSERT_TRUE(cache.find({0, 1, bound})) << "tick 0 is now the most recently used";
  cache.insert({57, 1, bound}, blank_frame(1440, 816));
  EXPECT_EQ(cache.stats().entries, 57u);
  EXPECT_TRUE(cache.find({0, 1, bound}));
  EXPECT_FALSE(cache.find({1, 1, bound})) << "the least recently used went";
  EXPECT_TRUE(cache.find({57, 1, bound}));

  FrameCache huge;
  huge.insert({0, 1, bound}, blank_frame(1440, 816));
  huge.insert({1, 1, bound}, blank_frame(20000, 20000));
  EXPECT_EQ(huge.stats().entries, 1u);
  EXPECT_TRUE(huge.find({1, 1, bound})) << "the newest stays even alone over budget";

  EXPECT_EQ(cache.clear(), (PreviewCacheCounts{57, 57ULL * 4'700'160}));
  EXPECT_EQ(cache.clear(), (PreviewCacheCounts{0, 0}));
}

TEST(FrameCache, KeysDifferByTickRevisionAndBound) {
  FrameCache cache;
  cache.insert({1, 1, std::pair(2u, 2u)}, blank_frame(2, 2));
  EXPECT_TRUE(cache.find({1, 1, std::pair(2u, 2u)}));
  EXPECT_FALSE(cache.find({2, 1, std::pair(2u, 2u)}));
  EXPECT_FALSE(cache.find({1, 2, std::pair(2u, 2u)}));
  EXPECT_FALSE(cache.find({1, 1, std::pair(2u, 3u)}));
  EXPECT_FALSE(cache.find({1, 1, std::nullopt}));
  cache.insert({1, 1, std::pair(2u, 2u)}, blank_frame(4, 4));
  EXPECT_EQ(cache.stats(), (PreviewCacheCounts{1, 64})) << "a replaced entry is not counted twice";
}

TEST(PreviewRender, RepeatedTicksComeFromTheCacheUntilAnEditOrAnOverride) {
  Desk d;
  auto& s = d.state;
  const models::RationalTime at{4, s.tick_rate};
  SharedFrame first = render_fitted_frame(s.engine, at, s.fit, s.frames, false);
  SharedFrame second = render_fitted_frame(s.engine, at, s.fit, s.frames, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second) << "the cached buffer itself, not a copy";
  EXPECT_EQ(d.render.sink_renders.size(), 1u);
  EXPECT_EQ(first->width, 1280u);

  s.engine.set_project_rules("an edit");
  EXPECT_NE(render_fitted_frame(s.engine, at, s.fit, s.frames, false), first);
  EXPECT_EQ(d.render.sink_renders.size(), 2u);

  s.engine.set_look_override(engine::LookOverride{models::ClipId{1}, std::nullopt, {}});
  render_fitted_frame(s.engine, at, s.fit, s.frames, false);
  render_fitted_frame(s.engine, at, s.fit, s.frames, false);
  EXPECT_EQ(d.render.sink_renders.size(), 4u) << "live overrides bypass the cache";
  s.engine.set_look_override(std::nullopt);
  render_fitted_frame(s.engine, at, s.fit, s.frames, true);
  EXPECT_EQ(d.render.sink_renders.size(), 5u) << "bursts bypass the cache";
  EXPECT_EQ(s.frames.stats().entries, 2u);
}

TEST(PreviewRender, SlowSamplesFloorTheTierAndFailuresKeepTheCache) {
  Desk d;
  auto& s = d.state;
  d.render.timings = engine::RenderTimings{900.0, 300.0, 100.0};  // decode time is not counted
  ASSERT_TRUE(render_fitted_frame(s.engine, {1, s.tick_rate}, s.fit, s.frames, false));
  EXPECT_EQ(s.fit.tier, 3u);
  EXPECT_FALSE(captured_logs("preview quality floored by a very slow composite tier=3 scaled_ms=400").empty());

  d.render.fail_frames = engine::RenderFailure{engine::RenderFailure::Kind::Decode, "broken file"};
  EXPECT_FALSE(render_fitted_frame(s.engine, {2, s.tick_rate}, s.fit, s.frames, false));
  EXPECT_FALSE(captured_logs("preview frame failed: ").empty());
  EXPECT_EQ(s.frames.stats().entries, 1u);
}

TEST(PreviewRender, DeliveredFramesReachThePreviewAndRefusedPostsAreLogged) {
  Desk d;
  auto& s = d.state;
  render_and_deliver_frame(s.engine, {3, s.tick_rate}, s.fit, s.frames, false, s.ctx, s.preview);
  SharedFrame cached = s.frames.find({3, s.engine.revision, std::pair(1280u, 720u)});
  EXPECT_EQ(d.ui->run([p = d.preview] { return p->frame; }), cached) << "delivery shares the cached buffer";

  d.ui->close_loop();
  render_and_deliver_frame(s.engine, {4, s.tick_rate}, s.fit, s.frames, false, s.ctx, s.preview);
  EXPECT_FALSE(captured_logs("failed to deliver preview frame to UI: event loop has ended").empty());
  EXPECT_EQ(s.frames.stats().entries, 2u) << "the frame stays cached";
}

TEST(Publication, FileStems) {
  struct Case {
    const char* path;
    const char* stem;
  };
  const Case cases[] = {
      {"/drafts/a/project.morvane", "project"}, {"/x/.cache", ".cache"}, {"/x/archive.tar.gz", "archive.tar"},
      {"/x/plain", "plain"},                    {"/x/..", ".."},         {"/x/trailing.", "trailing"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
}

TEST(Publication, ProjectionFillsTheEditorState) {
  morvane::testing::TempDir dir;
  Desk d;
  auto& s = d.state;
  publish_projection(s.engine, s.ctx);
  auto untitled = d.ui->run([e = d.editor] {
    return std::tuple(e->project_file_stem, e->project_file_path, e->has_project_file, e->projection_epoch);
  });
  EXPECT_EQ(untitled, std::tuple(std::string(), std::string(), false, 1));

  const auto kept = dir.path() / "kept.mov";
  std::ofstream(kept) << "x";
  for (const auto& path : {kept, dir.path() / "deleted.mov"}) {
    models::MediaSource media;
    media.id = *models::MediaId::next();
    media.path = path;
    media.frame_rate = {30, 1};
    ASSERT_TRUE(s.engine.project.insert_media(std::move(media)));
  }
  ASSERT_TRUE(s.engine.apply(engine::Action::AddTrack{models::TrackKind::Video, "V1", std::nullopt, false}));
  const auto project = dir.path() / "project.morvane";
  ASSERT_TRUE(save_project(s.engine, project, &s.ctx));
  auto bound = d.ui->run([e = d.editor] {
    return std::tuple(e->project_file_stem, e->project_file_path, e->has_project_file, e->missing_media_count,
                      e->can_undo, e->can_redo, e->has_unsaved_changes, e->project_view.media.size());
  });
  EXPECT_EQ(bound, std::tuple(std::string("project"), project.string(), true, 1, true, false, false, std::size_t{2}));
}

TEST(Publication, AClosedEventLoopIsLoggedAndTheMixerStillGetsItsCopy) {
  Desk d;
  auto [audio_tx, audio_rx] = channel<MixerCommand>();
  d.state.ctx.audio = std::move(audio_tx);
  d.ui->close_loop();
  publish_projection(d.state.engine, d.state.ctx);
  publish_session_reset(d.state.ctx);
  publish_session_error(d.state.ctx, "oops");
  EXPECT_FALSE(captured_logs("failed to publish project projection to UI: event loop has ended").empty());
  EXPECT_FALSE(captured_logs("failed to bump session epoch: event loop has ended").empty());
  EXPECT_FALSE(captured_logs("failed to publish session error: event loop has ended").empty());
  auto snapshot = audio_rx.try_recv();
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(std::holds_alternative<MixerCommand::Snapshot>(snapshot->value));
  EXPECT_EQ(std::get<MixerCommand::Snapshot>(snapshot->value).project->name, "untitled");
}

TEST(Publication, ClosuresOffTheUiThreadChangeNothing) {
  Desk d;
  ProjectProjection projection = build_projection(d.state.engine);
  projection.editor = d.state.ctx.editor;
  apply_projection(std::move(projection));  // on the test thread: the handle does not upgrade
  EXPECT_EQ(d.ui->run([e = d.editor] { return e->projection_epoch; }), 0);
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing

namespace morvane::desktop::preview_worker::testing {
namespace {

using Counts = PreviewCacheCounts;

auto stats_command() {
  return [](ClaimedReply<Counts> request) { return PreviewCommand{PreviewCommand::PreviewCacheStats{std::move(request)}}; };
}

TEST(ClaimedRequest, FailuresSayWhetherTheRequestCanStillRun) {
  std::atomic<bool> cancel{true};
  {
    auto [tx, rx] = channel<PreviewCommand>();
    PreviewWorkerHandle handle(std::move(tx));
    auto early = request_claimed<Counts>(handle, "measure", stats_command(), 1000ms, &cancel);
    EXPECT_EQ(early.error(), "measure request cancelled before worker claim; not started");
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty) << "nothing was sent";
  }
  {
    auto [tx, rx] = channel<PreviewCommand>();
    PreviewWorkerHandle handle(std::move(tx));
    { auto worker_gone = std::move(rx); }
    EXPECT_EQ((request_claimed<Counts>(handle, "measure", stats_command(), 30000ms)).error(),
              "measure request failed: preview worker is not running; not started");
  }
  {
    // Queued but never taken up: the time-out withdraws it, and the worker
    // that reaches it later runs nothing.
    auto [tx, rx] = channel<PreviewCommand>();
    PreviewWorkerHandle handle(std::move(tx));
    EXPECT_EQ((request_claimed<Counts>(handle, "measure", stats_command(), 30ms)).error(),
              "measure request timed out before worker claim; not started after 30 ms");
    auto late = rx.try_recv();
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->get_if<PreviewCommand::PreviewCacheStats>()->request.claim->claim());
  }
  {
    auto [tx, rx] = channel<PreviewCommand>();
    PreviewWorkerHandle handle(std::move(tx));
    std::thread worker([rx = std::move(rx)]() mutable {
      auto command = rx.recv();
      ASSERT_TRUE(command);
      ASSERT_TRUE(command->get_if<PreviewCommand::PreviewCacheStats>()->request.claim->claim());
      // ends holding the claim, without an answer
    });
    EXPECT_EQ((request_claimed<Counts>(handle, "measure", stats_command(), 30000ms)).error(),
              "measure request failed: preview worker stopped before replying; outcome unknown after worker claim");
    worker.join();
  }
}

TEST(ClaimedRequest, ACancelAfterTheClaimStillGetsTheAnswer) {
  auto [tx, rx] = channel<PreviewCommand>();
  PreviewWorkerHandle handle(std::move(tx));
  std::atomic<bool> cancel{false};
  std::thread worker([rx = std::move(rx), &cancel]() mutable {
    auto command = rx.recv();
    ASSERT_TRUE(command);
    auto& request = command->get_if<PreviewCommand::PreviewCacheStats>()->request;
    ASSERT_TRUE(request.claim->claim());
    cancel = true;
    std::this_thread::sleep_for(60ms);  // the requester sees the cancel meanwhile
    ASSERT_TRUE(request.reply.send(Counts{3, 12}));
  });
  auto answer = request_claimed<Counts>(handle, "measure", stats_command(), 30000ms, &cancel);
  worker.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (Counts{3, 12}));
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing

namespace morvane::desktop::preview_worker::testing {
namespace {

using engine::testing::Bench;

TEST(EditHelpers, LaneTracksAreNamedByKindAndPlacedByRow) {
  Bench b;
  b.track(models::TrackKind::Video, "one");
  b.track(models::TrackKind::Video, "two");
  b.track(models::TrackKind::Audio, "sound");
  const std::size_t before = b.engine.project.timeline.order.size();

  auto third = add_lane_track(b.engine, models::TrackKind::Video, 0);
  ASSERT_TRUE(third) << third.error();
  const models::Timeline& timeline = b.engine.project.timeline;
  EXPECT_EQ(timeline.track(*third)->name, "V3");

  auto sticker = add_lane_track(b.engine, models::TrackKind::Sticker, 10);
  ASSERT_TRUE(sticker);
  EXPECT_EQ(timeline.track(*sticker)->name, "ST1");
  EXPECT_EQ(timeline.order.size(), before + 2);
}

TEST(EditHelpers, EmptiedTracksGoUnlessMainOrPinned) {
  Bench b;
  b.engine.reset_project();
  const models::TrackId main = *b.engine.project.timeline.main_track();
  remove_track_if_emptied(b.engine, main);
  EXPECT_TRUE(b.engine.project.timeline.track(main)) << "the main track stays even without clips";

  Bench c;
  const models::TrackId empty = c.track(models::TrackKind::Audio, "empty");
  const models::TrackId full = c.track(models::TrackKind::Video, "full");
  c.clip(full, 0, 10);
  auto kept_out = c.engine.apply(engine::Action::AddTrack{models::TrackKind::Audio, "kept", std::nullopt, true});
  const auto kept = std::get<engine::EditChange::CreatedTrack>(kept_out->edit()->value).track;
  remove_track_if_emptied(c.engine, empty);
  remove_track_if_emptied(c.engine, full);
  remove_track_if_emptied(c.engine, kept);
  remove_track_if_emptied(c.engine, models::TrackId{999'999});
  EXPECT_FALSE(c.engine.project.timeline.track(empty));
  EXPECT_TRUE(c.engine.project.timeline.track(full));
  EXPECT_TRUE(c.engine.project.timeline.track(kept)) << "pinned";
}

TEST(EditHelpers, LinkPartnersAndApplyMessages) {
  Bench b;
  const models::TrackId top = b.track(models::TrackKind::Video, "top");
  const models::ClipId a = b.clip(top, 0, 10);
  const models::ClipId lone = b.clip(top, 20, 10);
  const models::TrackId sound = b.track(models::TrackKind::Audio, "sound");
  auto added = add_content_clip(b.engine, sound, models::ClipSource::Media{b.video, engine::testing::span(0, 10)}, 0, 10);
  ASSERT_TRUE(added) << added.error();
  EXPECT_FALSE(apply_or_message(b.engine, engine::Action::LinkClips{{a, *added}}));

  auto partners = linked_partner_ids(b.engine.project, *added);
  std::sort(partners.begin(), partners.end(), [](auto l, auto r) { return l.value < r.value; });
  EXPECT_EQ(partners, (std::vector<models::ClipId>{a, *added}));
  EXPECT_EQ(linked_partner_ids(b.engine.project, lone), std::vector<models::ClipId>{lone});
  EXPECT_EQ(linked_partner_ids(b.engine.project, models::ClipId{987'654}),
            std::vector<models::ClipId>{models::ClipId{987'654}});

  auto refused = apply_or_message(b.engine, engine::Action::LinkClips{{}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->empty());
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
