// Measuring and clearing a disk cache folder of 100,000 files, beside the
// system's own tools on the same tree: `du -s` for measuring, `rm -rf` for
// clearing. Each clear gets a freshly built tree (built outside the timing).

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <fmt/format.h>

#include "desktop/cache_registry/disk_ops.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int folders = 100;
constexpr int files_per_folder = 1000;

// 100 folders of 1,000 small files under a new folder in the temporary folder.
fs::path build_tree(const fs::path& root) {
  fs::create_directories(root);
  const std::string payload(512, 'x');
  for (int d = 0; d < folders; ++d) {
    const fs::path dir = root / fmt::format("d{}", d);
    fs::create_directory(dir);
    for (int f = 0; f < files_per_folder; ++f) {
      const std::string name = (dir / fmt::format("f{}.bin", f)).string();
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) std::abort();
      ::close(fd);
    }
  }
  return root;
}

fs::path fresh_base() {
  std::string pattern = (fs::temp_directory_path() / "morvane-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct MeasuredTree {
  fs::path base = fresh_base();
  fs::path root = build_tree(base / "cache");
  ~MeasuredTree() { fs::remove_all(base); }
};

MeasuredTree& measured_tree() {
  static MeasuredTree tree;
  return tree;
}

void BM_MeasureCacheRoot(benchmark::State& state) {
  const fs::path& root = measured_tree().root;
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto totals = morvane::cache_registry::measure_cache_root(root, cancel);
    if (!totals || totals->entries != folders * files_per_folder) state.SkipWithError("measure failed");
    benchmark::DoNotOptimize(totals);
  }
}
BENCHMARK(BM_MeasureCacheRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuSummary(benchmark::State& state) {
  const std::string command = "du -s '" + measured_tree().root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("du failed");
  }
}
BENCHMARK(BM_DuSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearCacheRoot(benchmark::State& state) {
  const fs::path base = fresh_base();
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = build_tree(base / "cache");
    state.ResumeTiming();
    auto removed = morvane::cache_registry::clear_cache_root(root, cancel);
    if (!removed || removed->entries != folders * files_per_folder) state.SkipWithError("clear failed");
  }
  fs::remove_all(base);
}
BENCHMARK(BM_ClearCacheRoot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RmRf(benchmark::State& state) {
  const fs::path base = fresh_base();
  const std::string command = "rm -rf '" + (base / "cache").string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    build_tree(base / "cache");
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("rm failed");
  }
  fs::remove_all(base);
}
BENCHMARK(BM_RmRf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
