#include "desktop/drafts/identity.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/text_cut.hpp"
#include "core/utf8.hpp"
#include "storage/layout.hpp"

namespace morvane::drafts {
namespace {

std::atomic<std::uint64_t> name_counter{0};

bool lower_hex_part(std::string_view part, std::size_t max_digits) {
  if (part.empty() || part.size() > max_digits) return false;
  for (const char c : part) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return part.size() == 1 || part[0] != '0';
}

models::IoResult<std::filesystem::path> canonicalize(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::unexpected(models::IoError::from_errno(errno));
  return std::filesystem::path(resolved);
}

}  // namespace

DraftErrorKind draft_error_kind(models::IoErrorKind kind) {
  using K = models::IoErrorKind;
  switch (kind) {
    case K::NotFound: return DraftErrorKind::NotFound;
    case K::PermissionDenied: return DraftErrorKind::PermissionDenied;
    case K::AlreadyExists: return DraftErrorKind::AlreadyExists;
    case K::InvalidInput: return DraftErrorKind::InvalidInput;
    case K::Interrupted: return DraftErrorKind::Interrupted;
    case K::NotADirectory: return DraftErrorKind::NotADirectory;
    case K::IsADirectory: return DraftErrorKind::IsADirectory;
    case K::DirectoryNotEmpty: return DraftErrorKind::DirectoryNotEmpty;
    case K::ReadOnlyFilesystem: return DraftErrorKind::ReadOnlyFilesystem;
    case K::StorageFull: return DraftErrorKind::StorageFull;
    case K::CrossesDevices: return DraftErrorKind::CrossesDevices;
    case K::TimedOut:
    case K::Other: return DraftErrorKind::Other;
  }
  return DraftErrorKind::Other;
}

DraftError DraftError::finding(DraftErrorKind kind, std::string_view context, const std::filesystem::path& path) {
  return {kind, fmt::format("{}: '{}'", context, display_path(path))};
}

DraftError DraftError::platform(std::string_view context, const std::filesystem::path& path,
                                const models::IoError& error) {
  return {draft_error_kind(error.kind), fmt::format("{} '{}': {}", context, display_path(path), error.message())};
}

DraftError DraftError::invalid_project_path(const std::filesystem::path& path, std::string_view reason) {
  return {DraftErrorKind::InvalidInput, fmt::format("invalid draft project path '{}': {}", display_path(path), reason)};
}

std::string display_path(const std::filesystem::path& path) {
  return truncate_chars(utf8_lossy(path.native()), display_path_chars);
}

std::filesystem::path drafts_root() { return storage::default_data_root() / "projects"; }

bool is_canonical_draft_id(std::string_view text) {
  if (text.size() < 3 || text.size() > 49) return false;
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view time = text.substr(0, dash);
  const std::string_view seq = text.substr(dash + 1);
  if (seq.find('-') != std::string_view::npos) return false;
  return lower_hex_part(time, 32) && lower_hex_part(seq, 16);
}

std::string unique_token() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::uint64_t time = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  return fmt::format("{:x}-{:x}", time, name_counter.fetch_add(1));
}

std::string pid_hex() { return fmt::format("{:x}", static_cast<unsigned>(::getpid())); }

models::IoResult<EntryType> inspect(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    const auto error = models::IoError::from_errno(errno);
    if (error.kind == models::IoErrorKind::NotFound) return EntryType::Missing;
    return std::unexpected(error);
  }
  if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  if (S_ISREG(st.st_mode)) return EntryType::Regular;
  return EntryType::Other;
}

DraftResult<std::optional<std::filesystem::path>> open_draft_root(const std::filesystem::path& root) {
  auto type = inspect(root);
  if (!type) return std::unexpected(DraftError::platform("inspect draft root", root, type.error()));
  if (*type == EntryType::Missing) return std::nullopt;
  if (*type == EntryType::Symlink)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied, "draft root must not be a symlink", root));
  if (*type != EntryType::Directory)
    return std::unexpected(DraftError::finding(DraftErrorKind::InvalidInput, "draft root is not a directory", root));
  auto canonical = canonicalize(root);
  if (!canonical) return std::unexpected(DraftError::platform("canonicalize draft root", root, canonical.error()));
  auto again = inspect(*canonical);
  if (!again) return std::unexpected(DraftError::platform("inspect canonical draft root", *canonical, again.error()));
  if (*again != EntryType::Directory)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "canonical draft root is not a real directory", *canonical));
  return std::optional(std::move(*canonical));
}

DraftResult<std::optional<std::filesystem::path>> check_draft_directory(const std::filesystem::path& canonical_root,
                                                                       std::string_view id) {
  const std::filesystem::path folder = canonical_root / std::string(id);
  auto type = inspect(folder);
  if (!type) return std::unexpected(DraftError::platform("inspect draft directory", folder, type.error()));
  if (*type == EntryType::Missing) return std::nullopt;
  if (*type == EntryType::Symlink)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft directory must not be a symlink", folder));
  if (*type != EntryType::Directory)
    return std::unexpected(DraftError::finding(DraftErrorKind::InvalidInput, "draft path is not a directory", folder));
  auto canonical = canonicalize(folder);
  if (!canonical) return std::unexpected(DraftError::platform("canonicalize draft directory", folder, canonical.error()));
  if (canonical->parent_path() != canonical_root)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "draft directory is not directly under the draft root", *canonical));
  auto again = inspect(*canonical);
  if (!again)
    return std::unexpected(DraftError::platform("reinspect canonical draft directory", *canonical, again.error()));
  if (*again != EntryType::Directory)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "canonical draft directory is not a real directory", *canonical));
  return std::optional(std::move(*canonical));
}

DraftResult<bool> check_draft_project_file(const std::filesystem::path& folder) {
  const auto path = folder / std::string(project_file_name);
  auto type = inspect(path);
  if (!type) return std::unexpected(DraftError::platform("inspect draft project file", path, type.error()));
  if (*type == EntryType::Missing) return false;
  if (*type == EntryType::Symlink)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft project file must not be a symlink", path));
  if (*type == EntryType::Directory)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::InvalidInput, "draft project path is not a regular file", path));
  return true;
}

DraftResult<void> check_draft_meta_file(const std::filesystem::path& folder) {
  const auto path = folder / std::string(meta_file_name);
  auto type = inspect(path);
  if (!type) return std::unexpected(DraftError::platform("inspect draft metadata file", path, type.error()));
  if (*type == EntryType::Missing) return {};
  if (*type == EntryType::Symlink)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft metadata file must not be a symlink", path));
  if (*type == EntryType::Directory)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::InvalidInput, "draft metadata path is not a regular file", path));
  return {};
}

DraftResult<void> check_draft_root_unchanged(const std::filesystem::path& root,
                                             const std::filesystem::path& recorded_canonical_root) {
  auto now = open_draft_root(root);
  if (!now) return std::unexpected(std::move(now).error());
  if (!*now)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::NotFound, "draft root disappeared during the operation", root));
  if (**now != recorded_canonical_root)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft root changed during the operation", root));
  return {};
}

DraftResult<std::string> parse_draft_project_path(const std::filesystem::path& root,
                                                  const std::filesystem::path& project) {
  if (project.filename().native() != project_file_name)
    return std::unexpected(DraftError::invalid_project_path(project, "filename must be exactly project.morvane"));
  if (!project.has_parent_path())
    return std::unexpected(DraftError::invalid_project_path(project, "project path has no draft directory"));
  const std::filesystem::path folder = project.parent_path();
  if (!folder.has_filename() || folder.filename().empty())
    return std::unexpected(DraftError::invalid_project_path(project, "project path has no draft id"));
  const std::string id = folder.filename().native();
  if (!is_valid_utf8(id)) return std::unexpected(DraftError::invalid_project_path(project, "draft id is not valid UTF-8"));
  if (!is_canonical_draft_id(id))
    return std::unexpected(
        DraftError::invalid_project_path(project, "draft id must be canonical lowercase hexadecimal time-sequence"));
  if ((root / id / std::string(project_file_name)).native() != project.native())
    return std::unexpected(DraftError::invalid_project_path(project, "path must be exactly root/draft-id/project.morvane"));
  return id;
}

DraftResult<std::string> draft_id_for_project_path(const std::filesystem::path& project) {
  return parse_draft_project_path(drafts_root(), project);
}

}  // namespace morvane::drafts
