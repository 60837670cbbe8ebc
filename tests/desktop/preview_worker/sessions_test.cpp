// The project and session commands on the test thread: save, open, new
// session and template with their guards, relinks, media deletion, and the
// binding of proxies.

#include <cstdlib>
#include <fstream>

#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/project.hpp"
#include "desktop/preview_worker/proxy_binding.hpp"
#include "desktop/preview_worker/sessions.hpp"
#include "render/engine_services.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;
using engine::ProjectAction;

engine::Action project_action(ProjectAction::Variant value) { return engine::Action::Project{ProjectAction{std::move(value)}}; }

decoder::testing::VideoFixture fixture(int width, int height, int frames) {
  decoder::testing::VideoFixture f;
  f.width = width;
  f.height = height;
  f.frames = frames;
  return f;
}

// Drafts live under a temporary data root for the test's length.
class DataRoot {
 public:
  explicit DataRoot(const std::filesystem::path& root) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~DataRoot() {
    if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }

 private:
  std::optional<std::string> saved_;
};

// Fails the probe of one path and answers every other one from the decoder.
class FailingProber final : public engine::MediaProber {
 public:
  std::expected<engine::MediaProbe, engine::DecodeFailure> probe(const std::filesystem::path& path) override {
    if (path == fail) return std::unexpected(engine::DecodeFailure{engine::DecodeFailure::Kind::Open, "refused"});
    return inner->probe(path);
  }
  std::shared_ptr<engine::MediaProber> inner = render::decoder_media_prober();
  std::filesystem::path fail;
};

struct Rig {
  Rig() : state(make_engine(), PublicationContext{}, UiHandle<PreviewState>{}) {
    state.ctx.poster = ui;
    auto [thumb_tx, thumb_rx] = channel<ThumbnailRequest>();
    auto [strip_tx, strip_rx] = channel<strips::StripWorkerMessage>();
    auto [proxy_tx, proxy_rx] = channel<ProxyRequest>();
    state.ctx.thumbnails = std::move(thumb_tx);
    state.ctx.strips = std::move(strip_tx);
    state.ctx.proxies = std::move(proxy_tx);
    thumbnails = std::make_unique<Receiver<ThumbnailRequest>>(std::move(thumb_rx));
    strips = std::make_unique<Receiver<strips::StripWorkerMessage>>(std::move(strip_rx));
    proxies = std::make_unique<Receiver<ProxyRequest>>(std::move(proxy_rx));
  }
  engine::Engine make_engine() {
    auto e = engine::Engine::create(100, engine::new_project("test", 30, 1), engine::testing::cpu_render(&render)).value();
    e.prober = render::decoder_media_prober();
    return e;
  }
  std::filesystem::path video(const std::string& name, int width = 64, int height = 32) {
    const auto path = dir.path() / name;
    decoder::testing::write_test_video(path, fixture(width, height, 10));
    return path;
  }
  models::MediaId import(const std::filesystem::path& path) {
    auto out = state.engine.apply(project_action(ProjectAction::ImportMedia{path}));
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    return out->get_if<engine::EngineOutcome::Imported>()->media;
  }
  std::size_t drain_thumbnails() {
    std::size_t n = 0;
    while (thumbnails->try_recv()) ++n;
    return n;
  }

  engine::testing::RenderLog render;
  std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
  ::morvane::testing::TempDir dir;
  WorkerState state;
  std::unique_ptr<Receiver<ThumbnailRequest>> thumbnails;
  std::unique_ptr<Receiver<strips::StripWorkerMessage>> strips;
  std::unique_ptr<Receiver<ProxyRequest>> proxies;
};

template <class R>
std::pair<ClaimedReply<R>, Receiver<R>> reply_slot() {
  auto [tx, rx] = bounded_channel<R>(1);
  return {ClaimedReply<R>{std::move(tx), std::make_shared<ReplyClaim>()}, std::move(rx)};
}

TEST(PreviewSave, UnboundEngineSavesNothingAndLogsNothing) {
  Rig rig;
  const auto before = captured_logs("morvane_desktop::preview_worker::project").size();
  const auto saved = save_tracked(rig.state, std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "save project failed: no current project path is bound");
  EXPECT_EQ(captured_logs("morvane_desktop::preview_worker::project").size(), before);
}

TEST(PreviewSessions, OpeningWithMovedMediaCountsThemAndQueuesNoWorkForThem) {
  Rig rig;
  const auto kept = rig.video("kept.mp4");
  const auto moved = rig.video("moved.mp4");
  rig.import(kept);
  const auto gone = rig.import(moved);
  const auto project = rig.dir.path() / "p.morvane";
  ASSERT_TRUE(save_tracked(rig.state, project));
  std::filesystem::rename(moved, rig.dir.path() / "elsewhere.mp4");
  (void)rig.drain_thumbnails();

  C::OpenProject open{project};
  rig.state.engine.reset_project();
  handle_open(rig.state, open);
  ASSERT_EQ(rig.state.engine.project.media_pool.size(), 2u);
  EXPECT_EQ(count_missing_media(rig.state.engine.project), 1u);
  std::vector<models::MediaId> queued;
  while (auto t = rig.thumbnails->try_recv()) queued.push_back(t->media_id);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0], gone);
  while (auto s = rig.strips->try_recv()) {
    const auto* reg = std::get_if<strips::StripWorkerMessage::RegisterMedia>(&s->value);
    ASSERT_NE(reg, nullptr);
    EXPECT_NE(reg->media, gone);
  }

  auto [request, answer] = reply_slot<SessionReply>();
  ::morvane::testing::TempDir data;
  DataRoot root(data.path());
  C::OpenProjectWithReply reply_open{project, std::move(request)};
  handle_open(rig.state, reply_open);
  auto got = answer.try_recv();
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got) << "only draft projects may be opened through the reply";
  EXPECT_EQ(got->error(), "open project refused: " + project.string() + " is not a draft project path");
}

TEST(PreviewSessions, AFailedSaveKeepsTheDirtyProjectOpenUntilASaveSucceeds) {
  Rig rig;
  const auto folder = rig.dir.path() / "sub";
  std::filesystem::create_directory(folder);
  const auto other = rig.dir.path() / "other.morvane";
  ASSERT_TRUE(save_tracked(rig.state, other));
  ASSERT_TRUE(save_tracked(rig.state, folder / "p.morvane"));
  rig.import(rig.video("a.mp4"));  // unsaved change
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(save_tracked(rig.state, std::nullopt));
  const auto pool = rig.state.engine.project.media_pool.size();

  auto [request, answer] = reply_slot<SessionReply>();
  C::NewSessionWithReply fresh{std::move(request)};
  handle_new_session(rig.state, fresh);
  auto got = answer.try_recv();
  ASSERT_TRUE(got && *got);
  EXPECT_FALSE((*got)->ok);
  EXPECT_TRUE((*got)->user_message.starts_with("Couldn't save the current project; it stays open: save failed for "))
      << (*got)->user_message;
  C::OpenProject open{other};
  handle_open(rig.state, open);
  EXPECT_EQ(rig.state.engine.project.media_pool.size(), pool) << "the unsaved project is still open";

  std::filesystem::create_directory(folder);
  ASSERT_TRUE(save_tracked(rig.state, std::nullopt));
  handle_open(rig.state, open);
  EXPECT_TRUE(rig.state.engine.project.media_pool.empty()) << "a good save lifts the guard";
  EXPECT_EQ(rig.state.engine.project_path, other);
}

TEST(PreviewSessions, ReplySaveOnlyWritesDraftProjects) {
  Rig rig;
  ::morvane::testing::TempDir data;
  DataRoot root(data.path());
  const auto outside = rig.dir.path() / "p.morvane";
  auto [request, answer] = reply_slot<SaveReply>();
  C::SaveProjectWithReply save{outside, std::move(request)};
  handle_save(rig.state, save);
  auto got = answer.try_recv();
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error(), "save project refused: " + outside.string() + " is not a draft project path");
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(rig.state.engine.project_path);
}

TEST(PreviewSessions, TemplateWhoseDraftCannotBeCreatedIsReportedUncertain) {
  Rig rig;
  const auto template_path = rig.dir.path() / "t.morvanetemplate";
  models::TemplateMeta meta;
  meta.name = "demo";
  ASSERT_TRUE(rig.state.engine.apply(project_action(ProjectAction::SaveTemplate{meta, template_path})));
  // The data root is a file, so no draft folder can be made below it.
  const auto blocker = rig.dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  DataRoot root(blocker);

  auto outcome = apply_template_session(rig.state.engine, template_path, {});
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.uncertain);
  EXPECT_TRUE(outcome.user_message.starts_with("The template was applied but a project draft couldn't be created: "))
      << outcome.user_message;
  EXPECT_FALSE(captured_logs("apply template outcome uncertain/partially committed: " + template_path.string() +
                             " replaced the in-memory session, but creating an app-owned draft failed: ")
                   .empty());
}

TEST(PreviewRelink, FolderRelinkPreflightsEveryCandidateBeforeChangingAnything) {
  Rig rig;
  const auto a = rig.import(rig.video("a.mp4"));
  const auto b = rig.import(rig.video("b.mp4"));
  const auto a_path = rig.state.engine.project.media(a)->path;
  const auto b_path = rig.state.engine.project.media(b)->path;
  std::filesystem::remove(a_path);
  std::filesystem::remove(b_path);
  const auto folder = rig.dir.path() / "found";
  std::filesystem::create_directory(folder);

  auto none = relink_media_folder(rig.state.engine, folder, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No missing media files were found in " + folder.string() +
                              ". Pick individual files or choose a folder that contains them.");

  decoder::testing::write_test_video(folder / "a.mp4", fixture(64, 32, 10));
  std::ofstream(folder / "b.mp4") << "not a video";
  auto failed = relink_media_folder(rig.state.engine, folder, nullptr);
  ASSERT_FALSE(failed);
  const std::string prefix = "folder relink preflight failed for media " + b.to_string() + " at " +
                             std::filesystem::canonical(folder / "b.mp4").string() + ": ";
  EXPECT_TRUE(failed.error().starts_with(prefix)) << failed.error();
  EXPECT_TRUE(failed.error().ends_with("; no media was relinked")) << failed.error();
  EXPECT_EQ(rig.state.engine.project.media(a)->path, a_path);
  EXPECT_EQ(rig.state.engine.project.media(b)->path, b_path);

  // Both files probe well, but the engine refuses the second relink.
  std::filesystem::remove(folder / "b.mp4");
  decoder::testing::write_test_video(folder / "b.mp4", fixture(64, 32, 10));
  auto prober = std::make_shared<FailingProber>();
  prober->fail = std::filesystem::canonical(folder / "b.mp4");
  rig.state.engine.prober = prober;
  auto partial = relink_media_folder(rig.state.engine, folder, nullptr);
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().starts_with(
      "folder relink completed with individual failures; non-undoable successful relinks remain applied for media "
      "ids [" + a.to_string() + "]; folder relink failed for media " + b.to_string()))
      << partial.error();
  EXPECT_EQ(rig.state.engine.project.media(a)->path, std::filesystem::canonical(folder / "a.mp4"));
  EXPECT_EQ(rig.state.engine.project.media(b)->path, b_path);
}

TEST(PreviewMedia, DeletingMediaWithItsClipsRemovesTheTrackItEmptied) {
  Rig rig;
  const auto media = rig.import(rig.video("a.mp4"));
  auto& engine = rig.state.engine;
  if (!engine.project.timeline.main_track()) {
    ASSERT_TRUE(engine.apply(engine::Action::AddTrack{models::TrackKind::Video, "Main", std::nullopt, false}));
  }
  ASSERT_TRUE(engine.apply(engine::Action::AddTrack{models::TrackKind::Video, "V2", std::nullopt, false}));
  models::TrackId lane{};
  for (const auto& [id, track] : engine.project.timeline.tracks)
    if (track.name == "V2") lane = id;
  const auto source = engine.project.media(media);
  ASSERT_TRUE(engine.apply(engine::Action::AddClip{lane, media, {models::RationalTime{0, source->frame_rate}, models::RationalTime{5, source->frame_rate}}, models::RationalTime{0, engine::testing::fps30}}));
  const auto tracks = engine.project.timeline.tracks.size();

  C::DeleteMedia remove{std::to_string(media.value), true};
  handle_delete_media(rig.state, remove);
  EXPECT_EQ(engine.project.media(media), nullptr);
  EXPECT_EQ(engine.project.timeline.tracks.size(), tracks - 1);
  EXPECT_EQ(engine.project.timeline.track(lane), nullptr);
  ASSERT_TRUE(engine::history_undo(engine));
  EXPECT_NE(engine.project.media(media), nullptr) << "one undo step brings everything back";
  EXPECT_NE(engine.project.timeline.track(lane), nullptr);
}

TEST(PreviewMedia, AFailedMediaRemovalRollsTheClipRemovalsBack) {
  Rig rig;
  const auto media = rig.import(rig.video("a.mp4"));
  auto& engine = rig.state.engine;
  const auto rate = engine.project.media(media)->frame_rate;
  std::vector<models::TrackId> lanes;
  for (const char* name : {"Main", "V2", "V3"}) {
    ASSERT_TRUE(engine.apply(engine::Action::AddTrack{models::TrackKind::Video, name, std::nullopt, false}));
    for (const auto& [id, track] : engine.project.timeline.tracks)
      if (track.name == name) lanes.push_back(id);
  }
  for (const models::TrackId lane : lanes)
    ASSERT_TRUE(engine.apply(engine::Action::AddClip{lane, media, {models::RationalTime{0, rate}, models::RationalTime{5, rate}},
                                                    models::RationalTime{0, engine::testing::fps30}}));
  // A lane missing from the order keeps its clip out of the walk, so the
  // media is still in use when its removal is tried.
  std::erase(engine.project.timeline.order, lanes[2]);
  const auto before = engine::testing::project_bytes(engine.project);

  C::DeleteMedia remove{std::to_string(media.value), true};
  handle_delete_media(rig.state, remove);
  EXPECT_FALSE(captured_logs("remove media failed after clearing clips: ").empty());
  EXPECT_EQ(engine::testing::project_bytes(engine.project), before);
}

TEST(PreviewProxies, StaleDeliveriesAreIgnoredAndBindingEmptiesTheFrameCache) {
  Rig rig;
  const auto media = rig.import(rig.video("a.mp4"));
  const auto path = rig.state.engine.project.media(media)->path;
  const auto other = rig.video("b.mp4");
  rig.state.frames.insert(FrameKey{}, std::make_shared<const RgbaImage>(RgbaImage{2, 2, std::vector<std::uint8_t>(16)}));
  ASSERT_EQ(rig.state.frames.stats().entries, 1u);

  C::ProxyReady stale{std::to_string(media.value), rig.dir.path() / "old.mp4", rig.dir.path() / "p.mp4"};
  handle_proxy_ready(rig.state, stale);
  EXPECT_FALSE(captured_logs("proxy ignored: media was relinked while it generated media=" + std::to_string(media.value)).empty());
  EXPECT_EQ(rig.state.frames.stats().entries, 1u);

  C::ProxyReady gone{"999999", other, rig.dir.path() / "p.mp4"};
  handle_proxy_ready(rig.state, gone);
  EXPECT_FALSE(captured_logs("proxy ignored: media left the pool while it generated media=999999").empty());

  while (rig.strips->try_recv()) {}
  C::ProxyReady ready{std::to_string(media.value), path, rig.dir.path() / "p.mp4"};
  handle_proxy_ready(rig.state, ready);
  EXPECT_EQ(rig.state.frames.stats().entries, 0u);
  auto use = rig.strips->try_recv();
  ASSERT_TRUE(use);
  EXPECT_TRUE(std::holds_alternative<strips::StripWorkerMessage::UseProxy>(use->value));
}

TEST(PreviewProxies, MaintenanceResetDropsBindingsAndAsksForVideoProxiesAgain) {
  Rig rig;
  const auto video = rig.import(rig.video("a.mp4", 64, 32));
  const auto image = rig.dir.path() / "still.png";
  decoder::testing::write_test_png(image, 16, 16);
  rig.import(image);
  rig.state.frames.insert(FrameKey{}, std::make_shared<const RgbaImage>(RgbaImage{2, 2, std::vector<std::uint8_t>(16)}));

  reset_media_after_maintenance(rig.state.engine, rig.state.frames, rig.state.ctx);
  EXPECT_EQ(rig.state.frames.stats().entries, 0u);
  auto cleared = rig.strips->try_recv();
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(std::holds_alternative<strips::StripWorkerMessage::ClearProxies>(cleared->value));
  auto asked = rig.proxies->try_recv();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->media, video);
  EXPECT_EQ(asked->width, 64u);
  EXPECT_EQ(asked->height, 32u);
  EXPECT_FALSE(rig.proxies->try_recv()) << "a still image needs no proxy";
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
