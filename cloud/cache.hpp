#pragma once
// DownloadCache: the directory into which the catalogue workers download
// sound effects, stock media, generated media and template bundles. Files are
// addressed by keys (relative paths of 1 to 1024 bytes made of plain names);
// no key or protected path ever leads outside the root or through a symbolic
// link or a mount point. Every walk and deletion below the root goes through
// directory descriptors opened without following links, so an entry swapped
// for a link between a listing and a deletion cannot redirect it.
//
// One cache per process, shared by `std::shared_ptr` between the engine
// wiring, the cache registry and the catalogue workers; every operation may
// be called from any thread.
//
// The gate: downloads run as counted shared operations (`CacheOperation`);
// maintenance (eviction, clearing, the root switch) holds the cache
// exclusively (`ExclusiveGuard`) and waits, with a deadline, until no shared
// operation is left. Lock order everywhere: gate, then root, then protected.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "cloud/error.hpp"

namespace morvane::cloud {

class DownloadCache;

// A running shared operation: the path resolved for its key. Ending it (or
// destroying it) counts it out. It must not outlive its cache.
class CacheOperation {
 public:
  CacheOperation(CacheOperation&& other) noexcept;
  CacheOperation& operator=(CacheOperation&& other) noexcept;
  CacheOperation(const CacheOperation&) = delete;
  CacheOperation& operator=(const CacheOperation&) = delete;
  ~CacheOperation();

  const std::filesystem::path& path() const { return path_; }
  void end();

 private:
  friend CloudResult<CacheOperation> begin_cache_operation(DownloadCache& cache, std::string_view key);
  CacheOperation(DownloadCache& cache, std::filesystem::path path) : cache_(&cache), path_(std::move(path)) {}

  DownloadCache* cache_;
  std::filesystem::path path_;
};

// The proof of holding the cache exclusively; releasing it (or destroying
// it) lets shared operations in again. It must not outlive its cache.
class ExclusiveGuard {
 public:
  ExclusiveGuard(ExclusiveGuard&& other) noexcept : cache_(std::exchange(other.cache_, nullptr)) {}
  ExclusiveGuard& operator=(ExclusiveGuard&& other) noexcept;
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
  ~ExclusiveGuard() { release(); }

  void release();

 private:
  friend CloudResult<ExclusiveGuard> lock_download_cache(DownloadCache& cache, std::chrono::milliseconds timeout);
  explicit ExclusiveGuard(DownloadCache& cache) : cache_(&cache) {}

  DownloadCache* cache_;
};

struct ClearReport {
  std::uint64_t bytes_removed = 0;
  std::uint64_t files_removed = 0;
  std::uint64_t protected_skipped = 0;
  friend bool operator==(const ClearReport&, const ClearReport&) = default;
};

// Test seams: CI runs as root, where permissions cannot make a deletion or a
// wait fail.
struct CacheTestHooks {
  // Called before each file deletion of eviction and clearing; an errno value
  // makes that deletion fail with it.
  std::function<std::optional<int>(const std::filesystem::path&)> before_delete;
};

enum class CacheLock : std::uint8_t { Root, Protected };

class DownloadCache {
 public:
  static inline constexpr std::chrono::milliseconds maintenance_timeout{30'000};

  DownloadCache(std::filesystem::path root_dir, std::uint64_t quota_bytes);
  static std::shared_ptr<DownloadCache> make(std::filesystem::path root_dir, std::uint64_t quota_bytes) {
    return std::make_shared<DownloadCache>(std::move(root_dir), quota_bytes);
  }
  DownloadCache(const DownloadCache&) = delete;
  DownloadCache& operator=(const DownloadCache&) = delete;

  std::filesystem::path root() const;
  std::uint64_t quota() const { return quota_bytes_.load(); }
  void set_quota(std::uint64_t quota_bytes) { quota_bytes_.store(quota_bytes); }

  void block_eviction() { eviction_blocked_.store(true); }
  void allow_eviction() { eviction_blocked_.store(false); }
  bool is_eviction_blocked() const { return eviction_blocked_.load(); }

  // One of the two locks for writing; only the root switch takes them, the
  // root lock first.
  std::unique_lock<std::shared_mutex> write_lock(CacheLock which);
  // Under the root lock taken with `write_lock(CacheLock::Root)`.
  void replace_root(const std::unique_lock<std::shared_mutex>& root_lock, std::filesystem::path root_dir);
  // Under the protected-set lock taken with `write_lock(CacheLock::Protected)`.
  std::set<std::filesystem::path>& protected_paths(const std::unique_lock<std::shared_mutex>& protected_lock);
  // A copy of the protected set.
  std::set<std::filesystem::path> protected_snapshot() const;

  // Removes every unprotected file and every directory left empty.
  CloudResult<ClearReport> clear();

  // Tests only: a shorter wait for maintenance and a failing-delete seam.
  void set_maintenance_timeout_for_test(std::chrono::milliseconds timeout) { maintenance_timeout_ = timeout; }
  void set_test_hooks(CacheTestHooks hooks) { hooks_ = std::move(hooks); }
  std::uint64_t active_operations_for_test();

 private:
  friend class CacheOperation;
  friend class ExclusiveGuard;
  friend CloudResult<CacheOperation> begin_cache_operation(DownloadCache& cache, std::string_view key);
  friend CloudResult<ExclusiveGuard> lock_download_cache(DownloadCache& cache, std::chrono::milliseconds timeout);
  friend CloudResult<std::filesystem::path> resolve_cache_path(const DownloadCache& cache, std::string_view key);
  friend std::optional<std::filesystem::path> lookup_cached_file(const DownloadCache& cache, std::string_view key);
  friend CloudResult<void> protect_cached_file(DownloadCache& cache, const std::filesystem::path& path);
  friend void evict_download_cache(DownloadCache& cache);

  void count_out();

  mutable std::shared_mutex protected_mutex_;
  std::set<std::filesystem::path> protected_;
  mutable std::shared_mutex root_mutex_;
  std::filesystem::path root_dir_;
  std::atomic<std::uint64_t> quota_bytes_;
  std::mutex gate_mutex_;
  std::uint64_t active_operations_ = 0;
  bool exclusive_ = false;
  std::condition_variable gate_changed_;
  std::atomic<bool> eviction_blocked_{false};
  std::chrono::milliseconds maintenance_timeout_ = maintenance_timeout;
  CacheTestHooks hooks_;
};

// ---- keys and paths ------------------------------------------------------------

// The key as a relative path of plain names, or `BadResponse` "invalid
// download cache key".
CloudResult<std::filesystem::path> validate_cache_key(std::string_view key);

// The absolute path for a key, creating the root and the key's directories.
CloudResult<std::filesystem::path> resolve_cache_path(const DownloadCache& cache, std::string_view key);

// The existing cached file for a key, its last-write time set to now; none
// for anything else. Never creates anything.
std::optional<std::filesystem::path> lookup_cached_file(const DownloadCache& cache, std::string_view key);

// Keeps a file below the root from eviction and clearing.
CloudResult<void> protect_cached_file(DownloadCache& cache, const std::filesystem::path& path);

struct CacheTree {
  std::vector<std::filesystem::path> files;        // everything that is not a real directory
  std::vector<std::filesystem::path> directories;  // real directories, depth first
};

// Lists everything below the root without entering links or mount points.
CacheTree scan_cache_tree(const std::filesystem::path& root);

// An absolute path without a parent ("/").
bool is_filesystem_root(const std::filesystem::path& path);

// ---- the gate and maintenance --------------------------------------------------------

CloudResult<CacheOperation> begin_cache_operation(DownloadCache& cache, std::string_view key);
void end_cache_operation(CacheOperation operation);

CloudResult<ExclusiveGuard> lock_download_cache(DownloadCache& cache, std::chrono::milliseconds timeout);
void release_cache_exclusive(ExclusiveGuard guard);

// Removes the oldest unprotected files until the cache fits its quota.
void evict_download_cache(DownloadCache& cache);

}  // namespace morvane::cloud
