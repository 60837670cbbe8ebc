#include "desktop/cache_registry/download_clear.hpp"

#include <utility>

#include "desktop/cache_registry/registry_state.hpp"

namespace morvane::cache_registry {
namespace {

constexpr CacheId download_cache_id = 7;

CacheResult<CachePurge> protect_and_clear(const CacheRegistry::State& registry, const storage::StorageLayout& layout,
                                          const MaintenanceSnapshot& maintenance, const std::atomic<bool>& cancel) {
  cloud::DownloadCache& cache = *registry.downloads;
  if (cancel.load()) return std::unexpected(std::string("cancelled before inventorying project downloads"));
  const SavedProjectReferences saved =
      inventory_saved_project_references(registry.drafts, layout, registry.limits.inventory);
  if (cancel.load()) return std::unexpected(std::string("cancelled while inventorying project downloads"));
  const OpenProjectReferences open =
      inventory_open_project_references(maintenance.project(), layout, registry.limits.inventory);
  cache.block_eviction();
  if (cancel.load()) return std::unexpected(std::string("cancelled before protecting project downloads"));
  if (!saved.complete())
    return std::unexpected(std::string("saved project media inventory is incomplete; download clear was refused"));
  if (!open.complete())
    return std::unexpected(std::string("current project media inventory is incomplete; download clear was refused"));
  const auto saved_downloads = saved.references.find(download_cache_id);
  if (saved_downloads == saved.references.end()) return std::unexpected(saved_download_references_missing());
  const auto open_downloads = open.references.find(download_cache_id);
  if (open_downloads == open.references.end()) return std::unexpected(current_download_references_missing());

  if (auto done = protect_inventory_downloads(cache, saved_downloads->second, cancel); !done)
    return std::unexpected(std::move(done).error());
  if (auto done = protect_inventory_downloads(cache, open_downloads->second, cancel); !done)
    return std::unexpected(std::move(done).error());
  if (cancel.load()) return std::unexpected(std::string("cancelled before clearing downloads"));

  cache.allow_eviction();
  if (registry.hooks.after_allow_eviction) registry.hooks.after_allow_eviction();
  if (cancel.load()) {
    cache.block_eviction();
    return std::unexpected(std::string("cancelled before clearing downloads"));
  }
  cloud::CloudResult<cloud::ClearReport> cleared = cache.clear();
  if (!cleared) return std::unexpected(error_with_detail("download cache could not be cleared", cleared.error().message()));
  return CachePurge{cleared->bytes_removed, 0, cleared->files_removed};
}

}  // namespace

CacheResult<CachePurge> clear_download_cache(const CacheRegistry::State& registry,
                                             const storage::StorageLayout& layout, const std::atomic<bool>& cancel) {
  registry.downloads->block_eviction();
  CacheResult<MaintenanceSnapshot> maintenance =
      request_cache_maintenance(registry.worker, cancel, registry.limits.worker_wait);
  if (!maintenance)
    return std::unexpected(
        error_with_detail("project maintenance could not begin; download clear was refused", maintenance.error()));
  CacheResult<CachePurge> purge = protect_and_clear(registry, layout, *maintenance, cancel);
  // Clearing unreferenced downloads never needs the worker to drop its media.
  maintenance->send_verdict(false);
  return purge;
}

CacheResult<void> protect_inventory_downloads(cloud::DownloadCache& cache,
                                              const std::set<std::filesystem::path>& files,
                                              const std::atomic<bool>& cancel) {
  for (const std::filesystem::path& file : files) {
    if (cancel.load()) return std::unexpected(std::string("cancelled while protecting project downloads"));
    if (auto done = cloud::protect_cached_file(cache, file); !done)
      return std::unexpected(error_with_detail("project download could not be protected", done.error().message()));
  }
  return {};
}

}  // namespace morvane::cache_registry
