// Moving one disk cache: prepared under the operation gate alone, committed
// under the layout's write lock with the preview worker held on the
// maintenance verdict, persisted to the settings file before the in-memory
// layout switches, and verified afterwards.

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/text_cut.hpp"
#include "desktop/cache_registry/disk_ops.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/cache_registry/registry_ops.hpp"
#include "desktop/cache_registry/registry_state.hpp"
#include "settings/settings.hpp"

namespace morvane::cache_registry {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::cache_registry::registry";

namespace fs = std::filesystem;

constexpr CacheId proxies_cache_id = 4;
constexpr CacheId download_cache_id = 7;

struct MoveOutcome {
  UsageTotals totals;
  bool used_copy_fallback = false;
  std::optional<std::string> cleanup_warning;
};

// Everything a commit needs, prepared under the gate.
struct RelocationPlan {
  CacheId id = 0;
  std::uint64_t generation = 0;
  storage::StorageLayout layout;  // with the cache's new override
  fs::path source;
  fs::path destination;
  settings::Settings settings;  // with the cache's new [storage.paths] entry
  fs::path settings_path;
};

std::string text(const char* message) { return std::string(message); }

CacheResult<void> check_relocatable(CacheId id) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor == nullptr) return std::unexpected(text("unknown cache cannot be relocated"));
  if (descriptor->tier == CacheTier::Memory) return std::unexpected(text("memory cache cannot be relocated"));
  if (descriptor->kind == CacheKind::UserData)
    return std::unexpected(text("user data cannot be relocated through the cache registry"));
  if (id < 4) return std::unexpected(text("cache target is not relocatable"));
  return {};
}

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> names(path.begin(), path.end());
  if (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// Missing passes; a link, anything else that exists, or a failed inspection does not.
CacheResult<void> check_relocation_destination(const fs::path& destination) {
  struct stat info {};
  if (::lstat(destination.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return std::unexpected(text("cache relocation destination cannot be a symbolic link"));
    return std::unexpected(text("cache relocation destination already exists"));
  }
  if (errno != ENOENT) return std::unexpected(text("cache relocation destination could not be inspected"));
  return {};
}

CacheResult<void> set_paths_override(settings::Settings& values, CacheId id, const fs::path& destination) {
  if (id < 4 || id >= 4 + values.storage.paths.size())
    return std::unexpected(text("cache target has no storage settings field"));
  values.storage.paths[id - 4] = destination;
  return {};
}

CacheResult<void> check_reference_policy(CacheId id, const SavedProjectReferences& saved,
                                         const OpenProjectReferences& open) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(id);
  if (descriptor == nullptr || descriptor->tier == CacheTier::Memory)
    return std::unexpected(text("memory cache has no relocation reference policy"));
  if (!saved.complete())
    return std::unexpected(text("saved project reference inventory is incomplete; cache relocation was refused"));
  if (!open.complete())
    return std::unexpected(text("current project reference inventory is incomplete; cache relocation was refused"));
  if (id == 4 || id == 5 || id == 6 || id == 8) return {};
  const auto saved_set = saved.references.find(id);
  if (saved_set == saved.references.end())
    return std::unexpected(text("saved project reference inventory omitted the target cache"));
  const auto open_set = open.references.find(id);
  if (open_set == open.references.end())
    return std::unexpected(text("current project reference inventory omitted the target cache"));
  if (!saved_set->second.empty() || !open_set->second.empty())
    return std::unexpected(text("project files reference this cache; cache relocation was refused"));
  return {};
}

// Creates a source folder that was never made, so that it can be moved.
CacheResult<void> ensure_relocation_source(const fs::path& source) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) == 0) return {};
  if (errno != ENOENT)
    return std::unexpected(error_with_detail("cache source could not be inspected",
                                             models::IoError::from_errno(errno).message()));
  if (auto made = storage::create_directory_chain(source); !made)
    return std::unexpected(error_with_detail("missing cache source could not be created", made.error().message()));
  return {};
}

CacheResult<MoveOutcome> relocate_cache_directory(const RelocationPlan& plan, const fs::path& source,
                                                  const fs::path& destination, const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(text("cancelled before creating the cache source"));
  MORVANE_TRY_VOID(ensure_relocation_source(source));
  const PersistStep persist = [&]() -> std::expected<void, std::string> {
    if (!settings::save_settings(plan.settings_path, plan.settings))
      return std::unexpected(text("storage settings could not be saved"));
    return {};
  };
  StorageResult<RelocatedDirectory> moved = relocate_directory(source, destination, cancel, persist);
  if (!moved) return std::unexpected(error_with_detail("cache filesystem relocation failed", moved.error().message()));
  MoveOutcome outcome{moved->totals, moved->copied, std::nullopt};
  if (moved->cleanup_warning)
    outcome.cleanup_warning = truncate_chars(
        "cache relocation committed, but old-copy cleanup did not finish: " + moved->cleanup_warning->message(),
        message_chars);
  return outcome;
}

CacheResult<MoveOutcome> switch_download_cache_root_steps(const CacheRegistry::State& registry,
                                                          const RelocationPlan& plan,
                                                          const std::atomic<bool>& cancel) {
  cloud::DownloadCache& cache = *registry.downloads;
  const std::string blocked = "download cache root switching is blocked until project media inventory completes";
  if (cache.is_eviction_blocked()) return std::unexpected(blocked);
  cloud::CloudResult<cloud::ExclusiveGuard> exclusive =
      cloud::lock_download_cache(cache, registry.limits.download_lock_wait);
  if (!exclusive) return std::unexpected(text("download cache root switching timed out while cache files were in use"));
  if (cache.is_eviction_blocked()) return std::unexpected(blocked);

  // Only a root switch changes the root, and this one holds the exclusive lock.
  const fs::path live = cache.root();
  std::unique_lock<std::shared_mutex> root_lock = cache.write_lock(cloud::CacheLock::Root);
  const fs::path& destination = plan.destination;
  if (!destination.is_absolute()) return std::unexpected(text("download cache root destination must be absolute"));
  if (cloud::is_filesystem_root(destination))
    return std::unexpected(text("download cache root destination cannot be a filesystem root"));
  if (same_path(destination, live)) return std::unexpected(text("download cache root destination is already active"));
  struct stat info {};
  if (::lstat(destination.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return std::unexpected(text("download cache root destination cannot be a symbolic link"));
    return std::unexpected(text("download cache root destination already exists"));
  }
  if (errno != ENOENT)
    return std::unexpected("could not inspect download cache root destination: " +
                           models::IoError::from_errno(errno).message());

  std::unique_lock<std::shared_mutex> protected_lock = cache.write_lock(cloud::CacheLock::Protected);
  std::set<fs::path> rebased;
  for (const fs::path& file : cache.protected_paths(protected_lock)) {
    if (!lies_inside_root(file, live))
      return std::unexpected(text("a protected download cache path is outside the current root"));
    rebased.insert(destination / file.lexically_relative(live));
  }

  if (!same_path(live, plan.source)) return std::unexpected(text("download cache root migration failed: download cache root changed before relocation"));
  CacheResult<MoveOutcome> moved = relocate_cache_directory(plan, live, destination, cancel);
  if (!moved) return std::unexpected("download cache root migration failed: " + moved.error());
  cache.protected_paths(protected_lock) = std::move(rebased);
  cache.replace_root(root_lock, destination);
  return moved;
}

CacheResult<MoveOutcome> switch_download_cache_root(const CacheRegistry::State& registry, const RelocationPlan& plan,
                                                    const std::atomic<bool>& cancel) {
  CacheResult<MoveOutcome> moved = switch_download_cache_root_steps(registry, plan, cancel);
  if (!moved) return std::unexpected(error_with_detail("download cache root could not be switched", moved.error()));
  return moved;
}

CacheResult<RelocationPlan> prepare_relocation_plan(const CacheRegistry::State& registry, CacheId id,
                                                    const fs::path& destination, const fs::path& settings_path,
                                                    const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(text("cancelled before relocating the cache"));
  MORVANE_TRY_VOID(check_relocatable(id));
  storage::LayoutSnapshot snapshot = registry.layout.snapshot();
  MORVANE_TRY_VOID(check_download_root_matches_layout(snapshot.layout, registry.downloads->root()));
  RelocationPlan plan{id, snapshot.generation, snapshot.layout, {}, {}, {}, settings_path};
  plan.source = MORVANE_TRY(disk_cache_root(snapshot.layout, id));
  if (auto set = plan.layout.set_override(id, destination); !set)
    return std::unexpected(error_with_detail("cache relocation destination is unsafe", set.error().message()));
  if (auto valid = storage::validate_physical_layout(plan.layout); !valid)
    return std::unexpected(
        error_with_detail("cache relocation layout failed filesystem validation", valid.error().message()));
  plan.destination = MORVANE_TRY(disk_cache_root(plan.layout, id));
  if (storage::paths_overlap(plan.source, plan.destination))
    return std::unexpected(text("cache relocation source and destination must not overlap"));
  MORVANE_TRY_VOID(check_relocation_destination(plan.destination));
  std::expected<settings::Settings, std::string> loaded = settings::load_settings(settings_path);
  if (!loaded) return std::unexpected(text("cache relocation could not load the current settings"));
  plan.settings = std::move(*loaded);
  MORVANE_TRY_VOID(set_paths_override(plan.settings, id, plan.destination));
  if (cancel.load()) return std::unexpected(text("cancelled before relocating the cache"));
  return plan;
}

// Steps 3 to 11 of the commit, under the write guard.
CacheResult<MoveOutcome> transition_layout(const CacheRegistry::State& registry, const RelocationPlan& plan,
                                           const storage::StorageLayout& live_layout,
                                           std::optional<MaintenanceSnapshot>& maintenance,
                                           const std::atomic<bool>& cancel) {
  CacheResult<fs::path> live_path = disk_cache_root(live_layout, plan.id);
  if (!live_path) return std::unexpected(truncate_chars(live_path.error(), message_chars));
  CacheResult<fs::path> new_path = disk_cache_root(plan.layout, plan.id);
  if (!new_path) return std::unexpected(truncate_chars(new_path.error(), message_chars));
  if (!same_path(*live_path, plan.source) || !same_path(*new_path, plan.destination))
    return std::unexpected(text("storage layout changed before cache relocation"));
  if (auto valid = storage::validate_physical_layout(plan.layout); !valid)
    return std::unexpected(
        error_with_detail("cache relocation layout failed filesystem validation", valid.error().message()));

  CacheResult<MaintenanceSnapshot> snapshot =
      request_cache_maintenance(registry.worker, cancel, registry.limits.worker_wait);
  if (!snapshot)
    return std::unexpected(truncate_chars("project maintenance could not begin: " + snapshot.error(), message_chars));
  maintenance.emplace(std::move(*snapshot));

  if (cancel.load()) return std::unexpected(text("cancelled before inventorying project references"));
  const SavedProjectReferences saved =
      inventory_saved_project_references(registry.drafts, live_layout, registry.limits.inventory);
  if (cancel.load()) return std::unexpected(text("cancelled while inventorying project references"));
  if (!maintenance) return std::unexpected(text("project maintenance snapshot is unavailable"));
  const OpenProjectReferences open =
      inventory_open_project_references(maintenance->project(), live_layout, registry.limits.inventory);
  MORVANE_TRY_VOID(check_reference_policy(plan.id, saved, open));

  if (cancel.load()) return std::unexpected(text("cancelled before moving the cache"));
  if (plan.id == download_cache_id) return switch_download_cache_root(registry, plan, cancel);
  return relocate_cache_directory(plan, plan.source, plan.destination, cancel);
}

// The new generation, or the text that follows "cache relocation could not
// be completed: ".
CacheResult<std::uint64_t> commit_relocation(const CacheRegistry::State& registry, const RelocationPlan& plan,
                                             std::optional<MaintenanceSnapshot>& maintenance,
                                             std::optional<MoveOutcome>& outcome, const std::atomic<bool>& cancel) {
  storage::SharedStorageLayout::WriteGuard guard = registry.layout.write();
  if (guard.generation() != plan.generation)
    return std::unexpected(storage::GenerationError{storage::GenerationError::Kind::Stale, plan.generation,
                                                    guard.generation()}
                               .message());
  if (plan.generation == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(storage::GenerationError{storage::GenerationError::Kind::Exhausted, plan.generation,
                                                    guard.generation()}
                               .message());
  CacheResult<MoveOutcome> moved = transition_layout(registry, plan, guard.layout(), maintenance, cancel);
  if (!moved) return std::unexpected("storage layout transition failed: " + moved.error());
  outcome = std::move(*moved);
  if (auto installed = guard.commit(plan.generation, plan.layout); !installed)
    return std::unexpected(installed.error().message());
  return plan.generation + 1;
}

}  // namespace

CacheResult<CacheRelocation> CacheRegistry::relocate_cache(CacheId id, const fs::path& destination,
                                                           const fs::path& settings_path,
                                                           const std::atomic<bool>& cancel) const {
  const State& s = *state_;
  auto gate = MORVANE_TRY(acquire_operation_gate(s.gate, cancel, s.limits.gate_wait));
  const RelocationPlan plan = MORVANE_TRY(prepare_relocation_plan(s, id, destination, settings_path, cancel));

  std::optional<MaintenanceSnapshot> maintenance;
  std::optional<MoveOutcome> outcome;
  CacheResult<std::uint64_t> generation = commit_relocation(s, plan, maintenance, outcome, cancel);
  if (!generation) {
    if (maintenance) maintenance->send_verdict(false);
    return std::unexpected(
        truncate_chars("cache relocation could not be completed: " + generation.error(), message_chars));
  }
  if (!outcome) return std::unexpected(text("cache relocation completed without accounting"));
  if (maintenance) {
    // Moved proxies: the worker drops its media readers, frame cache and strips.
    maintenance->send_verdict(id == proxies_cache_id);
    maintenance.reset();
  }

  const storage::SharedStorageLayout::ReadGuard guard = s.layout.read();
  if (guard.generation() != *generation)
    return std::unexpected(text("storage layout changed before relocation could be verified"));
  MORVANE_TRY_VOID(check_download_root_matches_layout(guard.layout(), s.downloads->root()));

  CacheRelocation result{plan.source, plan.destination, outcome->totals.bytes, outcome->totals.entries,
                         outcome->used_copy_fallback, outcome->cleanup_warning, *generation, std::nullopt, id};
  if (!cancel.load()) {
    CacheResult<CacheUsage> snapshot = measure_disk_cache(guard.layout(), id, cancel);
    if (snapshot)
      result.snapshot = std::move(*snapshot);
    else
      log::debug(kLogTarget, "cache relocated but its post-move snapshot was unavailable",
                 log::kv("cache", storage::cache_id_text(id)), log::kv("error", snapshot.error()));
  }
  return result;
}

}  // namespace morvane::cache_registry
