// The frame path: resolving a busy timeline (runs for every preview and
// exported frame) and rendering it on the GPU the machine offers (llvmpipe in
// CI); previews of a 1080p video at 1280×720 for a paused playhead asked
// again and for playheads jumping about within one group of pictures.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include <string>

#include "models/project.hpp"
#include "models/timeline.hpp"
#include "models/track.hpp"
#include "render/api.hpp"
#include "render/resolve.hpp"
#include "tests/decoder/media_fixtures.hpp"

namespace {

using namespace morvane;

constexpr models::Rational kRate{30, 1};

// Eight lanes of keyframed solids and shapes with looks and effects, plus a
// text lane and a crossfade on the first lane.
models::Project busy_project() {
  models::Project project = models::Project::make("bench", kRate.num, kRate.den);
  project.timeline.canvas.aspect = models::CanvasAspect::Wide16x9;
  std::uint64_t next_clip = 1;
  for (std::uint64_t lane = 1; lane <= 9; ++lane) {
    const models::TrackId id{lane};
    const auto kind = lane == 9 ? models::TrackKind::Text : models::TrackKind::Sticker;
    models::Track track = models::Track::make(id, kind, "lane");
    for (std::int64_t start = 0; start < 600; start += 60) {
      const models::ClipId clip_id{next_clip++};
      models::Generator generator = models::Generator::SolidColor{{200, 100, 50, 255}};
      if (lane == 9) generator = models::Generator::Text{"Benchmark title", {}};
      if (lane % 2 == 0) {
        models::Generator::Shape ellipse;
        ellipse.shape = models::Shape::Ellipse{};
        generator = ellipse;
      }
      models::Clip clip = models::Clip::make(clip_id, models::ClipSource::Generated{generator},
                                             {{start, kRate}, {60, kRate}});
      clip.transform.scale = models::Param<float>::keyframed({{0, 0.2f, {}}, {59, 0.4f, {}}});
      clip.filter = models::Filter{"warm", 0.8f};
      clip.effects.push_back(models::EffectInstance{"vignette", {}});
      clip.animation_in = models::AnimationRef{"zoom_in"};
      track.clips.emplace(clip_id, std::move(clip));
      project.timeline.clip_index.emplace(clip_id, id);
    }
    if (lane == 1) track.transitions.push_back(models::Transition{models::ClipId{1}, models::ClipId{2}, "crossfade", 10});
    project.timeline.tracks.emplace(id, std::move(track));
    project.timeline.order.push_back(id);
  }
  return project;
}

void BM_ResolveFrame(benchmark::State& state) {
  const models::Project project = busy_project();
  std::int64_t tick = 0;
  for (auto _ : state) {
    auto scene = render::resolve_frame(project, {tick++ % 600, kRate});
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_ResolveFrame);

void BM_RenderPreviewFrame(benchmark::State& state) {
  auto context = render::RenderContext::create();
  if (!context) {
    state.SkipWithError(context.error().message().c_str());
    return;
  }
  const models::Project project = busy_project();
  std::int64_t tick = 0;
  for (auto _ : state) {
    auto image = render::render_preview_frame(**context, project, {tick++ % 600, kRate}, 640, 360, {});
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_RenderPreviewFrame)->Unit(benchmark::kMillisecond);

// One 1080p video clip (keyframes every 60 pictures) filling a 16:9 canvas.
struct VideoProject {
  decoder::testing::TempDir dir;
  models::Project project = models::Project::make("bench", kRate.num, kRate.den);

  VideoProject() {
    decoder::testing::VideoFixture fixture;
    fixture.width = 1920;
    fixture.height = 1080;
    fixture.frames = 120;
    fixture.keyframe_interval = 60;
    const auto file = dir / "video.mp4";
    decoder::testing::write_test_video(file, fixture);
    project.timeline.canvas.aspect = models::CanvasAspect::Wide16x9;
    (void)project.insert_media(models::MediaSource{models::MediaId{1}, file, 1920, 1080, kRate,
                                                   {120, kRate}, false, false});
    models::Track track = models::Track::make(models::TrackId{1}, models::TrackKind::Video, "V1");
    track.main = true;
    (void)project.timeline.add_track(std::move(track));
    (void)project.timeline.insert_clip(
        models::TrackId{1}, models::Clip::make(models::ClipId{1},
                                               models::ClipSource::Media{models::MediaId{1}, {{0, kRate}, {120, kRate}}},
                                               {{0, kRate}, {120, kRate}}));
  }
};

void preview_at(benchmark::State& state, const std::vector<std::int64_t>& playheads) {
  auto context = render::RenderContext::create();
  if (!context) {
    state.SkipWithError(context.error().message().c_str());
    return;
  }
  const VideoProject video;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::int64_t tick = playheads[next++ % playheads.size()];
    auto image = render::render_preview_frame(**context, video.project, {tick, kRate}, 1280, 720, {});
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(image);
  }
}

void BM_PreviewSamePlayheadAgain(benchmark::State& state) { preview_at(state, {30}); }
BENCHMARK(BM_PreviewSamePlayheadAgain)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Every playhead differs from the last, all within pictures 0 to 59.
void BM_PreviewNewPlayheadInTheSameGop(benchmark::State& state) { preview_at(state, {10, 40, 25, 55, 5, 33, 12, 48}); }
BENCHMARK(BM_PreviewNewPlayheadInTheSameGop)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
