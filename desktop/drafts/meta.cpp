#include "desktop/drafts/meta.hpp"

#include <cerrno>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text_cut.hpp"
#include "core/white_space.hpp"
#include "desktop/drafts/fs_ops.hpp"
#include "storage/persisted_record.hpp"

namespace morvane::drafts {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::drafts::meta";

constexpr int max_name_attempts = 128;

using models::FileOps;
using models::FileType;
using models::IoErrorKind;

// Inspects a metadata path without following a link: true when present.
DraftResult<bool> inspect_meta_path(const std::filesystem::path& path, std::string_view label, FileOps& ops) {
  auto status = ops.symlink_status(path);
  if (!status) {
    if (status.error().kind == IoErrorKind::NotFound) return false;
    return std::unexpected(DraftError::platform("inspect metadata file", path, status.error()));
  }
  if (status->type == FileType::Symlink)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, fmt::format("{} must not be a symlink", label), path));
  if (status->type == FileType::Directory)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::InvalidInput, fmt::format("{} is not a regular file", label), path));
  return true;
}

DraftResult<void> require_present(const std::filesystem::path& path, std::string_view label,
                                  std::string_view missing_text, FileOps& ops) {
  auto present = inspect_meta_path(path, label, ops);
  if (!present) return std::unexpected(std::move(present).error());
  if (!*present) return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, missing_text, path));
  return {};
}

DraftResult<void> require_absent(const std::filesystem::path& path, std::string_view label, FileOps& ops) {
  auto status = ops.symlink_status(path);
  if (!status && status.error().kind == IoErrorKind::NotFound) return {};
  if (!status) return std::unexpected(DraftError::platform("inspect metadata path", path, status.error()));
  return std::unexpected(
      DraftError::finding(DraftErrorKind::AlreadyExists, fmt::format("{} unexpectedly exists", label), path));
}

DraftResult<std::filesystem::path> choose_backup(const std::filesystem::path& destination, FileOps& ops) {
  if (!destination.has_parent_path())
    return std::unexpected(
        DraftError::finding(DraftErrorKind::InvalidInput, "metadata destination has no parent directory", destination));
  const auto folder = destination.parent_path();
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    const auto candidate = folder / fmt::format(".meta-backup-{}-{}", pid_hex(), unique_token());
    auto status = ops.symlink_status(candidate);
    if (!status && status.error().kind == IoErrorKind::NotFound) return candidate;
    if (!status)
      return std::unexpected(
          DraftError::platform("inspect prospective metadata rollback backup", candidate, status.error()));
  }
  return std::unexpected(
      DraftError::finding(DraftErrorKind::AlreadyExists, "could not allocate a unique metadata rollback backup", folder));
}

// Steps after the destination has gone to the backup.
DraftResult<void> publish_over_backup(const std::filesystem::path& staged, const std::filesystem::path& destination,
                                      const std::filesystem::path& backup, FileOps& ops) {
  DraftResult<void> published =
      require_present(backup, "metadata rollback backup", "metadata rollback backup disappeared before publication", ops);
  if (published) published = require_absent(destination, "metadata destination", ops);
  if (published) {
    if (auto renamed = ops.rename(staged, destination); !renamed)
      published = std::unexpected(DraftError::platform("publish replacement metadata", destination, renamed.error()));
  }
  if (!published) {
    const DraftError& publish = published.error();
    DraftResult<void> restored =
        require_present(backup, "metadata rollback backup", "metadata rollback backup is missing", ops);
    if (restored) restored = require_absent(destination, "metadata rollback destination", ops);
    if (restored) {
      if (auto renamed = ops.rename(backup, destination); !renamed)
        restored = std::unexpected(DraftError::platform("restore metadata rollback backup", backup, renamed.error()));
    }
    if (restored)
      return std::unexpected(DraftError{
          publish.kind, fmt::format("could not publish replacement metadata after backing up the existing file: {}; "
                                    "the original metadata was restored",
                                    publish.text)});
    return std::unexpected(DraftError{
        publish.kind,
        fmt::format("could not publish replacement metadata after backing up the existing file: {}; restoring the "
                    "original metadata failed: {}; the original metadata was retained at '{}'",
                    publish.text, restored.error().text, display_path(backup))});
  }

  DraftResult<void> cleaned = require_present(destination, "committed metadata destination",
                                              "committed metadata destination disappeared", ops);
  if (cleaned) {
    auto backup_present = ops.symlink_status(backup);
    if (backup_present) {
      if (auto removed = ops.remove_file(backup); !removed)
        cleaned = std::unexpected(DraftError::platform("remove metadata rollback backup", backup, removed.error()));
    }
  }
  if (!cleaned)
    log::warn(kLogTarget, "metadata committed but rollback backup cleanup failed", log::kv("path", display_path(backup)),
              log::kv("error", cleaned.error().text));
  return {};
}

DraftResult<void> write_staged(const StagedFile& staged, std::string_view bytes, FileOps& ops) {
  DraftResult<void> result;
  if (auto written = models::write_all(ops, staged.fd, std::as_bytes(std::span(bytes.data(), bytes.size()))); !written)
    result = std::unexpected(DraftError::platform("write draft metadata", staged.path, written.error()));
  if (result) {
    if (auto synced = ops.sync(staged.fd); !synced)
      result = std::unexpected(DraftError::platform("sync draft metadata", staged.path, synced.error()));
  }
  auto closed = ops.close(staged.fd);
  if (result && !closed) result = std::unexpected(DraftError::platform("close draft metadata", staged.path, closed.error()));
  return result;
}

DraftResult<void> check_before_publication(const std::filesystem::path& root, const std::filesystem::path& canonical_root,
                                           const std::filesystem::path& project, const std::string& id,
                                           const std::filesystem::path& folder) {
  if (auto unchanged = check_draft_root_unchanged(root, canonical_root); !unchanged) return unchanged;
  auto again = check_draft_directory(canonical_root, id);
  if (!again) return std::unexpected(std::move(again).error());
  if (!*again)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::NotFound, "draft directory disappeared before metadata publication", project));
  if (**again != folder)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "draft directory changed before metadata publication", project));
  if (auto project_file = check_draft_project_file(folder); !project_file) return std::unexpected(project_file.error());
  return check_draft_meta_file(folder);
}

}  // namespace

std::string bounded_draft_name(std::string_view name) {
  return std::string(whole_chars_within(name, max_draft_name_bytes));
}

std::string serialize_draft_meta(std::string_view name) {
  std::string out = "{\"name\":";
  json::append_quoted(out, name);
  out += '}';
  return out;
}

std::string read_draft_display_name(const std::filesystem::path& folder) {
  return read_draft_display_name_at(AT_FDCWD, folder.native());
}

std::string read_draft_display_name_at(int dir_fd, const std::string& folder) {
  const std::string fallback(untitled_project);
  // The no-follow, non-blocking open and the check of what it opened cover
  // what an lstat beforehand would: a link, a directory, a FIFO, a device.
  auto opened = open_regular_file_at(dir_fd, (folder + "/" + std::string(meta_file_name)).c_str());
  if (!opened || opened->size > max_draft_meta_bytes) return fallback;
  char bytes[max_draft_meta_bytes + 1];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const std::size_t wanted = sizeof bytes - filled;
    const ssize_t n = ::read(opened->fd.get(), bytes + filled, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallback;
    filled += static_cast<std::size_t>(n);
    // A regular file reads short only at its end.
    if (static_cast<std::size_t>(n) < wanted) break;
  }
  if (filled > max_draft_meta_bytes) return fallback;
  auto meta = storage::read_draft_meta(std::string_view(bytes, filled));
  if (!meta) return fallback;
  std::string name = bounded_draft_name(meta->name);
  if (is_blank(name)) return fallback;
  return name;
}

DraftResult<void> write_meta_atomic(const std::filesystem::path& staged, const std::filesystem::path& destination,
                                    FileOps& ops) {
  if (staged.parent_path() != destination.parent_path())
    return std::unexpected(DraftError::finding(DraftErrorKind::InvalidInput,
                                               "metadata temporary file is not beside its destination", staged));
  if (auto present = require_present(staged, "metadata temporary file", "metadata temporary file does not exist", ops);
      !present)
    return present;
  auto renamed = ops.rename(staged, destination);
  if (renamed) return {};
  const std::string rename_text = renamed.error().message();

  auto destination_present = inspect_meta_path(destination, "metadata destination", ops);
  if (!destination_present) return std::unexpected(std::move(destination_present).error());
  if (!*destination_present)
    return std::unexpected(
        DraftError::platform("publish draft metadata with atomic rename", destination, renamed.error()));

  auto backup = choose_backup(destination, ops);
  if (!backup)
    return std::unexpected(DraftError{
        backup.error().kind, fmt::format("atomic metadata replacement failed ({}); could not allocate a rollback "
                                         "backup: {}",
                                         rename_text, backup.error().text)});

  if (auto ok = require_present(staged, "metadata temporary file",
                                "metadata temporary file disappeared before fallback publication", ops);
      !ok)
    return ok;
  if (auto ok = require_present(destination, "metadata destination",
                                "metadata destination disappeared before fallback publication", ops);
      !ok)
    return ok;
  if (auto ok = require_absent(*backup, "metadata rollback backup", ops); !ok) return ok;

  if (auto moved = ops.rename(destination, *backup); !moved)
    return std::unexpected(DraftError{
        draft_error_kind(moved.error().kind),
        fmt::format("atomic metadata replacement failed ({}); moving the existing metadata to a rollback backup also "
                    "failed: {}; the existing metadata was left in place",
                    rename_text, moved.error().message())});
  return publish_over_backup(staged, destination, *backup, ops);
}

DraftResult<void> store_draft_meta(const std::filesystem::path& root, const std::filesystem::path& project,
                                   std::string_view name, FileOps& ops) {
  auto id = parse_draft_project_path(root, project);
  if (!id) return std::unexpected(std::move(id).error());
  auto canonical_root = open_draft_root(root);
  if (!canonical_root) return std::unexpected(std::move(canonical_root).error());
  if (!*canonical_root)
    return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft root does not exist", root));
  auto folder = check_draft_directory(**canonical_root, *id);
  if (!folder) return std::unexpected(std::move(folder).error());
  if (!*folder) return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft directory does not exist", project));
  if (auto project_file = check_draft_project_file(**folder); !project_file) return std::unexpected(project_file.error());
  if (auto meta_file = check_draft_meta_file(**folder); !meta_file) return meta_file;

  const std::string bytes = serialize_draft_meta(bounded_draft_name(name));
  if (bytes.size() > max_draft_meta_bytes)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::InvalidData, "bounded draft metadata exceeded its size limit", project));

  auto staged = create_staged_draft_file(**folder, "meta-write", ops);
  if (!staged) return std::unexpected(std::move(staged).error());
  DraftResult<void> result = write_staged(*staged, bytes, ops);
  if (result) result = check_before_publication(root, **canonical_root, project, *id, **folder);
  if (result) result = write_meta_atomic(staged->path, **folder / std::string(meta_file_name), ops);
  if (!result) {
    auto removed = ops.remove_file(staged->path);
    if (!removed && removed.error().kind != IoErrorKind::NotFound)
      log::warn(kLogTarget, "failed to remove a staged metadata file", log::kv("path", display_path(staged->path)),
                log::kv("error", removed.error().message()));
  }
  return result;
}

void write_draft_meta(const std::filesystem::path& project, std::string_view name) {
  if (auto stored = store_draft_meta(drafts_root(), project, name); !stored)
    log::warn(kLogTarget, "draft meta write failed", log::kv("project", display_path(project)),
              log::kv("error", stored.error().text));
}

}  // namespace morvane::drafts
