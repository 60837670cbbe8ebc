#include "desktop/drafts/fs_ops.hpp"

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/log.hpp"

namespace morvane::drafts {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::drafts::fs_ops";

constexpr int max_name_attempts = 128;

models::IoError last_error() { return models::IoError::from_errno(errno); }

// Removes the directory `name` in `parent_fd` and everything below it. Every
// step is relative to an open directory and none follows a link: a link is
// unlinked as the link it is.
models::IoResult<void> remove_tree_at(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  models::IoResult<void> result;
  while (result) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = std::unexpected(last_error());
      break;
    }
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    struct stat st{};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      result = std::unexpected(last_error());
    } else if (S_ISDIR(st.st_mode)) {
      result = remove_tree_at(fd, entry->d_name);
    } else if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT) {
      result = std::unexpected(last_error());
    }
  }
  ::closedir(dir);
  if (!result) return result;
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return std::unexpected(last_error());
  return {};
}

// A rename that never replaces what appeared at `to` in the meantime.
models::IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenedFile, OpenFailure> open_regular_file(const std::filesystem::path& path) {
  return open_regular_file_at(AT_FDCWD, path.c_str());
}

std::expected<OpenedFile, OpenFailure> open_regular_file_at(int dir_fd, const char* path) {
  const int raw = ::openat(dir_fd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) {
    // ELOOP: the final component is a link.
    if (errno == ELOOP) return std::unexpected(OpenFailure{OpenRefusal::NotRegular, last_error()});
    return std::unexpected(OpenFailure{OpenRefusal::OpenFailed, last_error()});
  }
  UniqueFd fd(raw);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(OpenFailure{OpenRefusal::InspectFailed, last_error()});
  if (!S_ISREG(st.st_mode)) return std::unexpected(OpenFailure{OpenRefusal::NotRegular, models::IoError{}});
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

DraftResult<StagedFile> create_staged_draft_file(const std::filesystem::path& folder, std::string_view label,
                                                 models::FileOps& ops) {
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    const auto path = folder / fmt::format(".{}-{}-{}.tmp", label, pid_hex(), unique_token());
    auto created = ops.create_exclusive(path, 0644);
    if (created) return StagedFile{path, *created};
    if (created.error().kind == models::IoErrorKind::AlreadyExists) continue;
    return std::unexpected(DraftError::platform("create transactional draft file", path, created.error()));
  }
  return std::unexpected(
      DraftError::finding(DraftErrorKind::AlreadyExists, "could not allocate a unique transactional draft file", folder));
}

DraftResult<bool> tombstone_draft(const std::filesystem::path& canonical_root,
                                  const std::filesystem::path& canonical_folder) {
  if (canonical_folder.parent_path() != canonical_root)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "refusing to tombstone a directory outside the draft root",
                                               canonical_folder));
  auto type = inspect(canonical_folder);
  if (!type) return std::unexpected(DraftError::platform("inspect draft before tombstoning", canonical_folder, type.error()));
  if (*type == EntryType::Missing) return false;
  if (*type != EntryType::Directory)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft changed before tombstoning", canonical_folder));

  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    const auto tombstone = canonical_root / fmt::format("{}{}-{}", tombstone_prefix, pid_hex(), unique_token());
    auto existing = inspect(tombstone);
    if (!existing)
      return std::unexpected(DraftError::platform("inspect prospective draft tombstone", tombstone, existing.error()));
    if (*existing != EntryType::Missing) continue;
    auto renamed = rename_no_replace(canonical_folder, tombstone);
    if (renamed) {
      if (auto cleaned = clean_draft_tombstone(canonical_root, tombstone); !cleaned)
        log::warn(kLogTarget, "draft deletion committed but tombstone cleanup failed",
                  log::kv("path", display_path(tombstone)), log::kv("error", cleaned.error().message()));
      return true;
    }
    if (renamed.error().kind == models::IoErrorKind::AlreadyExists) continue;
    if (renamed.error().kind != models::IoErrorKind::NotFound)
      return std::unexpected(DraftError::platform("rename draft to tombstone", canonical_folder, renamed.error()));
    auto again = inspect(canonical_folder);
    if (again && *again == EntryType::Missing) return false;
    return std::unexpected(DraftError::platform("rename draft to tombstone", canonical_folder, renamed.error()));
  }
  return std::unexpected(
      DraftError::finding(DraftErrorKind::AlreadyExists, "could not allocate a unique draft tombstone", canonical_root));
}

DraftResult<void> clean_draft_tombstone(const std::filesystem::path& canonical_root,
                                        const std::filesystem::path& tombstone) {
  if (tombstone.parent_path() != canonical_root)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "refusing to clean a tombstone outside the draft root", tombstone));
  auto type = inspect(tombstone);
  if (!type) return std::unexpected(DraftError::platform("inspect draft tombstone", tombstone, type.error()));
  if (*type != EntryType::Directory)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft tombstone is not a real directory", tombstone));
  const int root_fd = ::open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_fd < 0)
    return std::unexpected(DraftError::platform("recursively remove draft tombstone", tombstone, last_error()));
  UniqueFd root(root_fd);
  auto removed = remove_tree_at(root.get(), tombstone.filename().c_str());
  if (!removed)
    return std::unexpected(DraftError::platform("recursively remove draft tombstone", tombstone, removed.error()));
  return {};
}

}  // namespace morvane::drafts
