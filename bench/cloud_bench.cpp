// The cloud client's file work: a 200 MiB download over loopback to disk and
// the SHA-256 of the result, each next to the command-line tools (`curl -o`,
// `sha256sum`) on the same file; the download cache's eviction scan and
// clearing over 10,000 files in 100 directories next to `du -sb` walking the
// same tree; and resolving a two-level key. Counters: bytes per second and
// the peak resident size (of this process, or of the child tool).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "cloud/cache.hpp"
#include "cloud/download.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvane::cloud;

constexpr std::size_t kDownloadBytes = 200u * 1024 * 1024;

// Never destroyed: the clean-up at exit still needs it.
const fs::path& bench_dir() {
  static const fs::path* const dir = [] {
    std::string pattern = (fs::temp_directory_path() / "morvane-cloud-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return new fs::path(pattern);
  }();
  return *dir;
}

double peak_rss_mib(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Serves the 200 MiB source file from disk in 1 MiB pieces.
class FileServer {
 public:
  FileServer() {
    source_ = bench_dir() / "source.bin";
    if (!fs::exists(source_)) {
      std::ofstream out(source_, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
      for (std::size_t i = 0; i < kDownloadBytes / block.size(); ++i) out.write(block.data(), block.size());
    }
    server_.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      auto in = std::make_shared<std::ifstream>(source_, std::ios::binary);
      res.set_content_provider(kDownloadBytes, "application/octet-stream",
                               [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 static thread_local std::vector<char> buffer(1 << 20);
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 const std::size_t n = std::min(length, buffer.size());
                                 in->read(buffer.data(), static_cast<std::streamsize>(n));
                                 return sink.write(buffer.data(), static_cast<std::size_t>(in->gcount()));
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FileServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

 private:
  fs::path source_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

FileServer& file_server() {
  static FileServer server;
  return server;
}

void BM_DownloadToFile(benchmark::State& state) {
  auto& server = file_server();
  const fs::path dest = bench_dir() / "downloaded.bin";
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto done = download_to_file(server.url(), dest, cancel);
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  state.counters["peak_rss_mib"] = peak_rss_mib(RUSAGE_SELF);
}
BENCHMARK(BM_DownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlCommand(benchmark::State& state) {
  auto& server = file_server();
  const std::string command = "curl -s -o '" + (bench_dir() / "curl.bin").string() + "' " + server.url();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  state.counters["child_peak_rss_mib"] = peak_rss_mib(RUSAGE_CHILDREN);
}
BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sha256File(benchmark::State& state) {
  file_server();
  const fs::path source = bench_dir() / "source.bin";
  for (auto _ : state) {
    auto digest = sha256_file_hex(source);
    if (!digest) state.SkipWithError(digest.error().message().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  state.counters["peak_rss_mib"] = peak_rss_mib(RUSAGE_SELF);
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sha256sumCommand(benchmark::State& state) {
  file_server();
  const std::string command = "sha256sum '" + (bench_dir() / "source.bin").string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  state.counters["child_peak_rss_mib"] = peak_rss_mib(RUSAGE_CHILDREN);
}
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 10,000 small files in 100 directories.
fs::path fill_cache_tree(const fs::path& root) {
  for (int d = 0; d < 100; ++d) {
    const fs::path dir = root / ("dir" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".bin")) << "0123456789";
  }
  return root;
}

void BM_EvictionScan(benchmark::State& state) {
  const fs::path root = bench_dir() / "evict";
  if (!fs::exists(root)) fill_cache_tree(root);
  DownloadCache cache(root, UINT64_MAX);  // everything fits: the scan and the sizes are what is timed
  for (auto _ : state) evict_download_cache(cache);
  state.counters["files"] = 10'000;
}
BENCHMARK(BM_EvictionScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuCommand(benchmark::State& state) {
  const fs::path root = bench_dir() / "evict";
  if (!fs::exists(root)) fill_cache_tree(root);
  const std::string command = "du -sb '" + root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("du failed");
  }
}
BENCHMARK(BM_DuCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Clear(benchmark::State& state) {
  const fs::path root = bench_dir() / "clear";
  DownloadCache cache(root, 0);
  for (auto _ : state) {
    state.PauseTiming();
    fill_cache_tree(root);
    state.ResumeTiming();
    auto report = cache.clear();
    if (!report || report->files_removed != 10'000) state.SkipWithError("clear failed");
  }
}
BENCHMARK(BM_Clear)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ResolveCachePath(benchmark::State& state) {
  DownloadCache cache(bench_dir() / "resolve", 0);
  for (auto _ : state) {
    auto path = resolve_cache_path(cache, "stock/item-1234.jpg");
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_ResolveCachePath);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
  }
} cleanup;

}  // namespace
