#include "models/project_file.hpp"

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "models/stale_temporaries.hpp"

namespace morvane::models {
namespace {

constexpr std::string_view kLogTarget = "morvane_models::project_file";

namespace fs = std::filesystem;

constexpr int kSiblingNameTries = 128;
constexpr std::uint32_t kNewFileMode = 0666;  // narrowed by the umask
constexpr std::uint32_t kBackupDirMode = 0777;

// Advanced for every sibling name made, temporary or backup.
std::atomic<std::uint64_t> sibling_counter{0};

// The directory the destination's siblings live in ("." for a bare file name).
fs::path sibling_directory(const fs::path& destination) {
  fs::path parent = destination.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

IoError composed(const IoError& kind_of, std::string text) {
  return IoError{kind_of.kind, std::move(text), kind_of.raw_os_error};
}

// The directory entry of a completed rename must reach the disk too; the new
// file is in place either way, so a failure here is only worth a warning.
void sync_after_install(const fs::path& destination, FileOps& ops) {
  auto synced = ops.sync_directory(sibling_directory(destination));
  if (!synced) {
    log::warn(kLogTarget, "project saved, but syncing its directory failed",
              log::kv("path", destination.string()), log::kv("error", synced.error().text));
  }
}

// Steps that fill the open temporary file: all bytes, the destination's
// permissions, then data and metadata to stable storage.
IoResult<void> fill_temporary(FileOps& ops, int fd, std::string_view bytes, std::optional<std::uint32_t> mode) {
  auto written = write_all(ops, fd, std::as_bytes(std::span(bytes.data(), bytes.size())));
  if (!written) return std::unexpected(with_context("could not write the temporary project", written.error()));
  if (mode) {
    auto kept = ops.set_mode(fd, *mode);
    if (!kept) return std::unexpected(with_context("could not preserve project file permissions", kept.error()));
  }
  auto synced = ops.sync(fd);
  if (!synced) return std::unexpected(with_context("could not sync the temporary project", synced.error()));
  return {};
}

struct TemporaryFile {
  fs::path path;
  int fd;
};

IoResult<TemporaryFile> create_temporary(const fs::path& destination, std::optional<std::uint32_t> mode,
                                         FileOps& ops) {
  // Created with the final permissions already (or tighter, if the umask
  // says so), so the new content is never readable more widely than the file
  // it replaces.
  const std::uint32_t create_mode = mode ? (*mode & 0777) : kNewFileMode;
  for (int attempt = 0; attempt < kSiblingNameTries; ++attempt) {
    fs::path candidate = MORVANE_TRY(project_destination_parts(destination, "tmp", ops));
    auto created = ops.create_exclusive(candidate, create_mode);
    if (created) return TemporaryFile{std::move(candidate), *created};
    if (created.error().kind == IoErrorKind::AlreadyExists) continue;
    return std::unexpected(with_context("could not create a temporary project file", created.error()));
  }
  return std::unexpected(IoError::already_exists("could not allocate a unique temporary project file"));
}

IoResult<fs::path> create_backup_directory(const fs::path& destination, FileOps& ops) {
  for (int attempt = 0; attempt < kSiblingNameTries; ++attempt) {
    fs::path candidate = MORVANE_TRY(project_destination_parts(destination, "backup", ops));
    auto created = ops.create_directory(candidate, kBackupDirMode);
    if (created) return candidate;
    if (created.error().kind == IoErrorKind::AlreadyExists) continue;
    return std::unexpected(with_context("could not create a rollback backup for the project", created.error()));
  }
  return std::unexpected(IoError::already_exists("could not allocate a unique rollback backup for the project"));
}

// The direct rename failed with `rename_error` while a file is at the
// destination: move that file aside, install the new one, and put the old one
// back if installing fails again. The temporary file still exists on entry;
// the caller removes it after a failure.
IoResult<void> install_through_backup(const fs::path& destination, const fs::path& temporary,
                                      const IoError& rename_error, FileOps& ops) {
  auto backup = create_backup_directory(destination, ops);
  if (!backup) {
    const IoError& b = backup.error();
    return std::unexpected(composed(
        b, fmt::format("atomic project replacement failed ({}); rollback backup creation also failed: {}",
                       rename_error.text, b.text)));
  }
  const fs::path original = *backup / "original";

  auto moved = ops.rename(destination, original);
  if (!moved) {
    const IoError& m = moved.error();
    IoError error = composed(m, fmt::format("atomic project replacement failed ({}); moving the existing project to "
                                            "a rollback backup also failed: {}; the existing project was left in place",
                                            rename_error.text, m.text));
    return std::unexpected(discard_rollback_backup(*backup, std::move(error), ops));
  }

  auto installed = ops.rename(temporary, destination);
  if (installed) {
    // The new file is in place; leftovers of the backup are harmless.
    (void)ops.remove_file(original);
    (void)ops.remove_directory(*backup);
    sync_after_install(destination, ops);
    return {};
  }

  const IoError& g = installed.error();
  auto restored = ops.rename(original, destination);
  if (restored) {
    IoError error = composed(g, fmt::format("could not install the new project after creating a rollback backup: {}; "
                                            "the original project was restored",
                                            g.text));
    return std::unexpected(discard_rollback_backup(*backup, std::move(error), ops));
  }
  return std::unexpected(composed(
      g, fmt::format("could not install the new project after creating a rollback backup: {}; restoring the original "
                     "project failed: {}; the original project was retained in a sibling backup",
                     g.text, restored.error().text)));
}

// Everything after the temporary file exists; the caller removes it on failure.
IoResult<void> install_temporary(const fs::path& destination, const TemporaryFile& temporary, std::string_view bytes,
                                 std::optional<std::uint32_t> mode, FileOps& ops) {
  auto filled = fill_temporary(ops, temporary.fd, bytes, mode);
  // Once synced, a failing close loses nothing; before that, the fill's error says more.
  (void)ops.close(temporary.fd);
  if (!filled) return std::unexpected(filled.error());

  // The destination may have become a link or a directory in the meantime.
  MORVANE_TRY(inspect_project_destination(destination, ops));

  auto renamed = ops.rename(temporary.path, destination);
  if (renamed) {
    sync_after_install(destination, ops);
    return {};
  }
  const IoError& r = renamed.error();
  auto present = MORVANE_TRY(inspect_project_destination(destination, ops));
  if (!present) return std::unexpected(with_context("could not atomically install the new project", r));
  return install_through_backup(destination, temporary.path, r, ops);
}

}  // namespace

IoResult<std::optional<std::uint32_t>> inspect_project_destination(const fs::path& path, FileOps& ops) {
  auto status = ops.symlink_status(path);
  if (!status) {
    if (status.error().kind == IoErrorKind::NotFound) return std::optional<std::uint32_t>{};
    return std::unexpected(with_context("could not inspect the project destination", status.error()));
  }
  if (status->type == FileType::Symlink)
    return std::unexpected(IoError::invalid_input("refusing to save through a symbolic-link project destination"));
  if (status->type != FileType::Regular)
    return std::unexpected(IoError::invalid_input("project destination is not a regular file"));
  return std::optional<std::uint32_t>(status->mode);
}

IoResult<fs::path> project_destination_parts(const fs::path& destination, std::string_view tag, FileOps& ops) {
  if (destination.empty() || !destination.has_relative_path())
    return std::unexpected(IoError::invalid_input("project destination has no parent directory"));
  const fs::path name = destination.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(IoError::invalid_input("project destination has no file name"));
  const std::uint64_t n = sibling_counter.fetch_add(1, std::memory_order_relaxed);
  return sibling_directory(destination) / fmt::format(".morvane-project-{}-{}-{}", tag, ops.process_id(), n);
}

IoError discard_temp_project(const fs::path& temporary, IoError error, FileOps& ops) {
  auto removed = ops.remove_file(temporary);
  if (removed || removed.error().kind == IoErrorKind::NotFound) return error;
  return composed(error, fmt::format("{}; temporary project cleanup also failed: {}; a temporary sibling may remain",
                                     error.text, removed.error().text));
}

IoError discard_rollback_backup(const fs::path& backup_dir, IoError error, FileOps& ops) {
  auto removed = ops.remove_directory(backup_dir);
  if (removed || removed.error().kind == IoErrorKind::NotFound) return error;
  return composed(error,
                  fmt::format("{}; empty rollback-backup cleanup also failed: {}; an empty sibling directory may remain",
                              error.text, removed.error().text));
}

IoResult<void> write_project_atomically(const fs::path& destination, std::string_view bytes, FileOps& ops) {
  const std::optional<std::uint32_t> mode = MORVANE_TRY(inspect_project_destination(destination, ops));
  (void)remove_stale_temporaries(sibling_directory(destination), TemporaryKind::ProjectSave);
  const TemporaryFile temporary = MORVANE_TRY(create_temporary(destination, mode, ops));
  auto installed = install_temporary(destination, temporary, bytes, mode, ops);
  if (!installed) return std::unexpected(discard_temp_project(temporary.path, installed.error(), ops));
  return {};
}

}  // namespace morvane::models
