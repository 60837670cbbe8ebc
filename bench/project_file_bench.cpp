// Project file speed: loading and saving a generated 10,000-clip project, in
// memory and through the file system, against plain parsing of the same text
// with nlohmann::json::parse as the floor (what any load must at least pay).
// Throughput is in bytes of project text; `peak_MiB` is the most heap memory
// held at once during one operation, above what was held before it, counted
// by the replaced allocation functions below.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include "models/project.hpp"
#include "models/project_file.hpp"

namespace {

std::atomic<std::int64_t> heap_now{0};
std::atomic<std::int64_t> heap_peak{0};

void note_allocation(void* p) {
  if (p == nullptr) return;
  const auto now = heap_now.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Not inlined, so that GCC does not pair a `new` at a call site with the
// `free` inside the replacement and report a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p != nullptr) heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace morvane::models;
namespace fs = std::filesystem;

constexpr Rational fps{30, 1};
constexpr int kClips = 10'000;
constexpr int kLanes = 10;

TimeRange ticks(std::int64_t start, std::int64_t duration) {
  return TimeRange{RationalTime{start, fps}, RationalTime{duration, fps}};
}

// Ten video lanes of 1,000 clips each over 100 media entries; every fourth
// clip has a keyframed scale and a filter, as an edited project would.
Project generated_project() {
  Project p = Project::make("bench", fps.num, fps.den);
  for (std::uint64_t m = 1; m <= 100; ++m) {
    p.media_pool.emplace(MediaId{m}, MediaSource{MediaId{m}, "media/clip-" + std::to_string(m) + ".mp4", 1920, 1080,
                                                 fps, RationalTime{9000, fps}, true, false});
  }
  std::uint64_t clip_id = 1;
  for (std::uint64_t lane = 1; lane <= kLanes; ++lane) {
    Track track = Track::make(TrackId{lane}, TrackKind::Video, fmt::format("V{}", lane));
    track.main = lane == 1;
    for (int i = 0; i < kClips / kLanes; ++i, ++clip_id) {
      Clip c = Clip::make(ClipId{clip_id}, ClipSource::Media{MediaId{clip_id % 100 + 1}, ticks(30, 90)},
                          ticks(static_cast<std::int64_t>(i) * 90, 90));
      if (clip_id % 4 == 0) {
        c.transform.scale = Param<float>::keyframed({{0, 1.0f, Easing::ease_in()}, {89, 1.25f, Easing::linear()}});
        c.filter = Filter{"warm", 0.6f};
      }
      p.timeline.clip_index.emplace(c.id, track.id);
      track.clips.emplace(c.id, std::move(c));
    }
    p.timeline.order.push_back(track.id);
    p.timeline.tracks.emplace(track.id, std::move(track));
  }
  return p;
}

std::string saved_text(const Project& p) {
  morvane::json::Writer w(1 << 20);
  p.write_json(w);
  return std::move(w).finish().value() + "\n";
}

struct Peak {
  std::int64_t base = heap_now.load();
  Peak() { heap_peak.store(base); }
  double mib() const { return static_cast<double>(heap_peak.load() - base) / (1024.0 * 1024.0); }
};

const Project& project() {
  static const Project p = generated_project();
  return p;
}

const std::string& text() {
  static const std::string t = saved_text(project());
  return t;
}

void finish(benchmark::State& state, double peak_mib) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text().size()));
  state.counters["peak_MiB"] = peak_mib;
  state.counters["text_MiB"] = static_cast<double>(text().size()) / (1024.0 * 1024.0);
}

void BM_ParseFloorNlohmann(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    Peak p;
    auto tree = nlohmann::json::parse(text());
    benchmark::DoNotOptimize(tree);
    peak = p.mib();
  }
  finish(state, peak);
}
BENCHMARK(BM_ParseFloorNlohmann)->Unit(benchmark::kMillisecond);

void BM_LoadFromText(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    Peak p;
    auto loaded = project_from_text(text());
    if (!loaded) state.SkipWithError(loaded.error().message().c_str());
    benchmark::DoNotOptimize(loaded);
    peak = p.mib();
  }
  finish(state, peak);
}
BENCHMARK(BM_LoadFromText)->Unit(benchmark::kMillisecond);

void BM_SaveToText(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    Peak p;
    std::string out = saved_text(project());
    benchmark::DoNotOptimize(out);
    peak = p.mib();
  }
  finish(state, peak);
}
BENCHMARK(BM_SaveToText)->Unit(benchmark::kMillisecond);

// A private folder for the file benchmarks, removed with everything in it
// when the program's statics are destroyed.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "morvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path scratch_file() {
  static const ScratchDir dir;
  return dir.path() / "project.morvane";
}

// Includes the fsync of the file and its directory that every save pays.
void BM_SaveFile(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    Peak p;
    auto saved = project().save(scratch_file());
    if (!saved) state.SkipWithError(saved.error().text.c_str());
    peak = p.mib();
  }
  finish(state, peak);
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& state) {
  if (!project().save(scratch_file())) state.SkipWithError("could not write the project");
  double peak = 0;
  for (auto _ : state) {
    Peak p;
    auto loaded = load_project(scratch_file());
    if (!loaded) state.SkipWithError(loaded.error().message().c_str());
    benchmark::DoNotOptimize(loaded);
    peak = p.mib();
  }
  finish(state, peak);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

}  // namespace
