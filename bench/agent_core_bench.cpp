// The assistant core on a 5,000-clip project: the snapshot the model reads
// (built and written as compact JSON) beside one deep copy of the project,
// which it should cost at most twice; and validation of move_clip, which
// finds clip and track through the indexes (target under 10 µs each).

#include <benchmark/benchmark.h>

#include <string>

#include "ai/agent/snapshot.hpp"
#include "ai/providers/provider.hpp"
#include "ai/validate/command.hpp"
#include "models/project.hpp"

namespace {

using namespace morvane;

constexpr std::uint64_t lanes = 10;
constexpr std::uint64_t clips_per_lane = 500;

const models::Project& big_project() {
  static const models::Project project = [] {
    models::Project p = models::Project::make("bench", 30, 1);
    const models::Rational rate{30, 1};
    for (std::uint64_t m = 1; m <= 20; ++m) {
      models::MediaSource media;
      media.id = models::MediaId{m};
      media.path = "/footage/take" + std::to_string(m) + ".mp4";
      media.width = 1920;
      media.height = 1080;
      media.frame_rate = rate;
      media.duration = {100'000, rate};
      media.has_audio = true;
      (void)p.insert_media(std::move(media));
    }
    std::uint64_t id = 1;
    for (std::uint64_t lane = 1; lane <= lanes; ++lane) {
      (void)p.timeline.add_track(models::Track::make(models::TrackId{lane}, models::TrackKind::Video, "lane"));
      for (std::uint64_t i = 0; i < clips_per_lane; ++i, ++id) {
        const auto start = static_cast<std::int64_t>(i * 40);
        models::Clip clip = models::Clip::make(
            models::ClipId{id},
            models::ClipSource::Media{models::MediaId{id % 20 + 1}, {{start, rate}, {30, rate}}},
            {{start, rate}, {30, rate}});
        if (id % 3 == 0) clip.effects = {{"gaussian_blur", {}}, {"vignette", {}}};
        if (id % 5 == 0) clip.crop = {0.1f, 0.1f, 0.8f, 0.8f};
        if (id % 7 == 0) clip.filter = models::Filter{"noir", 0.8f};
        if (id % 4 == 0) clip.fade_in = 10;
        (void)p.timeline.insert_clip(models::TrackId{lane}, std::move(clip));
      }
    }
    return p;
  }();
  return project;
}

void BM_ProjectClone(benchmark::State& state) {
  const models::Project& project = big_project();
  for (auto _ : state) {
    models::Project copy = project.clone();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ProjectClone)->Unit(benchmark::kMillisecond);

// What the prompt and describe_project write: the snapshot and its text.
void BM_SnapshotAndJson(benchmark::State& state) {
  const models::Project& project = big_project();
  for (auto _ : state) {
    const ai::AgentSnapshot snapshot = ai::build_agent_snapshot(project);
    std::string text = ai::agent_snapshot_text({}, snapshot);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SnapshotAndJson)->Unit(benchmark::kMillisecond);

// The same text through JSON values, for comparison.
void BM_SnapshotThroughJsonValues(benchmark::State& state) {
  const models::Project& project = big_project();
  for (auto _ : state) {
    const ai::AgentSnapshot snapshot = ai::build_agent_snapshot(project);
    std::string text = ai::compact_json(ai::agent_snapshot_document({}, snapshot));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SnapshotThroughJsonValues)->Unit(benchmark::kMillisecond);

void BM_SnapshotOnly(benchmark::State& state) {
  const models::Project& project = big_project();
  for (auto _ : state) {
    ai::AgentSnapshot snapshot = ai::build_agent_snapshot(project);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_SnapshotOnly)->Unit(benchmark::kMillisecond);

void BM_TextOnly(benchmark::State& state) {
  const ai::AgentSnapshot snapshot = ai::build_agent_snapshot(big_project());
  for (auto _ : state) {
    std::string text = ai::snapshot_project_text(snapshot);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TextOnly)->Unit(benchmark::kMillisecond);

// 1,000 validations per iteration, over clips spread through the project.
void BM_ValidateMoveClip1000(benchmark::State& state) {
  const models::Project& project = big_project();
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < 1000; ++i) {
      const ai::wire::WireCommand command =
          ai::wire::MoveClip{(i * 4999) % (lanes * clips_per_lane) + 1, i % lanes + 1, 12.5};
      auto action = ai::validate_wire_command(project, command);
      benchmark::DoNotOptimize(action);
    }
  }
}
BENCHMARK(BM_ValidateMoveClip1000)->Unit(benchmark::kMicrosecond);

}  // namespace
