#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/action/dispatch.hpp"
#include "engine/action/indexes.hpp"
#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;

std::string error_of(const EngineResult<EngineOutcome>& r) { return r ? std::string("ok") : r.error().message(); }

TEST(Engine, CreationAndFreshProjects) {
  RenderLog render;
  Engine engine = Engine::create_untitled(0, cpu_render(&render)).value();
  EXPECT_EQ(engine.history.limit, 1u);
  EXPECT_EQ(engine.project.name, "untitled");
  EXPECT_EQ(engine.project.timeline.frame_rate, (models::Rational{24, 1}));
  EXPECT_TRUE(engine.project.timeline.tracks.empty());
  EXPECT_EQ(engine.revision, 0u);
  EXPECT_EQ(engine.saved_revision, 0u);

  engine.reset_project();
  ASSERT_EQ(engine.project.timeline.order.size(), 1u);
  const models::Track& main = *engine.project.timeline.track(engine.project.timeline.order.front());
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.kind, models::TrackKind::Video);
  EXPECT_TRUE(main.main);
  EXPECT_TRUE(main.enabled);
  EXPECT_EQ(engine.revision, 1u);
  EXPECT_EQ(engine.saved_revision, 1u);

  const RenderContextFactory broken = []() -> RenderResult<std::unique_ptr<RenderContext>> {
    return std::unexpected(RenderFailure{RenderFailure::Kind::Compositor, "no GPU adapter"});
  };
  auto failed = Engine::create_untitled(100, broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "no GPU adapter");
}

TEST(Engine, ReplaceProjectInstallsASavedProject) {
  Bench b;
  const auto track = b.track();
  b.clip(track, 0, 10);
  b.engine.begin_group();
  b.engine.project_path = "/tmp/somewhere.json";
  b.engine.set_look_override(LookOverride{models::ClipId{1}, std::nullopt, {}});
  b.engine.transform_override = std::pair(models::ClipId{1}, models::ClipTransform{});
  const int clears = b.render.clear_caches;

  b.engine.replace_project(new_project("other", 25, 1));
  EXPECT_EQ(b.engine.project.name, "other");
  EXPECT_EQ(b.engine.revision, b.engine.saved_revision);
  EXPECT_TRUE(b.engine.history.undo.empty());
  EXPECT_FALSE(b.engine.history.group);
  EXPECT_FALSE(b.engine.project_path);
  EXPECT_FALSE(b.engine.look_override);
  EXPECT_FALSE(b.engine.transform_override);
  EXPECT_EQ(b.render.clear_caches, clears + 1);
}

TEST(Engine, RevisionsOfEditsFailuresAndRules) {
  Bench b;
  const auto track = b.track();
  EXPECT_EQ(b.engine.revision, 1u);
  const std::size_t depth = b.engine.history.undo.size();
  auto failed = b.engine.apply(Action::RemoveClip{models::ClipId{999'999}});
  EXPECT_EQ(error_of(failed), "unknown clip: ClipId#999999");
  EXPECT_EQ(b.engine.revision, 1u);
  EXPECT_EQ(b.engine.history.undo.size(), depth);

  b.engine.set_project_rules("");
  EXPECT_EQ(b.engine.revision, 1u) << "the same rules change nothing";
  b.engine.set_project_rules("keep it short");
  EXPECT_EQ(b.engine.revision, 2u);
  EXPECT_EQ(b.engine.project.metadata.agent_rules, "keep it short");
  EXPECT_EQ(b.engine.history.undo.size(), depth);

  b.clip(track, 0, 10);
  EXPECT_EQ(b.engine.revision, 3u);
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.engine.revision, 4u);
}

TEST(Engine, SaveMarksTheRevisionAndBindsThePath) {
  Bench b;
  b.track();
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("morvane_engine_save_{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto path = dir / "project.morvane";
  const std::uint64_t revision = b.engine.revision;
  auto saved = b.engine.apply(Action::Project{ProjectAction{ProjectAction::SaveProject{path}}});
  ASSERT_TRUE(saved) << error_of(saved);
  EXPECT_EQ(saved->debug_string(), "Saved");
  EXPECT_EQ(b.engine.revision, revision);
  EXPECT_EQ(b.engine.saved_revision, revision);
  EXPECT_EQ(b.engine.project_path, std::optional(path));
  std::ifstream file(path);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.substr(0, written.find_last_not_of('\n') + 1), b.bytes());

  auto refused = b.engine.apply(Action::Project{ProjectAction{ProjectAction::SaveProject{dir / "missing" / "p.json"}}});
  EXPECT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<EngineError::Io>());
  EXPECT_EQ(b.engine.project_path, std::optional(path)) << "a failed save keeps the remembered path";
  b.track();
  EXPECT_NE(b.engine.revision, b.engine.saved_revision);
  std::filesystem::remove_all(dir);
}

TEST(Engine, ExportGoesToTheRendererWithProxiesOff) {
  Bench b;
  const std::uint64_t revision = b.engine.revision;
  auto out = b.engine.apply(Action::Project{ProjectAction{ProjectAction::Export{"/tmp/out.mp4"}}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->debug_string(), "Exported { frames: 12 }");
  EXPECT_TRUE(b.render.use_proxies);
  b.render.fail_export = true;
  auto failed = b.engine.apply(Action::Project{ProjectAction{ProjectAction::Export{"/tmp/out.mp4"}}});
  EXPECT_EQ(error_of(failed), "encoder refused the frame");
  EXPECT_TRUE(b.render.use_proxies) << "proxies come back on after a failed export too";
  EXPECT_EQ(b.engine.revision, revision);
  EXPECT_TRUE(b.engine.history.undo.empty());
}

TEST(Engine, RefusalsAndActionsNotBuiltYet) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 10);
  DispatchContext ctx = b.engine.context();
  auto exported = dispatch(ctx, Action::Project{ProjectAction{ProjectAction::Export{"/tmp/x"}}});
  EXPECT_EQ(exported.error().message(), "export: export is handled by Engine::apply, not dispatch");

  struct Case {
    Action action;
    std::string error;
  };
  const std::string invalid_range = "invalid time range (negative or zero duration where positive required)";
  Case cases[] = {
      {Action::DuckUnderVoice{{clip}, {clip}, 0, 0, 0, 0},
       "unsupported on this build: audio ducking needs the decoder's audio reader (deferred on mobile-support)"},
      {Action::DetectBeats{models::ClipId{999'999}},
       "unsupported on this build: beat detection must run as an async decode/analysis background job outside pure "
       "dispatch, then apply its result in a follow-up edit"},
      {Action::LinkClips{{}}, invalid_range},
      {Action::UnlinkClips{{}}, invalid_range},
      {Action::SetClipMask{models::ClipId{999'999}, std::nullopt}, "unknown clip: ClipId#999999"},
      {Action::Project{ProjectAction{ProjectAction::ImportMedia{"/nonexistent/a.mp4"}}},
       "No such file or directory (os error 2)"},
  };
  const std::string before = b.bytes();
  for (Case& c : cases) {
    const std::string name(c.action.name());
    auto out = b.engine.apply(std::move(c.action));
    EXPECT_EQ(error_of(out), c.error) << name;
  }
  EXPECT_TRUE(b.bytes() == before);
}

TEST(Engine, ErrorAndOutcomeTexts) {
  EXPECT_EQ(EngineError(models::ModelError::UnknownTrack{models::TrackId{4}}).message(), "unknown track: TrackId#4");
  EXPECT_EQ(EngineError(models::TimeError::overflow()).message(), "time arithmetic overflow");
  EXPECT_EQ(EngineError(EngineError::Import{"x"}).message(), "import failed: x");
  EXPECT_EQ(EngineError(EngineError::MediaNotFound{"/a.mp4"}).message(), "media file not found: /a.mp4");
  EXPECT_EQ(EngineOutcome(EngineOutcome::Edited{EditChange::UpdatedCanvas{}}).debug_string(), "Edited(UpdatedCanvas)");
  EXPECT_EQ(EngineOutcome(EngineOutcome::Imported{models::MediaId{3}}).debug_string(), "Imported { media: MediaId#3 }");
  EXPECT_EQ(EngineOutcome(EngineOutcome::Edited{EditChange::Created{models::ClipId{7}}}).debug_string(),
            "Edited(Created(ClipId#7))");
}

TEST(Engine, EffectPositionsAreNeverNarrowed) {
  models::Clip clip = models::Clip::make(models::ClipId{1}, models::ClipSource::Media{}, span(0, 10));
  clip.effects.push_back(models::EffectInstance{"blur", {}});
  EXPECT_EQ(effect_position(clip, 0).value(), 0u);
  const std::uint64_t wide = (std::uint64_t{1} << 32);  // would be 0 in 32 bits
  EXPECT_EQ(effect_position(clip, wide).error().message(), "invalid parameter: effect index 4294967296 out of range");
  EXPECT_EQ(effect_param_position("blur", 2, wide + 1).error().message(),
            "invalid parameter: effect 'blur' has no parameter at index 4294967297");
}

TEST(Engine, SinkRendersHandOverTheFrameAndReportTimingsAndFailures) {
  Bench b;
  EXPECT_EQ(b.engine.last_render_timings().composite_ms, 0.0);
  b.render.timings = RenderTimings{1.5, 2.5, 3.5};
  struct Keep final : FrameSink {
    RgbaImage image;
    void frame(RgbaImage taken) override { image = std::move(taken); }
  } sink;
  ASSERT_TRUE(b.engine.render_preview_scaled_into(ticks(7), 6, 4, true, sink));
  EXPECT_EQ(sink.image.width, 6u);
  EXPECT_EQ(sink.image.pixels.size(), 6u * 4u * 4u);
  const RenderTimings t = b.engine.last_render_timings();
  EXPECT_EQ(t.decode_ms, 1.5);
  EXPECT_EQ(t.raster_ms, 2.5);
  EXPECT_EQ(t.composite_ms, 3.5);

  b.render.fail_frames = RenderFailure{RenderFailure::Kind::Decode, "no frame at 7"};
  auto failed = b.engine.render_preview_scaled_into(ticks(7), 6, 4, false, sink);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("no frame at 7"), std::string::npos);
  ASSERT_EQ(b.render.sink_renders.size(), 2u);
  EXPECT_TRUE(b.render.sink_renders[0].sequential);
  EXPECT_FALSE(b.render.sink_renders[1].sequential);
}

TEST(Engine, OverridesReachThePreviewRenders) {
  Bench b;
  auto plain = b.engine.render_preview(ticks(0), 4, 4).value();
  EXPECT_EQ(plain.pixels[0], 0);
  b.engine.transform_override = std::pair(models::ClipId{1}, models::ClipTransform{});
  b.engine.set_live_override(std::pair(models::ClipId{1}, models::Generator{models::Generator::Effect{}}));
  b.engine.set_look_override(LookOverride{models::ClipId{1}, std::nullopt, {}});
  const std::uint64_t revision = b.engine.revision;
  EXPECT_EQ(b.engine.render_preview(ticks(0), 4, 4)->pixels[0], 7);

  struct Sink final : FrameSink {
    int frames = 0;
    void frame(RgbaImage) override { ++frames; }
  } sink;
  ASSERT_TRUE(b.engine.render_preview_into(ticks(0), true, sink));
  ASSERT_TRUE(b.engine.render_preview_scaled_into(ticks(0), 3, 3, false, sink));
  EXPECT_EQ(sink.frames, 2);
  EXPECT_EQ(b.engine.render_gesture_sprites(ticks(0), models::ClipId{5}, 2, 2)->value().clip.width, 2u);
  EXPECT_EQ(b.engine.revision, revision) << "overrides and renders raise no revision";

  const models::Clip media = models::Clip::make(models::ClipId{1}, models::ClipSource::Media{}, span(0, 10));
  EXPECT_FALSE(b.engine.render_generated_clip(media, 0));
  const models::Clip text = models::Clip::make(
      models::ClipId{2}, models::ClipSource::Generated{models::Generator{models::Generator::Text{}}}, span(0, 10));
  EXPECT_EQ(b.engine.render_generated_clip(text, 0)->width, 16u) << "rendered at the canvas size";
}

}  // namespace
}  // namespace morvane::engine
