#include "storage/layout.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/text_cut.hpp"

namespace morvane::storage {
namespace {

using Kind = StorageError::Kind;

std::vector<std::string> components(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') ++i;
    const std::size_t from = i;
    while (i < text.size() && text[i] != '/') ++i;
    if (i > from) out.emplace_back(text.substr(from, i - from));
  }
  return out;
}

std::filesystem::path rebuild(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += "/" + name;
  return out.empty() ? std::filesystem::path("/") : std::filesystem::path(out);
}

enum class Inspected { Missing, Directory, Symlink, Other };

}  // namespace

const std::array<CacheDescriptor, cache_count> CACHE_DESCRIPTORS = {{
    {std::nullopt, "Preview frames", 0, "preview_frames", CacheKind::Disposable, CacheTier::Memory},
    {std::nullopt, "Library thumbnails", 1, "library_thumbnails", CacheKind::Disposable, CacheTier::Memory},
    {std::nullopt, "Timeline filmstrips", 2, "timeline_filmstrips", CacheKind::Disposable, CacheTier::Memory},
    {std::nullopt, "Timeline waveforms", 3, "timeline_waveforms", CacheKind::Disposable, CacheTier::Memory},
    {"proxies", "Proxies", 4, "proxies", CacheKind::Disposable, CacheTier::Disk},
    {"analysis", "Media analysis", 5, "analysis", CacheKind::Disposable, CacheTier::Disk},
    {"ai-models", "AI models", 6, "ai_models", CacheKind::Redownloadable, CacheTier::Disk},
    {"download-cache", "Downloads", 7, "download", CacheKind::Redownloadable, CacheTier::Disk},
    {"catalog-cache", "Catalog", 8, "catalog", CacheKind::Redownloadable, CacheTier::Disk},
    {"luts", "LUTs", 9, "luts", CacheKind::Redownloadable, CacheTier::Disk},
    {"lottie", "Lottie assets", 10, "lottie", CacheKind::Redownloadable, CacheTier::Disk},
    {"templates", "Templates", 11, "templates", CacheKind::Redownloadable, CacheTier::Disk},
}};

std::string_view cache_tier_text(CacheTier tier) { return tier == CacheTier::Memory ? "memory" : "disk"; }

std::string_view cache_kind_text(CacheKind kind) {
  switch (kind) {
    case CacheKind::Disposable: return "disposable";
    case CacheKind::Redownloadable: return "redownloadable";
    case CacheKind::UserData: return "user_data";
  }
  return "disposable";
}

std::optional<CacheId> parse_cache_id(std::string_view text) {
  for (const auto& d : CACHE_DESCRIPTORS) {
    if (d.id_text == text) return d.id;
  }
  return std::nullopt;
}

const CacheDescriptor* cache_descriptor(CacheId id) { return id < cache_count ? &CACHE_DESCRIPTORS[id] : nullptr; }

std::string_view cache_id_text(CacheId id) { return id < cache_count ? CACHE_DESCRIPTORS[id].id_text : "unknown"; }

std::string truncate_for_message(std::string_view text) {
  if (text.size() <= message_detail_bytes) return std::string(text);
  constexpr std::string_view marker = "...";
  return std::string(whole_chars_within(text, message_detail_bytes - marker.size())) + std::string(marker);
}

StorageError StorageError::not_absolute(std::string label) {
  StorageError e(Kind::NotAbsolute);
  e.first_ = std::move(label);
  return e;
}
StorageError StorageError::dangerous(std::string reason) {
  StorageError e(Kind::DangerousPath);
  e.first_ = std::move(reason);
  return e;
}
StorageError StorageError::no_disk_path(CacheId id) {
  StorageError e(Kind::NoDiskPath);
  e.id_a_ = id;
  return e;
}
StorageError StorageError::duplicate_override(CacheId id) {
  StorageError e(Kind::DuplicateOverride);
  e.id_a_ = id;
  return e;
}
StorageError StorageError::overlap(CacheId first, CacheId second) {
  StorageError e(Kind::Overlap);
  e.id_a_ = first;
  e.id_b_ = second;
  return e;
}
StorageError StorageError::io(std::string operation, const models::IoError& error) {
  StorageError e(Kind::Io);
  e.first_ = std::move(operation);
  e.second_ = truncate_for_message(error.message());
  return e;
}
StorageError StorageError::persist(std::string text) {
  StorageError e(Kind::Persist);
  e.first_ = std::move(text);
  return e;
}
StorageError StorageError::persist_rollback(std::string text, std::string rollback) {
  StorageError e(Kind::PersistRollback);
  e.first_ = std::move(text);
  e.second_ = std::move(rollback);
  return e;
}
StorageError StorageError::temp_cleanup(std::string text, std::string cleanup) {
  StorageError e(Kind::TempCleanup);
  e.first_ = std::move(text);
  e.second_ = std::move(cleanup);
  return e;
}
StorageError StorageError::committed_cleanup(std::string text) {
  StorageError e(Kind::CommittedCleanup);
  e.first_ = std::move(text);
  return e;
}

std::string StorageError::message() const {
  switch (kind_) {
    case Kind::Cancelled: return "storage operation cancelled";
    case Kind::NotAbsolute: return fmt::format("{} must be absolute", first_);
    case Kind::DangerousPath: return fmt::format("dangerous storage path: {}", first_);
    case Kind::UnknownCacheOverride: return "unknown cache override";
    case Kind::NoDiskPath: return fmt::format("cache {} has no disk path", cache_id_text(id_a_));
    case Kind::DuplicateOverride: return fmt::format("duplicate override for cache {}", cache_id_text(id_a_));
    case Kind::Overlap:
      return fmt::format("cache paths for {} and {} must not overlap", cache_id_text(id_a_), cache_id_text(id_b_));
    case Kind::RootIsSymlink: return "operation root must not be a symbolic link";
    case Kind::RootNotDirectory: return "operation root must be a directory";
    case Kind::SourceMissing: return "relocation source does not exist";
    case Kind::DestinationExists: return "relocation destination already exists";
    case Kind::SourceDestinationOverlap: return "relocation source and destination must not overlap";
    case Kind::UnsupportedFileType: return "copy fallback encountered an unsupported file type";
    case Kind::UsageOverflow: return "storage usage accounting overflowed";
    case Kind::TempDirExhausted: return "could not allocate a temporary relocation directory";
    case Kind::Io: return fmt::format("{} failed: {}", first_, second_);
    case Kind::Persist: return fmt::format("persisting relocated cache failed: {}", first_);
    case Kind::PersistRollback:
      return fmt::format("persisting relocated cache failed: {}; rollback failed: {}", first_, second_);
    case Kind::TempCleanup: return fmt::format("{}; temporary relocation cleanup failed: {}", first_, second_);
    case Kind::CommittedCleanup: return fmt::format("relocation committed, but old cache cleanup failed: {}", first_);
  }
  return "storage error";
}

std::filesystem::path default_data_root() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "Morvane";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local" / "share" / "Morvane";
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  return (ec ? std::filesystem::path("/tmp") : temp) / "Morvane";
}

StorageResult<std::filesystem::path> normalize_storage_path(const std::filesystem::path& path, std::string_view label,
                                                            bool allow_root) {
  const std::string& text = path.native();
  if (text.empty()) return std::unexpected(StorageError::dangerous("path is empty"));
  if (!text.starts_with('/')) return std::unexpected(StorageError::not_absolute(std::string(label)));
  std::vector<std::string> kept;
  for (auto& name : components(text)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(name));
  }
  if (kept.empty() && !allow_root) return std::unexpected(StorageError::dangerous("filesystem root is not allowed"));
  return rebuild(kept);
}

bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components(a.native());
  const auto cb = components(b.native());
  const bool absolute_a = a.native().starts_with('/');
  const bool absolute_b = b.native().starts_with('/');
  if (absolute_a != absolute_b) return false;
  const std::size_t n = std::min(ca.size(), cb.size());
  return std::equal(ca.begin(), ca.begin() + static_cast<std::ptrdiff_t>(n), cb.begin());
}

StorageResult<StorageLayout> StorageLayout::create(const std::filesystem::path& root) {
  auto normal = normalize_storage_path(root, "storage root", false);
  if (!normal) return std::unexpected(std::move(normal).error());
  return StorageLayout(std::move(*normal));
}

StorageResult<std::optional<std::filesystem::path>> StorageLayout::set_override(CacheId id,
                                                                                const std::filesystem::path& path) {
  const CacheDescriptor* d = cache_descriptor(id);
  if (d == nullptr || d->tier != CacheTier::Disk) return std::unexpected(StorageError::no_disk_path(id));
  auto normal = normalize_storage_path(path, "cache override", false);
  if (!normal) return std::unexpected(std::move(normal).error());
  for (const auto& other : CACHE_DESCRIPTORS) {
    if (other.id == id || other.tier != CacheTier::Disk) continue;
    const bool hits_default = paths_overlap(root_ / std::string(*other.directory), *normal);
    const auto it = overrides_.find(other.id);
    const bool hits_override = it != overrides_.end() && paths_overlap(it->second, *normal);
    if (hits_default || hits_override) return std::unexpected(StorageError::overlap(id, other.id));
  }
  std::optional<std::filesystem::path> previous;
  if (auto it = overrides_.find(id); it != overrides_.end()) previous = std::move(it->second);
  overrides_[id] = std::move(*normal);
  return previous;
}

std::optional<std::filesystem::path> disk_cache_path(const StorageLayout& layout, CacheId id) {
  const CacheDescriptor* d = cache_descriptor(id);
  if (d == nullptr || d->tier != CacheTier::Disk) return std::nullopt;
  if (auto it = layout.overrides().find(id); it != layout.overrides().end()) return it->second;
  return layout.root() / std::string(*d->directory);
}

StorageResult<StorageLayout> storage_layout_from_settings(const settings::StorageSettings& settings) {
  auto layout = StorageLayout::create(settings.root.value_or(default_data_root()));
  if (!layout) return layout;
  for (std::size_t i = 0; i < settings.paths.size(); ++i) {
    if (!settings.paths[i]) continue;
    auto set = layout->set_override(static_cast<CacheId>(4 + i), *settings.paths[i]);
    if (!set) return std::unexpected(std::move(set).error());
  }
  return layout;
}

StorageResult<std::filesystem::path> physical_cache_root(const std::filesystem::path& path) {
  auto normal = normalize_storage_path(path, "resolved cache root", false);
  if (!normal) return std::unexpected(std::move(normal).error());
  std::filesystem::path candidate = *normal;
  std::vector<std::string> missing;  // nearest the cache root first
  struct stat st{};
  while (true) {
    if (::lstat(candidate.c_str(), &st) == 0) break;
    const int code = errno;
    if (code == ENOTDIR) return std::unexpected(StorageError::simple(Kind::RootNotDirectory));
    if (code != ENOENT) return std::unexpected(StorageError::io("inspect cache layout path", models::IoError::from_errno(code)));
    if (!candidate.has_filename() || candidate == candidate.root_path())
      return std::unexpected(StorageError::dangerous("cache root has no existing ancestor"));
    missing.push_back(candidate.filename());
    candidate = candidate.parent_path();
  }
  const bool is_root = missing.empty();
  if (S_ISLNK(st.st_mode)) {
    if (is_root) return std::unexpected(StorageError::simple(Kind::RootIsSymlink));
  } else if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(StorageError::simple(Kind::RootNotDirectory));
  }
  char resolved[PATH_MAX];
  if (::realpath(candidate.c_str(), resolved) == nullptr)
    return std::unexpected(
        StorageError::io("canonicalize cache layout ancestor", models::IoError::from_errno(errno)));
  struct stat canonical{};
  if (::stat(resolved, &canonical) != 0)
    return std::unexpected(StorageError::io("inspect canonical cache ancestor", models::IoError::from_errno(errno)));
  if (!S_ISDIR(canonical.st_mode)) return std::unexpected(StorageError::simple(Kind::RootNotDirectory));
  std::filesystem::path out = resolved;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  return normalize_storage_path(out, "physical cache root", false);
}

StorageResult<void> validate_physical_layout(const StorageLayout& layout) {
  std::vector<std::pair<CacheId, std::filesystem::path>> roots;
  for (const auto& d : CACHE_DESCRIPTORS) {
    if (d.tier != CacheTier::Disk) continue;
    auto path = disk_cache_path(layout, d.id);
    if (!path) return std::unexpected(StorageError::dangerous("disk cache has no path"));
    auto physical = physical_cache_root(*path);
    if (!physical) return std::unexpected(std::move(physical).error());
    roots.emplace_back(d.id, std::move(*physical));
  }
  for (std::size_t i = 0; i < roots.size(); ++i) {
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      if (paths_overlap(roots[i].second, roots[j].second))
        return std::unexpected(StorageError::overlap(roots[i].first, roots[j].first));
    }
  }
  return {};
}

}  // namespace morvane::storage
