// Listing the draft store: `read_draft_entries` over 1,000 drafts (each with
// a project file and a meta.json) beside a plain readdir and lstat of the
// same tree, the floor any listing has to pay.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "desktop/drafts/api.hpp"

namespace {

class DraftTree {
 public:
  explicit DraftTree(int drafts) {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-drafts-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    root_ = base_ / "projects";
    std::filesystem::create_directory(root_);
    for (int i = 0; i < drafts; ++i) {
      const auto folder = root_ / fmt::format("{:x}-{:x}", 0x18c0000000 + i, i);
      std::filesystem::create_directory(folder);
      std::ofstream(folder / "project.morvane") << "{}";
      std::ofstream(folder / "meta.json") << fmt::format(R"({{"name":"Project {}"}})", i);
    }
  }
  ~DraftTree() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
};

const DraftTree& tree() {
  static DraftTree instance(1000);
  return instance;
}

void BM_ReadDraftEntries(benchmark::State& state) {
  const auto& root = tree().root();
  for (auto _ : state) {
    auto entries = morvane::drafts::read_draft_entries(root);
    if (!entries || entries->size() != 1000) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ReadDraftEntries)->Unit(benchmark::kMillisecond);

// readdir of the root and lstat of each folder, its project file and its
// meta.json.
void BM_PlainReaddirLstat(benchmark::State& state) {
  const std::string root = tree().root().string();
  for (auto _ : state) {
    std::size_t found = 0;
    DIR* dir = ::opendir(root.c_str());
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      struct stat st{};
      const std::string folder = root + "/" + entry->d_name;
      ::lstat(folder.c_str(), &st);
      ::lstat((folder + "/project.morvane").c_str(), &st);
      ::lstat((folder + "/meta.json").c_str(), &st);
      ++found;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PlainReaddirLstat)->Unit(benchmark::kMillisecond);

}  // namespace
