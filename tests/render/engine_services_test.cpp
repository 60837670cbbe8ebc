// The edit engine drawing and exporting through the GPU renderer.

#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "render/engine_services.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/render/project_builder.hpp"
#include "tests/support/gpu_required.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::render {
namespace {

using testing::ProjectBuilder;

// An engine on a project holding one red solid for 10 frames; none when this
// machine has no EGL display (any other failure fails the test).
std::optional<engine::Engine> red_engine(std::string& skip, models::ClipId* solid = nullptr) {
  ProjectBuilder b;
  const auto lane = b.track(models::TrackKind::Video);
  const models::ClipId red = b.solid(lane, {255, 0, 0, 255}, 0, 10).id;
  if (solid != nullptr) *solid = red;
  auto engine = engine::Engine::create(16, std::move(b.project), gpu_render_context_factory());
  if (!engine) {
    skip = engine.error().message();
    EXPECT_NE(skip.find("no GPU adapter available"), std::string::npos) << skip;
    return std::nullopt;
  }
  return std::move(*engine);
}

TEST(GpuRenderContext, EnginePreviewsAreDrawnOnTheGpu) {
  std::string skip;
  models::ClipId solid{};
  auto engine = red_engine(skip, &solid);
  if (!engine) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(skip);

  auto frame = engine->render_preview({5, testing::kRate}, 64, 36);
  ASSERT_TRUE(frame) << frame.error().message();
  ASSERT_EQ(frame->width, 64u);
  ASSERT_EQ(frame->height, 36u);
  const std::uint8_t* centre = &frame->pixels[(18 * 64 + 32) * 4];
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[3], 255);

  auto sprites = engine->render_gesture_sprites({5, testing::kRate}, solid, 64, 36);
  ASSERT_TRUE(sprites) << sprites.error().message();
  ASSERT_TRUE(sprites->has_value()) << "the solid is on screen at frame 5";
  const RgbaImage& clip = (*sprites)->clip;
  ASSERT_EQ(clip.width, 64u);
  ASSERT_EQ(clip.height, 36u);
  const std::uint8_t* red = &clip.pixels[(18 * 64 + 32) * 4];
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[3], 255);
}

TEST(GpuRenderContext, EngineExportWritesAnMp4) {
  std::string skip;
  auto engine = red_engine(skip);
  if (!engine) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU(skip);

  morvane::testing::TempDir dir;
  const auto destination = dir / "out.mp4";
  auto outcome =
      engine->apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::Export{destination}}});
  ASSERT_TRUE(outcome) << outcome.error().message();
  const auto* exported = outcome->get_if<engine::EngineOutcome::Exported>();
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->frames, 10u);
  EXPECT_GT(std::filesystem::file_size(destination), 0u);
}

TEST(DecoderMediaProber, EngineImportsProbeRealFiles) {
  auto engine = engine::Engine::create_untitled(16, [] {
    return engine::RenderResult<std::unique_ptr<engine::RenderContext>>(std::unique_ptr<engine::RenderContext>());
  });
  ASSERT_TRUE(engine) << engine.error().message();
  engine->prober = decoder_media_prober();

  morvane::testing::TempDir dir;
  const auto png = dir / "still.png";
  decoder::testing::write_test_png(png, 40, 30);
  auto imported = engine->apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::ImportMedia{png}}});
  ASSERT_TRUE(imported) << imported.error().message();
  const auto* entry = imported->get_if<engine::EngineOutcome::Imported>();
  ASSERT_NE(entry, nullptr);
  const models::MediaSource* media = engine->project.media(entry->media);
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(media->is_image);
  EXPECT_EQ(media->width, 40u);
  EXPECT_EQ(media->height, 30u);

  // The decoder's refusal reaches the engine with its own text.
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refused = engine->apply(engine::Action::Project{engine::ProjectAction{engine::ProjectAction::ImportMedia{fifo}}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("not a regular file"), std::string::npos) << refused.error().message();
  const auto* decode = refused.error().get_if<engine::EngineError::Decode>();
  ASSERT_NE(decode, nullptr);
  EXPECT_EQ(decode->error.kind, engine::DecodeFailure::Kind::Open);
}

TEST(EngineFailures, KeepTheirKindBesideTheirText) {
  using RenderKind = engine::RenderFailure::Kind;
  struct RenderCase {
    RenderError error;
    RenderKind kind;
  };
  const RenderCase renders[] = {
      {models::ModelError{models::ModelError::InvalidTimeRange{}}, RenderKind::Model},
      {decoder::DecodeError::seek("past the end"), RenderKind::Decode},
      {models::IoError::other("disk gone"), RenderKind::Io},
      {RenderError::MediaNotInPool{models::MediaId{7}}, RenderKind::MediaNotInPool},
      {RenderError::Unsupported{"nested transitions"}, RenderKind::Unsupported},
      {RenderError::Cancelled{}, RenderKind::Cancelled},
  };
  for (const RenderCase& c : renders) {
    SCOPED_TRACE(c.error.message());
    const engine::RenderFailure crossed = engine_failure(c.error);
    EXPECT_EQ(crossed.kind, c.kind);
    EXPECT_EQ(crossed.text, c.error.message());
  }

  using DecodeKind = engine::DecodeFailure::Kind;
  const std::pair<decoder::DecodeError, DecodeKind> decodes[] = {
      {decoder::DecodeError::open("x"), DecodeKind::Open},       {decoder::DecodeError::io("x"), DecodeKind::Io},
      {decoder::DecodeError::decode("x"), DecodeKind::Decode},   {decoder::DecodeError::seek("x"), DecodeKind::Seek},
      {decoder::DecodeError::unsupported("x"), DecodeKind::Unsupported},
  };
  for (const auto& [error, kind] : decodes) {
    EXPECT_EQ(engine_failure(error), (engine::DecodeFailure{kind, error.message()}));
  }
}

}  // namespace
}  // namespace morvane::render
