#pragma once
// CacheRegistry: the one place through which the program lists, clears and
// relocates its twelve caches. The storage settings page's cache threads and
// the assistant's system tools call it; the UI thread never does (a listing
// waits for the UI thread and would only time out).
//
// A cheap handle: copies share the worker sender, the storage layout, the
// way to the UI thread, the download cache and one operation gate. The gate
// (waited for up to 10 s in 25 ms steps, never queued) keeps list, clear and
// relocate from overlapping whichever copy or thread calls them; the
// settings page's save only tries it. Lock order: the gate, then the
// layout's lock (read for list and clear, write for a relocation's commit),
// then the download cache's own locks.
//
// Every operation blocks its caller, takes a cancel flag that it reads at
// named checkpoints, and fails with a plain message whose lower failures are
// chained by `error_with_detail`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cache.hpp"
#include "desktop/cache_registry/inventory.hpp"
#include "desktop/cache_registry/messages.hpp"
#include "desktop/cache_registry/requests.hpp"
#include "settings/operation_gate.hpp"
#include "storage/layout.hpp"
#include "storage/shared_layout.hpp"

namespace morvane::cache_registry {

using storage::CacheKind;
using storage::CacheTier;

// One listed cache, or the snapshot of one cache after an operation.
struct CacheUsage {
  std::optional<std::filesystem::path> path;  // none for the memory caches
  std::string label;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;  // memory caches; 0 for disk caches
  std::uint64_t files = 0;    // disk caches (files and links); 0 for memory caches
  CacheTier tier = CacheTier::Memory;
  CacheKind kind = CacheKind::Disposable;
  CacheId cache_id = 0;
  friend bool operator==(const CacheUsage&, const CacheUsage&) = default;
};

struct CachePurge {
  std::uint64_t removed_bytes = 0;
  std::uint64_t removed_entries = 0;  // memory caches
  std::uint64_t removed_files = 0;    // disk caches
  friend bool operator==(const CachePurge&, const CachePurge&) = default;
};

struct CacheClearOutcome {
  CacheId cache_id = 0;
  CachePurge purge;
  // Absent when cancelled after the clear or when the snapshot failed.
  std::optional<CacheUsage> snapshot;
};

struct CacheRelocation {
  std::filesystem::path old_path;
  std::filesystem::path new_path;
  std::uint64_t bytes = 0;  // measured in the source before the move
  std::uint64_t files = 0;
  bool used_copy_fallback = false;
  // The move committed but the old copy could not be fully removed.
  std::optional<std::string> cleanup_warning;
  std::uint64_t generation = 0;  // installed by this relocation
  std::optional<CacheUsage> snapshot;
  CacheId cache_id = 0;
};

// Waits and limits; tests shorten them.
struct RegistryLimits {
  std::chrono::milliseconds gate_wait{10'000};
  std::chrono::milliseconds worker_wait = worker_request_limit;
  std::chrono::milliseconds ui_wait = ui_request_limit;
  std::chrono::milliseconds download_lock_wait = cloud::DownloadCache::maintenance_timeout;
  InventoryLimits inventory;
};

// Test seams: called at points no other signal can reach.
struct RegistryTestHooks {
  // The download clear, right after it lowered the protection flag.
  std::function<void()> after_allow_eviction;
};

// What the registry is built from (engine wiring, or a test).
struct CacheRegistryParts {
  PreviewWorkerHandle worker;
  storage::SharedStorageLayout layout;
  UiCacheAccess ui;
  std::shared_ptr<cloud::DownloadCache> downloads;
  // The draft store's folder, whose drafts the reference inventories read.
  std::filesystem::path drafts;
  RegistryLimits limits;
  RegistryTestHooks hooks;
};

class CacheRegistry {
 public:
  // Checks every cache's path, the layout on disk and the download cache's
  // live root; the engine wiring treats a failure as fatal.
  static CacheResult<CacheRegistry> create(CacheRegistryParts parts);

  // The twelve caches in descriptor order (the four memory caches first).
  CacheResult<std::vector<CacheUsage>> list_caches(const std::atomic<bool>& cancel) const;
  CacheResult<CacheClearOutcome> clear_cache(CacheId id, const std::atomic<bool>& cancel) const;
  // Moves a disk cache to `destination`, records it in the settings file at
  // `settings_path` and switches the shared layout to a new generation.
  CacheResult<CacheRelocation> relocate_cache(CacheId id, const std::filesystem::path& destination,
                                              const std::filesystem::path& settings_path,
                                              const std::atomic<bool>& cancel) const;

  // The gate the settings page's save tries.
  settings::OperationGate& operation_gate() const;
  const storage::SharedStorageLayout& layout() const;
  const std::shared_ptr<cloud::DownloadCache>& download_cache() const;

  struct State;

 private:
  explicit CacheRegistry(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The approval text the assistant shows before clearing a cache, for a cache
// at `location` (none: a memory cache).
std::string cache_clear_prompt_text(CacheId id, const std::optional<std::filesystem::path>& location);
// The same, with the location the registry's layout and download cache give.
std::string cache_clear_prompt_text(const CacheRegistry& registry, CacheId id);

// False for user data and for `luts`, `lottie` and `templates`.
bool can_clear_cache(CacheId id);

// The absolute directory of a disk cache in `layout`.
CacheResult<std::filesystem::path> disk_cache_root(const storage::StorageLayout& layout, CacheId id);

// The download cache's live root must be the layout's `download` directory.
CacheResult<void> check_download_root_matches_layout(const storage::StorageLayout& layout,
                                                     const std::filesystem::path& live_root);

}  // namespace morvane::cache_registry
