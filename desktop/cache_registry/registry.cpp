#include "desktop/cache_registry/registry.hpp"

#include <thread>
#include <utility>

#include "core/error.hpp"
#include "core/log.hpp"
#include "desktop/cache_registry/disk_ops.hpp"
#include "desktop/cache_registry/download_clear.hpp"
#include "desktop/cache_registry/registry_ops.hpp"
#include "desktop/cache_registry/registry_state.hpp"
#include "desktop/drafts/identity.hpp"

namespace morvane::cache_registry {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::cache_registry::registry";

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr CacheId download_cache_id = 7;

// The names of a path, a trailing separator ignored.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> names(path.begin(), path.end());
  if (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

CacheUsage memory_row(const storage::CacheDescriptor& descriptor, std::uint64_t bytes, std::uint64_t entries) {
  return CacheUsage{std::nullopt, std::string(descriptor.label), bytes, entries, 0, CacheTier::Memory,
                    descriptor.kind, descriptor.id};
}

struct MemoryFigures {
  CacheId id = 0;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
};

CacheResult<void> check_download_root(const CacheRegistry::State& registry, const storage::StorageLayout& layout) {
  return check_download_root_matches_layout(layout, registry.downloads->root());
}

CacheResult<CachePurge> clear_disk_cache(const storage::StorageLayout& layout, CacheId id,
                                         const std::atomic<bool>& cancel) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor == nullptr || descriptor->tier != CacheTier::Disk)
    return std::unexpected(std::string("memory cache cannot be cleared as a disk cache"));
  if (descriptor->kind == CacheKind::UserData)
    return std::unexpected(std::string("user data cannot be cleared through the cache registry"));
  fs::path root = MORVANE_TRY(disk_cache_root(layout, id));
  StorageResult<UsageTotals> removed = clear_cache_root(root, cancel);
  if (!removed) return std::unexpected(error_with_detail("disk cache could not be cleared", removed.error().message()));
  return CachePurge{removed->bytes, 0, removed->entries};
}

CacheResult<CachePurge> clear_memory_cache(const CacheRegistry::State& registry, const storage::StorageLayout& layout,
                                           const storage::CacheDescriptor& descriptor,
                                           const std::atomic<bool>& cancel) {
  if (descriptor.tier == CacheTier::Disk) return std::unexpected(std::string("disk cache was classified as memory"));
  if (storage::disk_cache_path(layout, descriptor.id))
    return std::unexpected(std::string("memory cache unexpectedly resolved to a disk path"));
  if (descriptor.id == 0) {
    if (cancel.load()) return std::unexpected(std::string("cancelled before clearing preview cache"));
    CacheResult<PreviewCacheCounts> cleared =
        request_preview_cache_clear(registry.worker, cancel, registry.limits.worker_wait);
    if (!cleared) return std::unexpected(error_with_detail("preview cache could not be cleared", cleared.error()));
    return CachePurge{cleared->bytes, cleared->entries, 0};
  }
  if (cancel.load()) return std::unexpected(std::string("cancelled before reading the UI cache"));
  CacheFigures held = MORVANE_TRY(request_ui_cache_clear(registry.ui, descriptor.id, cancel, registry.limits.ui_wait));
  return CachePurge{held.bytes, held.entries, 0};
}

}  // namespace

// ---- shared steps ----

CacheResult<settings::OperationGate::Guard> acquire_operation_gate(settings::OperationGate& gate,
                                                                   const std::atomic<bool>& cancel,
                                                                   milliseconds limit) {
  const auto start = Clock::now();
  for (;;) {
    if (cancel.load()) return std::unexpected(std::string("cancelled while waiting for another cache operation"));
    auto entered = gate.try_enter();
    if (entered) return std::move(*entered);
    if (entered.error() == settings::GateRefusal::Poisoned)
      return std::unexpected(std::string("cache operation gate is unavailable"));
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    if (elapsed >= limit) return std::unexpected(std::string("another cache operation did not finish in time"));
    std::this_thread::sleep_for(std::min(request_slice, limit - elapsed));
  }
}

CacheResult<CacheUsage> measure_disk_cache(const storage::StorageLayout& layout, CacheId id,
                                           const std::atomic<bool>& cancel) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  fs::path root = MORVANE_TRY(disk_cache_root(layout, id));
  StorageResult<UsageTotals> totals = measure_cache_root(root, cancel);
  if (!totals) {
    if (totals.error().kind() == storage::StorageError::Kind::Cancelled)
      return std::unexpected(std::string("cancelled while measuring cache usage"));
    return std::unexpected(error_with_detail("cache usage could not be measured", totals.error().message()));
  }
  return CacheUsage{std::move(root), std::string(descriptor->label), totals->bytes, 0, totals->entries,
                    CacheTier::Disk, descriptor->kind, id};
}

CacheResult<CacheUsage> cache_usage_snapshot(const CacheRegistry::State& registry,
                                             const storage::StorageLayout& layout, CacheId id,
                                             const std::atomic<bool>& cancel) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor == nullptr) return std::unexpected(std::string("cache registry is missing memory-cache statistics"));
  if (descriptor->tier == CacheTier::Disk) return measure_disk_cache(layout, id, cancel);
  if (id == 0) {
    if (cancel.load()) return std::unexpected(std::string("cancelled while reading preview cache"));
    CacheResult<PreviewCacheCounts> stats =
        request_preview_cache_stats(registry.worker, cancel, registry.limits.worker_wait);
    if (!stats) return std::unexpected(error_with_detail("preview cache is unavailable", stats.error()));
    if (cancel.load()) return std::unexpected(std::string("cancelled while reading preview cache"));
    return memory_row(*descriptor, stats->bytes, stats->entries);
  }
  if (cancel.load()) return std::unexpected(std::string("cancelled before reading the UI cache"));
  CacheFigures held = MORVANE_TRY(request_ui_cache_measure(registry.ui, id, cancel, registry.limits.ui_wait));
  return memory_row(*descriptor, held.bytes, held.entries);
}

// ---- free functions ----

bool can_clear_cache(CacheId id) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor == nullptr || descriptor->kind == CacheKind::UserData) return false;
  return id <= 8;
}

CacheResult<fs::path> disk_cache_root(const storage::StorageLayout& layout, CacheId id) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor != nullptr && descriptor->tier == CacheTier::Memory)
    return std::unexpected(std::string("memory cache has no disk path"));
  std::optional<fs::path> path = storage::disk_cache_path(layout, id);
  if (!path) return std::unexpected(std::string("disk cache has no storage path"));
  if (!path->is_absolute()) return std::unexpected(std::string("cache path must be absolute"));
  return std::move(*path);
}

CacheResult<void> check_download_root_matches_layout(const storage::StorageLayout& layout, const fs::path& live_root) {
  const fs::path expected = MORVANE_TRY(disk_cache_root(layout, download_cache_id));
  if (components(expected) != components(live_root))
    return std::unexpected(std::string("download cache root does not match the active storage layout"));
  return {};
}

std::string cache_clear_prompt_text(CacheId id, const std::optional<fs::path>& location) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor == nullptr) return "Cache: " + std::string(storage::cache_id_text(id));
  std::string text = "Cache: " + std::string(descriptor->label) + "\n";
  if (id >= 9) return text + "\nClearing is blocked because existing projects may reference files in this cache.";
  const std::string where = location ? location->string() : std::string("In-memory only");
  if (id == download_cache_id)
    return text + "Location: " + where +
           "\n\nUnreferenced downloads are removed. Source files still used by a project are retained.";
  return text + "Location: " + where + "\n\nClearing runs immediately and cannot be undone from Morvane.";
}

std::string cache_clear_prompt_text(const CacheRegistry& registry, CacheId id) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (id == download_cache_id) return cache_clear_prompt_text(id, registry.download_cache()->root());
  if (descriptor == nullptr || descriptor->tier == CacheTier::Memory) return cache_clear_prompt_text(id, std::nullopt);
  return cache_clear_prompt_text(id, registry.layout().disk_cache_path(id).value_or(fs::path()));
}

// ---- the handle ----

CacheResult<CacheRegistry> CacheRegistry::create(CacheRegistryParts parts) {
  const storage::LayoutSnapshot snapshot = parts.layout.snapshot();
  for (const storage::CacheDescriptor& descriptor : storage::CACHE_DESCRIPTORS) {
    const std::optional<fs::path> path = storage::disk_cache_path(snapshot.layout, descriptor.id);
    if (descriptor.tier == CacheTier::Disk) {
      if (!path) return std::unexpected(std::string("disk cache has no storage path"));
      if (!path->is_absolute()) return std::unexpected(std::string("cache path must be absolute"));
    } else if (path) {
      return std::unexpected(std::string("memory cache unexpectedly resolved to a disk path"));
    }
  }
  if (auto valid = storage::validate_physical_layout(snapshot.layout); !valid)
    return std::unexpected(error_with_detail("cache layout failed filesystem validation", valid.error().message()));
  if (!parts.downloads) return std::unexpected(std::string("download cache is unavailable"));
  MORVANE_TRY_VOID(check_download_root_matches_layout(snapshot.layout, parts.downloads->root()));
  if (parts.drafts.empty()) parts.drafts = drafts::drafts_root();
  return CacheRegistry(std::make_shared<State>(std::move(parts.worker), std::move(parts.layout), std::move(parts.ui),
                                               std::move(parts.downloads), std::move(parts.drafts), parts.limits,
                                               std::move(parts.hooks)));
}

settings::OperationGate& CacheRegistry::operation_gate() const { return state_->gate; }
const storage::SharedStorageLayout& CacheRegistry::layout() const { return state_->layout; }
const std::shared_ptr<cloud::DownloadCache>& CacheRegistry::download_cache() const { return state_->downloads; }

CacheResult<std::vector<CacheUsage>> CacheRegistry::list_caches(const std::atomic<bool>& cancel) const {
  const State& s = *state_;
  auto gate = MORVANE_TRY(acquire_operation_gate(s.gate, cancel, s.limits.gate_wait));
  const storage::SharedStorageLayout::ReadGuard guard = s.layout.read();
  const storage::StorageLayout& layout = guard.layout();
  MORVANE_TRY_VOID(check_download_root(s, layout));
  const std::string cancelled = "cancelled while listing caches";
  if (cancel.load()) return std::unexpected(cancelled);

  CacheResult<PreviewCacheCounts> preview = request_preview_cache_stats(s.worker, cancel, s.limits.worker_wait);
  if (!preview) return std::unexpected(error_with_detail("preview cache is unavailable", preview.error()));
  if (cancel.load()) return std::unexpected(cancelled);
  if (cancel.load()) return std::unexpected(std::string("cancelled before reading the UI cache"));
  const UiCacheListing ui = MORVANE_TRY(request_ui_cache_listing(s.ui, cancel, s.limits.ui_wait));
  const std::array<MemoryFigures, 4> memory = {{{0, preview->bytes, preview->entries},
                                                {1, ui[0].bytes, ui[0].entries},
                                                {2, ui[1].bytes, ui[1].entries},
                                                {3, ui[2].bytes, ui[2].entries}}};

  std::vector<CacheUsage> measured;
  for (const storage::CacheDescriptor& descriptor : storage::CACHE_DESCRIPTORS)
    if (descriptor.tier == CacheTier::Disk) measured.push_back(MORVANE_TRY(measure_disk_cache(layout, descriptor.id, cancel)));

  std::vector<CacheUsage> rows;
  rows.reserve(storage::CACHE_DESCRIPTORS.size());
  std::size_t next_disk = 0;
  for (const storage::CacheDescriptor& descriptor : storage::CACHE_DESCRIPTORS) {
    if (cancel.load()) return std::unexpected(cancelled);
    if (descriptor.tier == CacheTier::Memory) {
      const auto found = std::find_if(memory.begin(), memory.end(),
                                      [&](const MemoryFigures& m) { return m.id == descriptor.id; });
      if (found == memory.end())
        return std::unexpected(std::string("cache registry is missing memory-cache statistics"));
      rows.push_back(memory_row(descriptor, found->bytes, found->entries));
    } else {
      if (next_disk >= measured.size())
        return std::unexpected(std::string("cache registry is missing disk-cache statistics"));
      rows.push_back(std::move(measured[next_disk++]));
    }
  }
  if (next_disk != measured.size())
    return std::unexpected(std::string("cache registry returned unexpected disk-cache statistics"));
  return rows;
}

CacheResult<CacheClearOutcome> CacheRegistry::clear_cache(CacheId id, const std::atomic<bool>& cancel) const {
  const State& s = *state_;
  auto gate = MORVANE_TRY(acquire_operation_gate(s.gate, cancel, s.limits.gate_wait));
  const storage::SharedStorageLayout::ReadGuard guard = s.layout.read();
  const storage::StorageLayout& layout = guard.layout();
  if (auto valid = storage::validate_physical_layout(layout); !valid)
    return std::unexpected(error_with_detail("cache layout failed filesystem validation", valid.error().message()));
  MORVANE_TRY_VOID(check_download_root(s, layout));
  if (cancel.load()) return std::unexpected(std::string("cancelled before clearing the cache"));

  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor != nullptr && descriptor->kind == CacheKind::UserData)
    return std::unexpected(std::string("user data cannot be cleared through the cache registry"));
  if (descriptor == nullptr || id > 8)
    return std::unexpected(std::string("cache clearing is unavailable because projects may reference its files"));

  CachePurge purge;
  if (descriptor->tier == CacheTier::Disk)
    purge = MORVANE_TRY(id == download_cache_id ? clear_download_cache(s, layout, cancel)
                                                : clear_disk_cache(layout, id, cancel));
  else
    purge = MORVANE_TRY(clear_memory_cache(s, layout, *descriptor, cancel));

  CacheClearOutcome outcome{id, purge, std::nullopt};
  if (!cancel.load()) {
    CacheResult<CacheUsage> snapshot = cache_usage_snapshot(s, layout, id, cancel);
    if (snapshot)
      outcome.snapshot = std::move(*snapshot);
    else
      log::debug(kLogTarget, "cache cleared but its post-clear snapshot was unavailable",
                 log::kv("cache", storage::cache_id_text(id)), log::kv("error", snapshot.error()));
  }
  return outcome;
}

}  // namespace morvane::cache_registry
