#include "cloud/cache.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::cloud {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t mib = 1024 * 1024;

// A sparse file of `size` bytes whose last write lies `age` in the past.
void sparse_file(const fs::path& path, std::uint64_t size, std::chrono::hours age) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).close();
  fs::resize_file(path, size);
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

void touch(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

TEST(CacheGateTest, ExclusiveLockWaitsForRunningOperationsWithinItsDeadline) {
  morvane::testing::TempDir dir;
  DownloadCache cache(dir.path() / "cache", 0);
  auto first = begin_cache_operation(cache, "a/1.bin");
  auto second = begin_cache_operation(cache, "a/2.bin");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->path(), dir.path() / "cache" / "a" / "1.bin");
  EXPECT_EQ(cache.active_operations_for_test(), 2u);

  auto timed_out = lock_download_cache(cache, 50ms);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().message(), "io: download cache files are still in use");
  EXPECT_EQ(timed_out.error().get_if<CloudError::Io>()->error.kind, models::IoErrorKind::TimedOut);

  std::atomic<bool> locked{false};
  std::thread maintenance([&] {
    auto guard = lock_download_cache(cache, 30s);
    locked = guard.has_value();
  });
  end_cache_operation(std::move(*first));
  { auto dropped = std::move(*second); }  // dropping an operation counts it out too
  maintenance.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(cache.active_operations_for_test(), 0u);
}

TEST(CacheGateTest, OperationsWaitWhileTheCacheIsHeldExclusively) {
  morvane::testing::TempDir dir;
  DownloadCache cache(dir.path() / "cache", 0);
  auto guard = lock_download_cache(cache, 1s);
  ASSERT_TRUE(guard.has_value());

  std::atomic<bool> began{false};
  std::thread worker([&] {
    auto operation = begin_cache_operation(cache, "b.bin");
    began = operation.has_value();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(began);
  release_cache_exclusive(std::move(*guard));
  worker.join();
  EXPECT_TRUE(began);
}

TEST(CacheGateTest, BadKeyLeavesTheCountAsItWas) {
  morvane::testing::TempDir dir;
  DownloadCache cache(dir.path() / "cache", 0);
  auto running = begin_cache_operation(cache, "ok.bin");
  ASSERT_TRUE(running.has_value());

  std::atomic<bool> locked{false};
  std::thread maintenance([&] { locked = lock_download_cache(cache, 30s).has_value(); });
  auto bad = begin_cache_operation(cache, "../escape.bin");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "bad response: invalid download cache key");
  EXPECT_EQ(cache.active_operations_for_test(), 1u);
  running->end();
  maintenance.join();
  EXPECT_TRUE(locked);

  EXPECT_FALSE(begin_cache_operation(cache, "").has_value());
  EXPECT_EQ(cache.active_operations_for_test(), 0u);
  EXPECT_TRUE(lock_download_cache(cache, 0ms).has_value());
}

// Three unprotected files of 60, 50 and 40 MiB, oldest first, under a 100 MiB quota.
struct EvictionFixture {
  morvane::testing::TempDir dir;
  fs::path root = dir.path() / "cache";
  fs::path f60 = root / "a" / "sixty.bin";
  fs::path f50 = root / "b" / "fifty.bin";
  fs::path f40 = root / "forty.bin";
  DownloadCache cache{root, 100 * mib};

  EvictionFixture() {
    sparse_file(f60, 60 * mib, std::chrono::hours(3));
    sparse_file(f50, 50 * mib, std::chrono::hours(2));
    sparse_file(f40, 40 * mib, std::chrono::hours(1));
  }
};

TEST(CacheEvictionTest, OldestFilesGoUntilTheCacheFits) {
  EvictionFixture f;
  evict_download_cache(f.cache);
  EXPECT_FALSE(fs::exists(f.f60));
  EXPECT_TRUE(fs::exists(f.f50));
  EXPECT_TRUE(fs::exists(f.f40));
  EXPECT_TRUE(fs::is_directory(f.root / "a"));  // directories stay
  EXPECT_FALSE(morvane::testing::captured_logs("cache evicted " + f.f60.string()).empty());
}

TEST(CacheEvictionTest, ProtectedFilesNeitherCountNorGo) {
  EvictionFixture f;
  ASSERT_TRUE(protect_cached_file(f.cache, f.f60).has_value());
  evict_download_cache(f.cache);
  EXPECT_TRUE(fs::exists(f.f60));
  EXPECT_TRUE(fs::exists(f.f50));
  EXPECT_TRUE(fs::exists(f.f40));
}

TEST(CacheEvictionTest, AFileThatCannotBeDeletedIsSkipped) {
  EvictionFixture f;
  f.cache.set_test_hooks({.before_delete = [&](const fs::path& path) -> std::optional<int> {
    if (path == f.f60) return EACCES;
    return std::nullopt;
  }});
  evict_download_cache(f.cache);
  EXPECT_TRUE(fs::exists(f.f60));
  EXPECT_FALSE(fs::exists(f.f50));
  EXPECT_TRUE(fs::exists(f.f40));
}

TEST(CacheEvictionTest, NothingGoesWhileBlockedOrInUse) {
  EvictionFixture f;
  f.cache.block_eviction();
  evict_download_cache(f.cache);
  EXPECT_TRUE(fs::exists(f.f60));
  EXPECT_FALSE(morvane::testing::captured_logs("download cache eviction blocked pending project inventory").empty());

  f.cache.allow_eviction();
  f.cache.set_maintenance_timeout_for_test(50ms);
  {
    auto running = begin_cache_operation(f.cache, "new.bin");
    ASSERT_TRUE(running.has_value());
    evict_download_cache(f.cache);
  }
  EXPECT_TRUE(fs::exists(f.f60));
  EXPECT_FALSE(morvane::testing::captured_logs("download cache eviction skipped while files remain in use").empty());
}

TEST(CacheClearTest, EverythingButProtectedFilesGoes) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  touch(root / "keep" / "used.mp4", "used");
  touch(root / "keep" / "spare.mp4", "spare");
  touch(root / "gone" / "deeper" / "x.bin", "12345");
  touch(root / "top.bin", "67");
  DownloadCache cache(root, 0);
  ASSERT_TRUE(protect_cached_file(cache, root / "keep" / "used.mp4").has_value());

  auto report = cache.clear();
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(*report, (ClearReport{.bytes_removed = 12, .files_removed = 3, .protected_skipped = 1}));
  EXPECT_TRUE(fs::exists(root / "keep" / "used.mp4"));
  EXPECT_FALSE(fs::exists(root / "keep" / "spare.mp4"));
  EXPECT_FALSE(fs::exists(root / "gone"));
  EXPECT_FALSE(fs::exists(root / "top.bin"));
  EXPECT_TRUE(fs::is_directory(root));
}

TEST(CacheClearTest, RefusalsAndFailures) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  touch(root / "a.bin");
  DownloadCache cache(root, 0);

  cache.block_eviction();
  auto blocked = cache.clear();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(), "io: download cache is protected until project media inventory completes");
  EXPECT_TRUE(fs::exists(root / "a.bin"));
  cache.allow_eviction();

  cache.set_test_hooks({.before_delete = [](const fs::path&) -> std::optional<int> { return EACCES; }});
  auto failed = cache.clear();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().get_if<CloudError::Io>()->error.kind, models::IoErrorKind::PermissionDenied);
  cache.set_test_hooks({});

  cache.set_maintenance_timeout_for_test(50ms);
  {
    auto running = begin_cache_operation(cache, "b.bin");
    auto busy = cache.clear();
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().message(), "io: download cache files are still in use");
  }

  DownloadCache missing(dir.path() / "missing", 0);
  EXPECT_EQ(missing.clear().value(), ClearReport{});
}

TEST(CacheClearTest, ADirectorySwappedForALinkAfterTheScanDoesNotLeadOutside) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  const fs::path outside = dir.path() / "outside";
  touch(root / "sub" / "victim.bin");
  touch(outside / "victim.bin", "precious");
  DownloadCache cache(root, 0);
  bool swapped = false;
  cache.set_test_hooks({.before_delete = [&](const fs::path&) -> std::optional<int> {
    if (!swapped) {
      swapped = true;
      fs::rename(root / "sub", dir.path() / "moved-sub");
      fs::create_directory_symlink(outside, root / "sub");
    }
    return std::nullopt;
  }});
  (void)cache.clear();
  EXPECT_TRUE(swapped);
  EXPECT_TRUE(fs::exists(outside / "victim.bin"));
}

}  // namespace
}  // namespace morvane::cloud
