#include "desktop/cache_registry/inventory.hpp"
#include "desktop/cache_registry/registry_ops.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "desktop/drafts/identity.hpp"
#include "models/project_file.hpp"

namespace morvane::cache_registry {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::session";

namespace fs = std::filesystem;

constexpr std::uint64_t count_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::array<CacheId, 4> reference_caches = {7, 9, 10, 11};

void add_saturating(std::uint64_t& total, std::uint64_t amount) {
  total = amount > count_max - total ? count_max : total + amount;
}

bool is_normal_component(const fs::path& component) {
  const std::string& text = component.native();
  return !text.empty() && text != "." && text != ".." && text != "/";
}

// The names of an absolute path after its root, a trailing separator
// ignored.
std::vector<fs::path> names_after_root(const fs::path& path) {
  std::vector<fs::path> names;
  for (auto it = path.begin(); it != path.end(); ++it) {
    if (it == path.begin() && path.has_root_directory()) continue;
    names.push_back(*it);
  }
  if (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

bool has_parent_component(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& c) { return c == ".."; });
}

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

bool usable_root(const fs::path& root) {
  if (root.empty() || !root.is_absolute() || has_nul(root) || has_parent_component(root)) return false;
  const std::vector<fs::path> names = names_after_root(root);
  return std::any_of(names.begin(), names.end(), is_normal_component);
}

// What both drafts walks count.
struct WalkCounts {
  std::uint64_t entries = 0;
  std::uint64_t loaded = 0;
  std::uint64_t bytes = 0;
  std::uint64_t skipped = 0;
  bool draft_limit = false;
  bool byte_limit = false;
};

enum class EntryKind { Missing, Directory, Regular, Other, Unreadable };

struct Inspected {
  EntryKind kind = EntryKind::Unreadable;
  std::uint64_t size = 0;
};

// Without following a link at the end of the name.
Inspected inspect(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return {errno == ENOENT ? EntryKind::Missing : EntryKind::Unreadable, 0};
  if (S_ISDIR(info.st_mode)) return {EntryKind::Directory, 0};
  if (S_ISREG(info.st_mode)) return {EntryKind::Regular, static_cast<std::uint64_t>(info.st_size)};
  return {EntryKind::Other, 0};
}

// Visits every draft of the folder in listing order and hands each loaded
// project to `step`, which returns false to stop the walk. Tombstones of
// deleted drafts are passed over: one whose removal failed stays for good
// and must not keep every later inventory incomplete.
template <class Step>
void walk_drafts(const fs::path& drafts, const InventoryLimits& limits, WalkCounts& counts, Step step) {
  const Inspected folder = inspect(drafts);
  if (folder.kind == EntryKind::Missing) return;
  if (folder.kind != EntryKind::Directory) {
    counts.skipped = 1;
    return;
  }
  std::error_code error;
  fs::directory_iterator it(drafts, error);
  if (error) {
    counts.skipped = 1;
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      add_saturating(counts.skipped, 1);
      return;
    }
    if (counts.entries >= limits.entries) {
      counts.draft_limit = true;
      add_saturating(counts.skipped, 1);
      return;
    }
    ++counts.entries;
    const fs::path entry = it->path();
    if (entry.filename().native().starts_with(drafts::tombstone_prefix)) continue;
    if (inspect(entry).kind != EntryKind::Directory) {
      add_saturating(counts.skipped, 1);
      continue;
    }
    const fs::path project_file = entry / drafts::project_file_name;
    const Inspected file = inspect(project_file);
    if (file.kind != EntryKind::Regular) {
      add_saturating(counts.skipped, 1);
      continue;
    }
    if (file.size > limits.bytes || counts.bytes > limits.bytes - file.size) {
      counts.byte_limit = true;
      add_saturating(counts.skipped, 1);
      continue;
    }
    counts.bytes += file.size;
    models::ModelResult<models::Project> project = models::load_project(project_file);
    if (!project) {
      add_saturating(counts.skipped, 1);
      continue;
    }
    ++counts.loaded;
    if (!step(*project)) return;
  }
  if (error) add_saturating(counts.skipped, 1);
}

void add_protection(ProjectFilesInventory& total, const DownloadProtection& one) {
  add_saturating(total.media_seen, one.media_seen);
  add_saturating(total.candidates, one.candidates);
  add_saturating(total.protected_media, one.protected_media);
  add_saturating(total.rejected, one.rejected);
}

}  // namespace

// Both absolute, the root a whole-component prefix of the path, and the rest
// not empty and made of plain names only.
bool lies_inside_root(const fs::path& path, const fs::path& root) {
  if (!path.is_absolute() || !root.is_absolute()) return false;
  const std::vector<fs::path> root_names = names_after_root(root);
  std::vector<fs::path> path_names;
  for (auto it = path.begin(); it != path.end(); ++it)
    if (!(it == path.begin() && path.has_root_directory())) path_names.push_back(*it);
  if (path_names.size() <= root_names.size()) return false;
  if (!std::equal(root_names.begin(), root_names.end(), path_names.begin())) return false;
  return std::all_of(path_names.begin() + static_cast<std::ptrdiff_t>(root_names.size()), path_names.end(),
                     is_normal_component);
}

ReferenceMap new_reference_map() {
  ReferenceMap map;
  for (const CacheId id : reference_caches) map.emplace(id, std::set<fs::path>{});
  return map;
}

std::optional<ReferenceCollector> ReferenceCollector::create(const storage::StorageLayout& layout,
                                                             std::uint64_t limit) {
  std::map<CacheId, fs::path> roots;
  for (const CacheId id : reference_caches) {
    std::optional<fs::path> root = storage::disk_cache_path(layout, id);
    if (!root) return std::nullopt;
    roots.emplace(id, std::move(*root));
  }
  return from_roots(std::move(roots), limit);
}

std::optional<ReferenceCollector> ReferenceCollector::from_roots(std::map<CacheId, fs::path> roots,
                                                                 std::uint64_t limit) {
  ReferenceCollector collector;
  for (const CacheId id : reference_caches) {
    const auto root = roots.find(id);
    if (root == roots.end() || !usable_root(root->second)) return std::nullopt;
  }
  if (roots.size() != reference_caches.size()) return std::nullopt;
  for (auto a = roots.begin(); a != roots.end(); ++a)
    for (auto b = std::next(a); b != roots.end(); ++b)
      if (storage::paths_overlap(a->second, b->second)) return std::nullopt;
  for (const auto& [id, root] : roots) collector.root_names_.push_back({id, names_after_root(root)});
  collector.roots_ = std::move(roots);
  collector.references_ = new_reference_map();
  collector.limit_ = limit;
  return collector;
}

bool ReferenceCollector::add(const fs::path& path) {
  if (examined_ >= limit_) {
    limit_reached_ = true;
    return false;
  }
  ++examined_;
  const auto reject = [&] {
    add_saturating(rejected_, 1);
    return true;
  };
  if (path.empty() || !path.is_absolute() || has_nul(path) || has_parent_component(path)) return reject();
  const std::vector<fs::path> names = names_after_root(path);
  std::optional<CacheId> owner;
  for (const Root& root : root_names_) {
    if (names == root.names) return reject();
    const bool inside = names.size() > root.names.size() &&
                        std::equal(root.names.begin(), root.names.end(), names.begin()) &&
                        std::all_of(names.begin() + static_cast<std::ptrdiff_t>(root.names.size()), names.end(),
                                    is_normal_component);
    if (!inside) continue;
    if (owner) return reject();  // inside two roots: ambiguous
    owner = root.id;
  }
  if (!owner) return true;
  auto set = references_.find(*owner);
  if (set == references_.end()) return reject();
  set->second.insert(path);
  return true;
}

void collect_cache_references(const models::Project& project, ReferenceCollector& collector) {
  std::vector<const models::MediaSource*> media;
  media.reserve(project.media_pool.size());
  for (const auto& [id, source] : project.media_iter()) media.push_back(&source);
  std::sort(media.begin(), media.end(), [](const models::MediaSource* a, const models::MediaSource* b) {
    if (const int order = a->path.compare(b->path); order != 0) return order < 0;
    return a->id < b->id;
  });
  for (const models::MediaSource* source : media)
    if (!collector.add(source->path)) return;

  for (const models::TrackId track_id : project.timeline.order) {
    const models::Track* track = project.timeline.track(track_id);
    if (track == nullptr) continue;
    for (const models::Clip* clip : track->clips_in_order()) {
      if (clip->lut && !collector.add(fs::path(clip->lut->path))) return;
      const auto* generated = clip->content.get_if<models::ClipSource::Generated>();
      if (generated == nullptr) continue;
      const auto* lottie = std::get_if<models::Generator::Lottie>(&generated->generator.value);
      if (lottie != nullptr && !collector.add(fs::path(lottie->path))) return;
    }
  }
}

DownloadProtection protect_project_downloads(cloud::DownloadCache& cache, const models::Project& project) {
  DownloadProtection result;
  for (const auto& [id, source] : project.media_iter()) {
    add_saturating(result.media_seen, 1);
    if (!lies_inside_root(source.path, cache.root())) continue;
    add_saturating(result.candidates, 1);
    if (cloud::protect_cached_file(cache, source.path))
      add_saturating(result.protected_media, 1);
    else
      add_saturating(result.rejected, 1);
  }
  return result;
}

ProjectFilesInventory inventory_project_files(cloud::DownloadCache& cache, const fs::path& drafts,
                                              const InventoryLimits& limits) {
  ProjectFilesInventory result;
  WalkCounts counts;
  walk_drafts(drafts, limits, counts, [&](const models::Project& project) {
    add_protection(result, protect_project_downloads(cache, project));
    return true;
  });
  result.entries = counts.entries;
  result.loaded = counts.loaded;
  result.bytes = counts.bytes;
  result.skipped = counts.skipped;
  result.draft_limit = counts.draft_limit;
  result.byte_limit = counts.byte_limit;
  return result;
}

void protect_target_project_downloads(cloud::DownloadCache& cache, const fs::path& project_file) {
  models::ModelResult<models::Project> project = models::load_project(project_file);
  if (!project) {
    cache.block_eviction();
    log::warn(kLogTarget, "download cache maintenance blocked: target project could not be inventoried",
              log::kv("message", project.error().message()));
    return;
  }
  const DownloadProtection protection = protect_project_downloads(cache, *project);
  if (protection.rejected > 0) {
    cache.block_eviction();
    log::warn(kLogTarget, "download cache maintenance blocked: target project protection was incomplete",
              log::kv("rejected", protection.rejected));
  }
}

OpenProjectReferences inventory_open_project_references(const models::Project& project,
                                                        const storage::StorageLayout& layout,
                                                        const InventoryLimits& limits) {
  OpenProjectReferences result;
  std::optional<ReferenceCollector> collector = ReferenceCollector::create(layout, limits.paths);
  if (!collector) return result;
  collect_cache_references(project, *collector);
  result.examined = collector->examined();
  result.rejected = collector->rejected();
  result.limit_reached = collector->limit_reached();
  result.references = collector->take_references();
  result.available = true;
  return result;
}

SavedProjectReferences inventory_saved_project_references(const fs::path& drafts,
                                                          const storage::StorageLayout& layout,
                                                          const InventoryLimits& limits) {
  SavedProjectReferences result;
  std::optional<ReferenceCollector> collector = ReferenceCollector::create(layout, limits.paths);
  if (!collector) return result;
  WalkCounts counts;
  walk_drafts(drafts, limits, counts, [&](const models::Project& project) {
    collect_cache_references(project, *collector);
    return !collector->limit_reached();
  });
  result.entries = counts.entries;
  result.loaded = counts.loaded;
  result.bytes = counts.bytes;
  result.skipped = counts.skipped;
  result.draft_limit = counts.draft_limit;
  result.byte_limit = counts.byte_limit;
  result.examined = collector->examined();
  result.rejected = collector->rejected();
  result.limit_reached = collector->limit_reached();
  result.references = collector->take_references();
  result.available = true;
  return result;
}

std::string saved_download_references_missing() {
  return "saved project media inventory omitted the download cache; download clear was refused";
}

std::string current_download_references_missing() {
  return "current project media inventory omitted the download cache; download clear was refused";
}

}  // namespace morvane::cache_registry
