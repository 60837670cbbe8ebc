// The assistant's timeline map: a full map of 14 busy lanes at the widest
// canvas (drawn for every `media_timeline_map` call), and one clip label.

#include <benchmark/benchmark.h>

#include <string>

#include "desktop/schematic/schematic_canvas.hpp"
#include "desktop/timeline/timeline_map.hpp"
#include "models/project.hpp"

namespace {

using namespace morvane;

// 14 lanes of 1,000 two-second clips each, alternating media and text.
models::Project busy_project() {
  models::Project project = models::Project::make("bench", 30, 1);
  const models::Rational rate = project.timeline.frame_rate;
  models::MediaSource media;
  media.id = models::MediaId{1};
  media.path = "/footage/a fairly long file name for a label.mov";
  media.frame_rate = rate;
  media.duration = models::RationalTime{60, rate};
  project.media_pool.emplace(media.id, media);
  std::uint64_t next_clip = 1;
  for (std::uint64_t lane = 1; lane <= 14; ++lane) {
    models::Track track = models::Track::make(models::TrackId{lane}, models::TrackKind::Video, "lane");
    track.main = lane == 1;
    for (std::int64_t i = 0; i < 1000; ++i) {
      const models::ClipId id{next_clip++};
      models::ClipSource content = models::ClipSource::Media{media.id, {{0, rate}, {60, rate}}};
      if (i % 2 == 1) content = models::ClipSource::Generated{models::Generator::Text{"a title\nover two lines", {}}};
      const models::TimeRange place{{i * 60, rate}, {60, rate}};
      track.clips.emplace(id, models::Clip::make(id, std::move(content), place));
    }
    project.timeline.order.push_back(track.id);
    project.timeline.tracks.emplace(track.id, std::move(track));
  }
  for (std::uint64_t m = 1; m <= 40; ++m)
    project.timeline.markers.push_back(
        models::Marker{models::MarkerId{m}, {static_cast<std::int64_t>(m) * 1500, rate}, "beat", {}});
  return project;
}

void BM_TimelineMapBusy(benchmark::State& state) {
  const models::Project project = busy_project();
  const desktop::TimelineMapRequest request{0.0, std::nullopt, 1000.0, 1024};
  for (auto _ : state) {
    auto image = desktop::render_timeline_map(project, request);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_TimelineMapBusy)->Unit(benchmark::kMillisecond);

void BM_DrawText48(benchmark::State& state) {
  auto canvas = desktop::SchematicCanvas::make(1024, 64, 0xFF191412);
  const std::string label = "#123456 TEXT \"A LABEL OF FORTY-EIGHT CHARACTERS\"";
  for (auto _ : state) {
    canvas->draw_text(label, 10, 10, 1000, 9, 0xFFFDFBFA, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawText48);

}  // namespace
