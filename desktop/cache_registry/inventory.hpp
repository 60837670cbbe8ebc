#pragma once
// Which files saved and open projects use in the caches that projects may
// point into, so that no clear, eviction or move ever breaks a project.
//
// - Download protection: every media file of a project that lies inside the
//   download cache is registered with it as protected
//   (`protect_project_downloads` for one project, `inventory_project_files`
//   for every draft, `protect_target_project_downloads` for a project about
//   to be opened).
// - Reference inventories: per cache (`download`, `luts`, `lottie`,
//   `templates`), the set of files the open project or the saved drafts
//   reference.
//
// Nothing here fails as a whole: every problem becomes a count or a flag,
// and a result says precisely whether it is complete; callers treat an
// incomplete result as unsafe. Every walk is bounded (entries, bytes read,
// paths offered). Functions run on the calling thread and keep nothing
// between calls; they change only the download cache, through its locks.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/cache.hpp"
#include "models/project.hpp"
#include "storage/layout.hpp"

namespace morvane::cache_registry {

using storage::CacheId;

struct InventoryLimits {
  std::uint64_t entries = 10'000;       // directory entries per drafts walk
  std::uint64_t bytes = 268'435'456;    // project-file bytes read per walk
  std::uint64_t paths = 100'000;        // paths offered per reference inventory
};

// Counts saturate at the largest 64-bit value.
struct DownloadProtection {
  std::uint64_t media_seen = 0;
  std::uint64_t candidates = 0;       // inside the download cache's root
  std::uint64_t protected_media = 0;  // registered as protected
  std::uint64_t rejected = 0;         // the download cache refused them
  friend bool operator==(const DownloadProtection&, const DownloadProtection&) = default;
};

struct ProjectFilesInventory {
  std::uint64_t media_seen = 0;
  std::uint64_t candidates = 0;
  std::uint64_t protected_media = 0;
  std::uint64_t rejected = 0;
  std::uint64_t entries = 0;  // entries of the drafts folder visited
  std::uint64_t loaded = 0;   // drafts read and protected
  std::uint64_t bytes = 0;    // project-file bytes read
  std::uint64_t skipped = 0;  // unusable entries and drafts, the entry-limit stop, a broken drafts folder
  bool draft_limit = false;
  bool byte_limit = false;
  bool complete() const { return skipped == 0 && !draft_limit && !byte_limit && rejected == 0; }
  friend bool operator==(const ProjectFilesInventory&, const ProjectFilesInventory&) = default;
};

// Cache id to the referenced files, in component order.
using ReferenceMap = std::map<CacheId, std::set<std::filesystem::path>>;

// Exactly the keys `download`, `luts`, `lottie`, `templates`, each empty.
ReferenceMap new_reference_map();

class ReferenceCollector {
 public:
  // None when the four roots are unusable: unresolved, not absolute,
  // holding NUL or "..", or one equal to or inside another.
  static std::optional<ReferenceCollector> create(const storage::StorageLayout& layout,
                                                  std::uint64_t limit = InventoryLimits{}.paths);
  // The same over roots given directly, keyed by the four cache ids.
  static std::optional<ReferenceCollector> from_roots(std::map<CacheId, std::filesystem::path> roots,
                                                      std::uint64_t limit = InventoryLimits{}.paths);

  // False only when the limit had already been reached (stop offering).
  bool add(const std::filesystem::path& path);

  const ReferenceMap& references() const { return references_; }
  ReferenceMap take_references() { return std::move(references_); }
  std::uint64_t examined() const { return examined_; }
  std::uint64_t rejected() const { return rejected_; }
  bool limit_reached() const { return limit_reached_; }

 private:
  ReferenceCollector() = default;
  struct Root {
    CacheId id = 0;
    std::vector<std::filesystem::path> names;  // after the root separator
  };
  std::map<CacheId, std::filesystem::path> roots_;
  std::vector<Root> root_names_;
  ReferenceMap references_;
  std::uint64_t limit_ = 0;
  std::uint64_t examined_ = 0;
  std::uint64_t rejected_ = 0;
  bool limit_reached_ = false;
};

// Offers the media pool's paths (sorted, ties by id), then each LUT and
// Lottie file of the clips in track order; stops when `add` says so.
void collect_cache_references(const models::Project& project, ReferenceCollector& collector);

struct OpenProjectReferences {
  ReferenceMap references = new_reference_map();
  std::uint64_t examined = 0;
  std::uint64_t rejected = 0;
  bool limit_reached = false;
  bool available = false;
  bool complete() const { return available && rejected == 0 && !limit_reached; }
};

struct SavedProjectReferences {
  std::uint64_t entries = 0;
  std::uint64_t loaded = 0;
  std::uint64_t bytes = 0;
  std::uint64_t skipped = 0;
  ReferenceMap references = new_reference_map();
  std::uint64_t examined = 0;
  std::uint64_t rejected = 0;
  bool limit_reached = false;
  bool available = false;
  bool draft_limit = false;
  bool byte_limit = false;
  bool complete() const {
    return available && skipped == 0 && rejected == 0 && !limit_reached && !draft_limit && !byte_limit;
  }
};

DownloadProtection protect_project_downloads(cloud::DownloadCache& cache, const models::Project& project);

// Every draft under `drafts` (a missing folder is a complete, empty result).
ProjectFilesInventory inventory_project_files(cloud::DownloadCache& cache, const std::filesystem::path& drafts,
                                              const InventoryLimits& limits = {});

// Raises the protection flag when the project cannot be read or not all of
// its downloads could be protected; never lowers it.
void protect_target_project_downloads(cloud::DownloadCache& cache, const std::filesystem::path& project_file);

OpenProjectReferences inventory_open_project_references(const models::Project& project,
                                                        const storage::StorageLayout& layout,
                                                        const InventoryLimits& limits = {});
SavedProjectReferences inventory_saved_project_references(const std::filesystem::path& drafts,
                                                          const storage::StorageLayout& layout,
                                                          const InventoryLimits& limits = {});

std::string saved_download_references_missing();
std::string current_download_references_missing();

}  // namespace morvane::cache_registry
