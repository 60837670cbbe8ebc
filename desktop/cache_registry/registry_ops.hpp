#pragma once
// The steps that listing, clearing and relocating share. Internal to the
// registry's own files.

#include <atomic>
#include <chrono>

#include "desktop/cache_registry/registry_state.hpp"

namespace morvane::cache_registry {

// Waits for the gate in 25 ms steps up to `limit`; never queues.
CacheResult<settings::OperationGate::Guard> acquire_operation_gate(settings::OperationGate& gate,
                                                                   const std::atomic<bool>& cancel,
                                                                   std::chrono::milliseconds limit);

// A disk cache's row: its directory measured, the file count as `files`.
CacheResult<CacheUsage> measure_disk_cache(const storage::StorageLayout& layout, CacheId id,
                                           const std::atomic<bool>& cancel);

// One cache's figures now, from the disk, the worker or the UI thread.
CacheResult<CacheUsage> cache_usage_snapshot(const CacheRegistry::State& registry,
                                             const storage::StorageLayout& layout, CacheId id,
                                             const std::atomic<bool>& cancel);

// Both absolute, the root a whole-component prefix of the path, and the rest
// not empty and made of plain names only.
bool lies_inside_root(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace morvane::cache_registry
