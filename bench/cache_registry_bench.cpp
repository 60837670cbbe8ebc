// The cache registry's two walks beside what they are built on:
// - `list_caches` over the eight disk caches holding 100,000 files in all,
//   beside `measure_cache_root` of the same eight trees (target: at most
//   1.2 times it);
// - the saved-project reference inventory over 1,000 drafts, beside
//   `load_project` of the same 1,000 files (target: at most 1.5 times it).
// The worker and the UI thread are the tests' fakes, answering at once.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <fmt/format.h>

#include "desktop/cache_registry/disk_ops.hpp"
#include "desktop/cache_registry/inventory.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "models/project_file.hpp"
#include "tests/desktop/cache_registry/fakes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvane;
using namespace morvane::cache_registry;

constexpr int total_files = 100'000;
constexpr int files_per_folder = 500;
constexpr int drafts = 1000;

void write_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, "0123456789abcdef", 16) != 16) std::abort();
  ::close(fd);
}

// One registry over a storage root whose disk caches share the files, and
// a drafts folder of projects that reference the caches.
struct World {
  fakes::RegistryFixture fixture;
  std::optional<CacheRegistry> registry;
  std::vector<fs::path> roots;
  std::vector<fs::path> project_files;

  World() {
    for (const auto& d : storage::CACHE_DESCRIPTORS)
      if (d.tier == storage::CacheTier::Disk) roots.push_back(fixture.cache_dir(d.id));
    for (int i = 0; i < total_files; ++i) {
      const fs::path dir = roots[i % roots.size()] / fmt::format("d{}", i / files_per_folder);
      if (i % files_per_folder < static_cast<int>(roots.size())) fs::create_directories(dir);
      write_small_file(dir / fmt::format("f{}.bin", i));
    }
    for (int i = 0; i < drafts; ++i)
      project_files.push_back(fixture.add_draft(
          "draft" + std::to_string(i),
          {fixture.cache_dir(7) / ("clip" + std::to_string(i) + ".mp4"), fixture.tmp / "home" / "video.mp4",
           fixture.cache_dir(11) / "pack" / "intro.mp4"}));
    registry.emplace(fixture.make());
  }
};

World& world() {
  static World w;
  return w;
}

void BM_list_caches(benchmark::State& state) {
  World& w = world();
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto rows = w.registry->list_caches(cancel);
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_list_caches)->Unit(benchmark::kMillisecond);

void BM_measure_cache_roots(benchmark::State& state) {
  World& w = world();
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    for (const fs::path& root : w.roots) {
      auto totals = measure_cache_root(root, cancel);
      if (!totals) state.SkipWithError("measure failed");
      benchmark::DoNotOptimize(totals);
    }
  }
}
BENCHMARK(BM_measure_cache_roots)->Unit(benchmark::kMillisecond);

void BM_saved_project_inventory(benchmark::State& state) {
  World& w = world();
  const storage::StorageLayout layout = w.fixture.layout.snapshot().layout;
  for (auto _ : state) {
    SavedProjectReferences saved = inventory_saved_project_references(w.fixture.drafts, layout);
    if (!saved.complete() || saved.loaded != drafts) state.SkipWithError("inventory incomplete");
    benchmark::DoNotOptimize(saved);
  }
}
BENCHMARK(BM_saved_project_inventory)->Unit(benchmark::kMillisecond);

void BM_load_projects(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (const fs::path& file : w.project_files) {
      auto project = models::load_project(file);
      if (!project) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(project);
    }
  }
}
BENCHMARK(BM_load_projects)->Unit(benchmark::kMillisecond);

}  // namespace
