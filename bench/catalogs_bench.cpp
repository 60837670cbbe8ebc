// Repeated catalogue loads over loopback once every asset is cached: 50 LUTs
// (one 304 for the catalogue, then a SHA-256 pass over each 17-point cube) and
// 50 Lottie stickers (one 304, then loading each file and rendering its first
// frame). Counter: assets per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/download.hpp"
#include "desktop/lottie_stickers/lottie_stickers.hpp"
#include "desktop/lut_catalog/lut_catalog.hpp"
#include "tests/cloud/loopback_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvane;
using namespace morvane::desktop;

constexpr int kAssets = 50;

fs::path fresh_dir(const char* name) {
  std::string pattern = (fs::temp_directory_path() / fmt::format("morvane-{}-bench-XXXXXX", name)).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Runs posted closures when the benchmark drains it, on the benchmark thread.
class QueueLoop final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(closure));
    return {};
  }
  bool on_ui_thread() const override { return true; }
  void drain() {
    std::deque<UiClosure> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(queue_);
    }
    for (auto& closure : ready) closure();
  }

 private:
  std::mutex mutex_;
  std::deque<UiClosure> queue_;
};

class Directories final : public catalogs::CacheDirectorySource {
 public:
  explicit Directories(fs::path root) : root_(std::move(root)) {}
  std::unique_ptr<catalogs::CacheDirectoryView> read() const override {
    struct View final : catalogs::CacheDirectoryView {
      fs::path root;
      std::optional<fs::path> disk_cache_path(storage::CacheId id) const override {
        return root / fmt::format("cache-{}", id);
      }
    };
    auto view = std::make_unique<View>();
    view->root = root_;
    return view;
  }

 private:
  fs::path root_;
};

// A catalogue at `path` listing kAssets files, with ETag and 304.
class Service {
 public:
  Service(const std::string& path, const std::string& extension, const std::string& body,
          const std::string& digest) {
    std::string entries;
    for (int i = 0; i < kAssets; ++i) {
      entries += fmt::format(R"({}{{"id":"a{}","kind":"x","name":"A{}","file_url":"{}","checksum_sha256":"{}"}})",
                             i ? "," : "", i, i, server.url(fmt::format("/files/a{}{}", i, extension)), digest);
    }
    catalog_ = R"({"entries":[)" + entries + "]}";
    server.server.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("If-None-Match") == "\"1\"") {
        res.status = 304;
        return;
      }
      res.set_header("ETag", "\"1\"");
      res.set_content(catalog_, "application/json");
    });
    server.server.Get(R"(/files/.+)", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }
  morvane::cloud::testing::LoopbackServer server;

 private:
  std::string catalog_;
};

std::string cube17() {
  std::string out = "LUT_3D_SIZE 17\n";
  for (int b = 0; b < 17; ++b)
    for (int g = 0; g < 17; ++g)
      for (int r = 0; r < 17; ++r) out += fmt::format("{:.6f} {:.6f} {:.6f}\n", r / 16.0, g / 16.0, b / 16.0);
  return out;
}

std::string sticker() {
  return R"({"v":"5.7.0","fr":30,"ip":0,"op":60,"w":512,"h":512,"nm":"s","ddd":0,"assets":[],"layers":[)"
         R"({"ddd":0,"ind":1,"ty":1,"nm":"solid","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
         R"("p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,)"
         R"("sw":256,"sh":256,"sc":"#ff8800","ip":0,"op":60,"st":0,"bm":0}]})";
}

void BM_RepeatedLutLoadOfCachedFiles(benchmark::State& state) {
  const fs::path root = fresh_dir("luts");
  const std::string body = cube17();
  std::ofstream(root / "digest") << body;
  const std::string digest = cloud::sha256_file_hex(root / "digest").value();
  Service service("/v1/assets/luts", ".cube", body, digest);
  auto loop = std::make_shared<QueueLoop>();
  auto record = std::make_shared<lut_catalog::InspectorLutState>();
  const lut_catalog::LutWorker worker{{loop, std::make_shared<Directories>(root), nullptr},
                                      UiHandle<lut_catalog::InspectorLutState>::bind_here(record), {},
                                      service.server.base()};
  lut_catalog::load_lut_catalog(worker);  // downloads everything once
  loop->drain();
  for (auto _ : state) {
    lut_catalog::load_lut_catalog(worker);
    loop->drain();
  }
  if (record->lut_items.size() != kAssets) state.SkipWithError("not every LUT loaded");
  state.counters["assets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAssets,
                                                  benchmark::Counter::kIsRate);
  fs::remove_all(root);
}
BENCHMARK(BM_RepeatedLutLoadOfCachedFiles)->Unit(benchmark::kMillisecond);

void BM_LoadOfCachedLottieStickers(benchmark::State& state) {
  const fs::path root = fresh_dir("lottie");
  Service service("/v1/assets/lottie", ".json", sticker(), "");
  auto loop = std::make_shared<QueueLoop>();
  auto record = std::make_shared<lottie_stickers::LottieStickersState>();
  const lottie_stickers::LottieWorker worker{{loop, std::make_shared<Directories>(root), nullptr},
                                             UiHandle<lottie_stickers::LottieStickersState>::bind_here(record), {},
                                             service.server.base()};
  lottie_stickers::load_lottie_catalog(worker);
  loop->drain();
  for (auto _ : state) {
    lottie_stickers::load_lottie_catalog(worker);
    loop->drain();
  }
  if (record->items.size() != kAssets) state.SkipWithError("not every sticker loaded");
  state.counters["assets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAssets,
                                                  benchmark::Counter::kIsRate);
  fs::remove_all(root);
}
BENCHMARK(BM_LoadOfCachedLottieStickers)->Unit(benchmark::kMillisecond);

}  // namespace
