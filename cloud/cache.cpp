#include "cloud/cache.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cloud/posix_fd.hpp"
#include "core/error.hpp"
#include "core/log.hpp"

namespace morvane::cloud {

namespace {

constexpr std::string_view kLogTarget = "morvane_cloud::cache";

}  // namespace

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_key_bytes = 1024;

CloudError unsafe_entry() {
  return CloudError::io(models::IoError::invalid_input("download cache path crosses an unsafe filesystem entry"));
}
CloudError bad_root() {
  return CloudError::io(models::IoError::invalid_input("download cache root must be an absolute, real directory"));
}
CloudError os_error(int code) { return CloudError::io(models::IoError::from_errno(code)); }
CloudError still_in_use() {
  return CloudError::io(models::IoError{models::IoErrorKind::TimedOut, "download cache files are still in use", {}});
}
CloudError inventory_pending() {
  return CloudError::io(models::IoError{models::IoErrorKind::PermissionDenied,
                                        "download cache is protected until project media inventory completes", {}});
}

// What a metadata read without following links tells about one entry.
struct Entry {
  mode_t mode = 0;
  bool mount_root = false;
  std::uint64_t size = 0;
  struct timespec mtime {};

  // Links and mount points are never walked through.
  bool unsafe() const { return S_ISLNK(mode) || mount_root; }
  bool real_directory() const { return S_ISDIR(mode) && !mount_root; }
  bool plain_file() const { return S_ISREG(mode) && !mount_root; }
};

std::expected<Entry, int> stat_entry(int dirfd, const char* name) {
  struct statx info {};
  if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME,
              &info) != 0)
    return std::unexpected(errno);
  Entry out;
  out.mode = info.stx_mode;
  out.mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                   (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  out.size = info.stx_size;
  out.mtime = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
  return out;
}

Fd open_directory_at(int dirfd, const char* name) {
  return Fd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A directory below the root by its relative path, never through a link or
// across a mount. Fails with errno set.
Fd open_beneath(int root_fd, const fs::path& relative) {
  if (relative.empty()) return Fd(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  static std::atomic<bool> have_openat2{true};
  if (have_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    if (errno != ENOSYS && errno != EPERM) return Fd();
    have_openat2.store(false, std::memory_order_relaxed);
  }
  Fd dir(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  for (const auto& part : relative) {
    if (!dir) return dir;
    auto info = stat_entry(dir.get(), part.c_str());
    if (!info) return Fd();
    if (!info->real_directory()) {
      errno = ELOOP;
      return Fd();
    }
    dir = open_directory_at(dir.get(), part.c_str());
  }
  return dir;
}

// The path's names, without root, empty and "." elements.
std::vector<std::string> names_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& element : path.relative_path()) {
    std::string name = element.string();
    if (name.empty() || name == ".") continue;
    out.push_back(std::move(name));
  }
  return out;
}

// The one spelling of an absolute path that the protected set compares:
// repeated and trailing separators and "." elements do not make a difference.
fs::path canonical_form(const fs::path& path) {
  fs::path out = path.root_path();
  for (const auto& name : names_of(path)) out /= name;
  return out;
}

// The root, checked and opened for a walk; `create` creates a missing root
// with its ancestors. A root that is itself a mount point is accepted (a
// dedicated disk); one that is a link is not.
CloudResult<Fd> open_root(const fs::path& root, bool create) {
  if (!root.is_absolute()) return std::unexpected(bad_root());
  auto info = stat_entry(AT_FDCWD, root.c_str());
  if (!info && info.error() == ENOENT && create) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    info = stat_entry(AT_FDCWD, root.c_str());
  }
  if (!info) return std::unexpected(os_error(info.error()));
  if (!S_ISDIR(info->mode)) return std::unexpected(bad_root());
  Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(errno == ELOOP || errno == ENOTDIR ? bad_root() : os_error(errno));
  return fd;
}

// The key's directory, walked (and, with `create`, made) from the root one
// name at a time; the last name is left to the caller.
struct KeyWalk {
  Fd parent;
  std::string leaf;
};

CloudResult<KeyWalk> walk_key(const fs::path& root, const fs::path& relative, bool create) {
  Fd dir = MORVANE_TRY(open_root(root, create));
  const std::vector<std::string> names = names_of(relative);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const char* name = names[i].c_str();
    auto info = stat_entry(dir.get(), name);
    if (!info) {
      if (info.error() != ENOENT || !create) return std::unexpected(os_error(info.error()));
      // Another operation may have made it a moment ago: a real directory is all the walk needs.
      if (::mkdirat(dir.get(), name, 0777) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
      info = stat_entry(dir.get(), name);
      if (!info) return std::unexpected(os_error(info.error()));
    }
    if (!info->real_directory()) return std::unexpected(unsafe_entry());
    Fd next = open_directory_at(dir.get(), name);
    if (!next) return std::unexpected(errno == ELOOP || errno == ENOTDIR ? unsafe_entry() : os_error(errno));
    dir = std::move(next);
  }
  return KeyWalk{std::move(dir), names.back()};
}

struct TreeEntry {
  fs::path full;
  fs::path relative;
};

struct Tree {
  std::vector<TreeEntry> files;
  std::vector<TreeEntry> directories;
};

Tree scan_tree(int root_fd, const fs::path& root) {
  Tree tree;
  std::vector<fs::path> pending{fs::path()};
  while (!pending.empty()) {
    const fs::path relative = std::move(pending.back());
    pending.pop_back();
    Fd dir = open_beneath(root_fd, relative);
    if (!dir) continue;
    DIR* listing = ::fdopendir(dir.get());
    if (listing == nullptr) continue;
    dir.release();
    while (const dirent* item = ::readdir(listing)) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      auto info = stat_entry(::dirfd(listing), item->d_name);
      if (!info) continue;
      TreeEntry entry{root / relative / name, relative / name};
      if (info->real_directory()) {
        pending.push_back(entry.relative);
        tree.directories.push_back(std::move(entry));
      } else {
        tree.files.push_back(std::move(entry));
      }
    }
    ::closedir(listing);
  }
  return tree;
}

// Deletes entries below the root by name relative to their directory's
// descriptor, reopening a directory only when the next entry lies elsewhere.
class BeneathRoot {
 public:
  BeneathRoot(int root_fd, const CacheTestHooks& hooks) : root_fd_(root_fd), hooks_(hooks) {}

  std::expected<Entry, int> stat(const fs::path& relative) {
    if (!enter(relative.parent_path())) return std::unexpected(errno);
    return stat_entry(dir_.get(), relative.filename().c_str());
  }

  // 0 on success, else the errno value.
  int remove(const TreeEntry& entry, bool directory) {
    if (!directory && hooks_.before_delete) {
      if (auto injected = hooks_.before_delete(entry.full)) return *injected;
    }
    if (!enter(entry.relative.parent_path())) return errno;
    if (::unlinkat(dir_.get(), entry.relative.filename().c_str(), directory ? AT_REMOVEDIR : 0) != 0) return errno;
    return 0;
  }

 private:
  bool enter(const fs::path& relative) {
    if (dir_ && relative == current_) return true;
    dir_ = open_beneath(root_fd_, relative);
    current_ = relative;
    return static_cast<bool>(dir_);
  }

  int root_fd_;
  const CacheTestHooks& hooks_;
  fs::path current_;
  Fd dir_;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool older(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

// ---- the record ----------------------------------------------------------------------

DownloadCache::DownloadCache(fs::path root_dir, std::uint64_t quota_bytes)
    : root_dir_(std::move(root_dir)), quota_bytes_(quota_bytes) {}

fs::path DownloadCache::root() const {
  std::shared_lock lock(root_mutex_);
  return root_dir_;
}

std::unique_lock<std::shared_mutex> DownloadCache::write_lock(CacheLock which) {
  return std::unique_lock(which == CacheLock::Root ? root_mutex_ : protected_mutex_);
}

void DownloadCache::replace_root(const std::unique_lock<std::shared_mutex>& root_lock, fs::path root_dir) {
  if (root_lock.mutex() != &root_mutex_ || !root_lock.owns_lock()) std::abort();
  root_dir_ = std::move(root_dir);
}

std::set<fs::path>& DownloadCache::protected_paths(const std::unique_lock<std::shared_mutex>& protected_lock) {
  if (protected_lock.mutex() != &protected_mutex_ || !protected_lock.owns_lock()) std::abort();
  return protected_;
}

std::set<fs::path> DownloadCache::protected_snapshot() const {
  std::shared_lock lock(protected_mutex_);
  return protected_;
}

std::uint64_t DownloadCache::active_operations_for_test() {
  std::lock_guard lock(gate_mutex_);
  return active_operations_;
}

void DownloadCache::count_out() {
  std::lock_guard lock(gate_mutex_);
  if (active_operations_ > 0) --active_operations_;
  if (active_operations_ == 0) gate_changed_.notify_all();
}

// ---- keys and paths ------------------------------------------------------------

CloudResult<fs::path> validate_cache_key(std::string_view key) {
  const auto invalid = [] { return std::unexpected(CloudError::bad_response("invalid download cache key")); };
  if (key.empty() || key.size() > max_key_bytes) return invalid();
  if (key.front() == '/') return invalid();
  // Backslashes and drive prefixes are plain name characters here, but a key
  // holding them means something else on other systems: refuse them.
  if (key.find('\\') != std::string_view::npos || key.find('\0') != std::string_view::npos) return invalid();
  if (key.size() >= 2 && std::isalpha(static_cast<unsigned char>(key[0])) && key[1] == ':') return invalid();
  fs::path out;
  bool first = true;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('/', start), key.size());
    const std::string_view name = key.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == "..") return invalid();
    if (name == ".") {
      if (first) return invalid();
      continue;
    }
    first = false;
    out /= std::string(name);
  }
  if (out.empty()) return invalid();
  return out;
}

CloudResult<fs::path> resolve_cache_path(const DownloadCache& cache, std::string_view key) {
  const fs::path relative = MORVANE_TRY(validate_cache_key(key));
  std::shared_lock lock(cache.root_mutex_);
  const fs::path& root = cache.root_dir_;
  KeyWalk walk = MORVANE_TRY(walk_key(root, relative, true));
  auto info = stat_entry(walk.parent.get(), walk.leaf.c_str());
  if (!info) {
    if (info.error() == ENOENT) return root / relative;
    return std::unexpected(os_error(info.error()));
  }
  if (!info->plain_file()) return std::unexpected(unsafe_entry());
  return root / relative;
}

std::optional<fs::path> lookup_cached_file(const DownloadCache& cache, std::string_view key) {
  auto relative = validate_cache_key(key);
  if (!relative) return std::nullopt;
  std::shared_lock lock(cache.root_mutex_);
  const fs::path& root = cache.root_dir_;
  auto walk = walk_key(root, *relative, false);
  if (!walk) return std::nullopt;
  auto info = stat_entry(walk->parent.get(), walk->leaf.c_str());
  if (!info || !info->plain_file()) return std::nullopt;
  // A fresh last-write time puts the file at the back of the eviction order.
  (void)::utimensat(walk->parent.get(), walk->leaf.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  return root / *relative;
}

CloudResult<void> protect_cached_file(DownloadCache& cache, const fs::path& path) {
  std::shared_lock root_lock(cache.root_mutex_);
  const fs::path& root = cache.root_dir_;
  if (!root.is_absolute() || !path.is_absolute()) return std::unexpected(unsafe_entry());
  const auto root_names = names_of(root);
  const auto path_names = names_of(path);
  if (path_names.size() <= root_names.size() || !std::equal(root_names.begin(), root_names.end(), path_names.begin()))
    return std::unexpected(unsafe_entry());
  fs::path below;
  for (std::size_t i = root_names.size(); i < path_names.size(); ++i) {
    if (path_names[i] == "..") return std::unexpected(unsafe_entry());
    below /= path_names[i];
  }
  // A file that does not exist yet is protected all the same.
  if (auto info = stat_entry(AT_FDCWD, path.c_str()); info && (S_ISDIR(info->mode) || info->unsafe()))
    return std::unexpected(unsafe_entry());
  std::unique_lock protected_lock(cache.protected_mutex_);
  cache.protected_.insert(canonical_form(root / below));
  return {};
}

CacheTree scan_cache_tree(const fs::path& root) {
  if (!root.is_absolute()) return {};
  auto info = stat_entry(AT_FDCWD, root.c_str());
  if (!info || !S_ISDIR(info->mode)) return {};
  Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root_fd) return {};
  Tree tree = scan_tree(root_fd.get(), root);
  CacheTree out;
  for (auto& file : tree.files) out.files.push_back(std::move(file.full));
  for (auto& dir : tree.directories) out.directories.push_back(std::move(dir.full));
  return out;
}

bool is_filesystem_root(const fs::path& path) { return path.is_absolute() && path.relative_path().empty(); }

// ---- the gate ------------------------------------------------------------------------

CacheOperation::CacheOperation(CacheOperation&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)), path_(std::move(other.path_)) {}

CacheOperation& CacheOperation::operator=(CacheOperation&& other) noexcept {
  if (this != &other) {
    end();
    cache_ = std::exchange(other.cache_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

CacheOperation::~CacheOperation() { end(); }

void CacheOperation::end() {
  if (cache_ != nullptr) std::exchange(cache_, nullptr)->count_out();
}

ExclusiveGuard& ExclusiveGuard::operator=(ExclusiveGuard&& other) noexcept {
  if (this != &other) {
    release();
    cache_ = std::exchange(other.cache_, nullptr);
  }
  return *this;
}

void ExclusiveGuard::release() {
  DownloadCache* cache = std::exchange(cache_, nullptr);
  if (cache == nullptr) return;
  std::lock_guard lock(cache->gate_mutex_);
  cache->exclusive_ = false;
  cache->gate_changed_.notify_all();
}

CloudResult<CacheOperation> begin_cache_operation(DownloadCache& cache, std::string_view key) {
  {
    std::unique_lock lock(cache.gate_mutex_);
    // Exclusive holders only do bounded filesystem work: no time limit here.
    cache.gate_changed_.wait(lock, [&] { return !cache.exclusive_; });
    if (cache.active_operations_ == std::numeric_limits<std::uint64_t>::max())
      return std::unexpected(CloudError::io(models::IoError::other("download cache has too many active operations")));
    ++cache.active_operations_;
  }
  auto path = resolve_cache_path(cache, key);
  if (!path) {
    cache.count_out();
    return std::unexpected(std::move(path).error());
  }
  return CacheOperation(cache, std::move(*path));
}

void end_cache_operation(CacheOperation operation) { operation.end(); }

CloudResult<ExclusiveGuard> lock_download_cache(DownloadCache& cache, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(cache.gate_mutex_);
  while (cache.exclusive_ || cache.active_operations_ != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(still_in_use());
    if (cache.gate_changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        (cache.exclusive_ || cache.active_operations_ != 0))
      return std::unexpected(still_in_use());
  }
  cache.exclusive_ = true;
  return ExclusiveGuard(cache);
}

void release_cache_exclusive(ExclusiveGuard guard) { guard.release(); }

// ---- maintenance ---------------------------------------------------------------------

void evict_download_cache(DownloadCache& cache) {
  if (cache.is_eviction_blocked()) {
    log::debug(kLogTarget, "download cache eviction blocked pending project inventory");
    return;
  }
  auto guard = lock_download_cache(cache, cache.maintenance_timeout_);
  if (!guard) {
    log::debug(kLogTarget, "download cache eviction skipped while files remain in use");
    return;
  }
  if (cache.is_eviction_blocked()) return;

  std::uint64_t quota = cache.quota();
  std::shared_lock root_lock(cache.root_mutex_);
  const std::set<fs::path> protected_paths = cache.protected_snapshot();
  const fs::path& root = cache.root_dir_;
  if (!root.is_absolute()) return;
  auto root_info = stat_entry(AT_FDCWD, root.c_str());
  if (!root_info || !S_ISDIR(root_info->mode)) return;
  Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root_fd) return;

  struct Candidate {
    TreeEntry entry;
    std::uint64_t size;
    struct timespec mtime;
  };
  std::vector<Candidate> candidates;
  std::uint64_t total = 0;
  BeneathRoot beneath(root_fd.get(), cache.hooks_);
  for (auto& file : scan_tree(root_fd.get(), root).files) {
    if (protected_paths.contains(canonical_form(file.full))) continue;
    auto info = beneath.stat(file.relative);
    if (!info) continue;
    total = saturating_add(total, info->size);
    candidates.push_back({std::move(file), info->size, info->mtime});
  }
  if (total <= quota) return;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return older(a.mtime, b.mtime); });
  for (const auto& candidate : candidates) {
    if (total <= quota) break;
    if (beneath.remove(candidate.entry, false) != 0) continue;
    log::debug(kLogTarget, fmt::format("cache evicted {}", candidate.entry.full.string()));
    total -= std::min(total, candidate.size);
  }
}

CloudResult<ClearReport> DownloadCache::clear() {
  if (is_eviction_blocked()) return std::unexpected(inventory_pending());
  ExclusiveGuard guard = MORVANE_TRY(lock_download_cache(*this, maintenance_timeout_));
  if (is_eviction_blocked()) return std::unexpected(inventory_pending());

  std::shared_lock root_lock(root_mutex_);
  const fs::path& root = root_dir_;
  if (!root.is_absolute()) return std::unexpected(bad_root());
  auto root_info = stat_entry(AT_FDCWD, root.c_str());
  if (!root_info) {
    if (root_info.error() == ENOENT) return ClearReport{};
    return std::unexpected(os_error(root_info.error()));
  }
  if (!S_ISDIR(root_info->mode)) return std::unexpected(bad_root());
  Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root_fd) return std::unexpected(os_error(errno));
  {
    Fd listing_fd(::fcntl(root_fd.get(), F_DUPFD_CLOEXEC, 0));
    DIR* listing = listing_fd ? ::fdopendir(listing_fd.get()) : nullptr;
    if (listing == nullptr) return std::unexpected(os_error(errno));
    listing_fd.release();
    ::closedir(listing);
  }
  const std::set<fs::path> protected_paths = protected_snapshot();
  Tree tree = scan_tree(root_fd.get(), root);

  ClearReport report;
  BeneathRoot beneath(root_fd.get(), hooks_);
  for (const auto& file : tree.files) {
    if (protected_paths.contains(canonical_form(file.full))) {
      ++report.protected_skipped;
      continue;
    }
    auto info = beneath.stat(file.relative);
    if (!info) return std::unexpected(os_error(info.error()));
    if (const int failure = beneath.remove(file, false); failure != 0) return std::unexpected(os_error(failure));
    report.bytes_removed = saturating_add(report.bytes_removed, info->size);
    ++report.files_removed;
  }
  auto depth = [](const TreeEntry& e) { return std::distance(e.relative.begin(), e.relative.end()); };
  std::stable_sort(tree.directories.begin(), tree.directories.end(),
                   [&](const TreeEntry& a, const TreeEntry& b) { return depth(a) > depth(b); });
  for (const auto& dir : tree.directories) {
    const int failure = beneath.remove(dir, true);
    // A directory still holding protected files stays.
    if (failure != 0 && failure != ENOENT && failure != ENOTEMPTY && failure != EEXIST)
      return std::unexpected(os_error(failure));
  }
  return report;
}

}  // namespace morvane::cloud
