#include "storage/layout.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/overloaded.hpp"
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

namespace {

template <std::size_t... I>
StorageError::Variant empty_case(std::size_t index, std::index_sequence<I...>) {
  StorageError::Variant out;
  ((index == I ? (void)out.template emplace<I>() : void()), ...);
  return out;
}

}  // namespace

StorageError StorageError::simple(Kind kind) {
  return empty_case(static_cast<std::size_t>(kind), std::make_index_sequence<std::variant_size_v<Variant>>());
}

StorageError StorageError::io(std::string operation, const models::IoError& error) {
  return Io{std::move(operation), truncate_for_message(error.message())};
}

std::string StorageError::message() const {
  return std::visit(
      Overloaded{
          [](const Cancelled&) { return std::string("storage operation cancelled"); },
          [](const NotAbsolute& e) { return fmt::format("{} must be absolute", e.label); },
          [](const DangerousPath& e) { return fmt::format("dangerous storage path: {}", e.reason); },
          [](const UnknownCacheOverride&) { return std::string("unknown cache override"); },
          [](const NoDiskPath& e) { return fmt::format("cache {} has no disk path", cache_id_text(e.id)); },
          [](const DuplicateOverride& e) {
            return fmt::format("duplicate override for cache {}", cache_id_text(e.id));
          },
          [](const Overlap& e) {
            return fmt::format("cache paths for {} and {} must not overlap", cache_id_text(e.first),
                               cache_id_text(e.second));
          },
          [](const RootIsSymlink&) { return std::string("operation root must not be a symbolic link"); },
          [](const RootNotDirectory&) { return std::string("operation root must be a directory"); },
          [](const SourceMissing&) { return std::string("relocation source does not exist"); },
          [](const DestinationExists&) { return std::string("relocation destination already exists"); },
          [](const SourceDestinationOverlap&) {
            return std::string("relocation source and destination must not overlap");
          },
          [](const UnsupportedFileType&) {
            return std::string("copy fallback encountered an unsupported file type");
          },
          [](const UsageOverflow&) { return std::string("storage usage accounting overflowed"); },
          [](const TempDirExhausted&) {
            return std::string("could not allocate a temporary relocation directory");
          },
          [](const Io& e) { return fmt::format("{} failed: {}", e.operation, e.error); },
          [](const Persist& e) { return fmt::format("persisting relocated cache failed: {}", e.text); },
          [](const PersistRollback& e) {
            return fmt::format("persisting relocated cache failed: {}; rollback failed: {}", e.text, e.rollback);
          },
          [](const TempCleanup& e) {
            return fmt::format("{}; temporary relocation cleanup failed: {}", e.text, e.cleanup);
          },
          [](const CommittedCleanup& e) {
            return fmt::format("relocation committed, but old cache cleanup failed: {}", e.text);
          },
      },
      variant());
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
