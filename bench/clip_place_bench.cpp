// Placing many clips at once on a busy timeline: pasting a 50-clip block
// onto tracks of 5,000 clips each (the common shift is found by binary
// search), and an operating-system drop of 20 files onto a 1,000-clip
// timeline. Each iteration times the command with its publication, then
// undoes it untimed.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/blank_render.hpp"
#include "desktop/preview_worker/clipboard.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/import.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr models::Rational fps{30, 1};

class DroppingPoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure) override { return {}; }
  bool on_ui_thread() const override { return false; }
};

// Every file answers as two seconds of 30/1 video.
class FixedProber final : public engine::MediaProber {
 public:
  std::expected<engine::MediaProbe, engine::DecodeFailure> probe(const std::filesystem::path&) override {
    return engine::MediaProbe{fps, 60, 1280, 720, true, false};
  }
};

// A state on `tracks` video tracks of `per_track` 10-tick clips with 5-tick
// gaps, the first of them the main track.
WorkerState busy_state(int tracks, int per_track) {
  auto engine = engine::Engine::create(100, engine::new_project("bench", 30, 1), bench::blank_render()).value();
  engine.prober = std::make_shared<FixedProber>();
  models::MediaSource media;
  media.id = *models::MediaId::next();
  media.path = "/nonexistent/bench-media.mov";
  media.width = 1920;
  media.height = 1080;
  media.frame_rate = fps;
  media.duration = {1'000'000, fps};
  const models::MediaId id = engine.project.insert_media(std::move(media)).value();
  for (int t = 0; t < tracks; ++t) {
    models::Track lane = models::Track::make(*models::TrackId::next(), models::TrackKind::Video, "V");
    lane.main = t == 0;
    const models::TrackId track = engine.project.timeline.add_track(std::move(lane)).value();
    for (int c = 0; c < per_track; ++c) {
      models::Clip clip;
      clip.id = *models::ClipId::next();
      clip.content = models::ClipSource::Media{id, {{0, fps}, {10, fps}}};
      clip.timeline = {{c * 15, fps}, {10, fps}};
      (void)engine.project.timeline.insert_clip(track, std::move(clip));
    }
  }
  PublicationContext ctx;
  ctx.poster = std::make_shared<DroppingPoster>();
  return WorkerState(std::move(engine), std::move(ctx), UiHandle<PreviewState>{});
}

void BM_PasteFiftyClipsOnFiveThousandClipTracks(benchmark::State& state) {
  WorkerState s = busy_state(5, 5'000);
  // The first ten clips of each track: 10 ticks long, they fit in no 5-tick
  // gap, so the block lands past the tracks' ends.
  std::vector<std::string> ids;
  for (const models::TrackId track : s.engine.project.timeline.order) {
    const auto clips = s.engine.project.timeline.track(track)->clips_in_order();
    for (std::size_t i = 0; i < 10; ++i) ids.push_back(std::to_string(clips[i]->id.value));
  }
  s.clipboard = copy_selection(s.engine.project, ids);
  if (!s.clipboard || s.clipboard->entries.size() != 50) state.SkipWithError("expected a 50-clip block");
  s.main_lane_magnet = false;
  for (auto _ : state) {
    dispatch_command(PreviewCommand::Paste{0}, s);
    state.PauseTiming();
    if (!engine::history_undo(s.engine)) state.SkipWithError("the paste left no undo step");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PasteFiftyClipsOnFiveThousandClipTracks)->Unit(benchmark::kMillisecond);

// The common-shift search of the same paste alone, without the engine's
// adds and the publication.
void BM_BlockShiftFiftyItemsOnFiveThousandClipTracks(benchmark::State& state) {
  WorkerState s = busy_state(5, 5'000);
  std::vector<std::string> ids;
  for (const models::TrackId track : s.engine.project.timeline.order) {
    const auto clips = s.engine.project.timeline.track(track)->clips_in_order();
    for (std::size_t i = 0; i < 10; ++i) ids.push_back(std::to_string(clips[i]->id.value));
  }
  const auto block = copy_selection(s.engine.project, ids);
  std::vector<BlockItem> items;
  for (const ClipboardEntry& entry : block->entries) items.push_back({entry.track, entry.start, &entry});
  for (auto _ : state) benchmark::DoNotOptimize(block_shift(s.engine.project.timeline, items));
}
BENCHMARK(BM_BlockShiftFiftyItemsOnFiveThousandClipTracks)->Unit(benchmark::kMillisecond);

void BM_DropTwentyFilesOnThousandClipTimeline(benchmark::State& state) {
  WorkerState s = busy_state(10, 100);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morvane-drop-bench";
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
    std::ofstream(files.back()) << "x";
  }
  for (auto _ : state) {
    dispatch_command(PreviewCommand::DropFiles{files, std::pair<std::int32_t, std::int64_t>{3, 400}}, s);
    state.PauseTiming();
    if (!engine::history_undo(s.engine)) state.SkipWithError("the drop left no undo step");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DropTwentyFilesOnThousandClipTimeline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::desktop::preview_worker
