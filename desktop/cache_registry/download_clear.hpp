#pragma once
// Clearing the download cache without breaking a project: projects import
// downloaded media in place, so only the downloads that no saved draft and
// not the open project use may go. The open project is held still through
// the preview worker's maintenance snapshot while both are inventoried,
// every referenced download is protected, and only then does the download
// cache remove its unprotected files.
//
// The protection flag is raised first and lowered only once both
// inventories were complete and every referenced file was protected; any
// refusal or cancellation before that leaves it raised, so eviction stays
// blocked on a protected set that may be incomplete.
//
// Runs on the caller's thread under the registry's operation gate and its
// read guard on the storage layout.

#include <atomic>
#include <filesystem>
#include <set>

#include "desktop/cache_registry/registry.hpp"

namespace morvane::cache_registry {

// The download cache's branch of `CacheRegistry::clear_cache`. The purge
// reports removed bytes and files (entries 0).
CacheResult<CachePurge> clear_download_cache(const CacheRegistry::State& registry,
                                             const storage::StorageLayout& layout, const std::atomic<bool>& cancel);

// Protects every file of one inventory's download set, in order; stops at
// the first refusal.
CacheResult<void> protect_inventory_downloads(cloud::DownloadCache& cache,
                                              const std::set<std::filesystem::path>& files,
                                              const std::atomic<bool>& cancel);

}  // namespace morvane::cache_registry
