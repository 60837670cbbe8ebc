#include "settings/config_write.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include <sys/stat.h>

#include <fmt/format.h>

namespace morvane::settings {
namespace {

using models::FileOps;
using models::IoError;
using models::IoErrorKind;

constexpr int max_name_attempts = 128;

std::atomic<std::uint64_t> sibling_counter{0};

std::string shown(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path parent_of(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Creates `dir` and any missing ancestors; the folders are private to the
// user because the file they will hold may carry keys.
models::IoResult<void> create_directories(const std::filesystem::path& dir, FileOps& ops) {
  auto made = ops.create_directory(dir, 0700);
  if (made || made.error().kind == IoErrorKind::AlreadyExists) return {};
  if (made.error().kind != IoErrorKind::NotFound) return made;
  const auto parent = dir.parent_path();
  if (parent.empty() || parent == dir) return made;
  if (auto up = create_directories(parent, ops); !up) return up;
  made = ops.create_directory(dir, 0700);
  if (made || made.error().kind == IoErrorKind::AlreadyExists) return {};
  return made;
}

// The permission bits of the destination, following a final link.
std::expected<std::optional<std::uint32_t>, IoError> destination_mode(const std::filesystem::path& path,
                                                                      FileOps& ops) {
  auto status = ops.symlink_status(path);
  if (!status) {
    if (status.error().kind == IoErrorKind::NotFound) return std::nullopt;
    return std::unexpected(status.error());
  }
  if (status->type != models::FileType::Symlink) return status->mode;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    const IoError error = IoError::from_errno(errno);
    if (error.kind == IoErrorKind::NotFound) return std::nullopt;
    return std::unexpected(error);
  }
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

// Writes, keeps the old permissions and syncs the open temporary file, then
// closes it whatever happened.
std::expected<void, std::string> fill_temporary(const std::filesystem::path& path, int fd, std::string_view text,
                                                std::optional<std::uint32_t> mode, FileOps& ops) {
  std::expected<void, std::string> result;
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  if (auto written = models::write_all(ops, fd, bytes); !written) {
    result = std::unexpected(
        fmt::format("could not write temporary configuration for {}: {}", shown(path), written.error().message()));
  } else if (mode) {
    if (auto kept = ops.set_mode(fd, *mode); !kept)
      result = std::unexpected(
          fmt::format("could not preserve permissions for {}: {}", shown(path), kept.error().message()));
  }
  if (result) {
    if (auto synced = ops.sync(fd); !synced)
      result = std::unexpected(
          fmt::format("could not sync temporary configuration for {}: {}", shown(path), synced.error().message()));
  }
  auto closed = ops.close(fd);
  if (result && !closed)
    result = std::unexpected(
        fmt::format("could not close temporary configuration for {}: {}", shown(path), closed.error().message()));
  return result;
}

// A backup name that nothing has yet.
std::expected<std::filesystem::path, std::string> free_backup_path(const std::filesystem::path& path,
                                                                   FileOps& ops) {
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    auto candidate = unique_sibling_path(path, "backup", ops);
    if (!candidate) return candidate;
    auto status = ops.symlink_status(*candidate);
    if (!status && status.error().kind == IoErrorKind::NotFound) return candidate;
    if (!status)
      return std::unexpected(
          fmt::format("could not inspect a backup path beside {}: {}", shown(path), status.error().message()));
  }
  return std::unexpected(fmt::format("could not allocate a unique backup beside {}", shown(path)));
}

// Step 6: the rename over the destination failed.
std::expected<void, std::string> install_through_backup(const std::filesystem::path& path,
                                                        const std::filesystem::path& temporary,
                                                        const IoError& rename_error, FileOps& ops) {
  const std::string rename_text = rename_error.message();
  auto status = ops.symlink_status(path);
  if (!status) {
    if (status.error().kind == IoErrorKind::NotFound)
      return std::unexpected(fmt::format(
          "could not install configuration at {} with an atomic rename: {}; the destination was absent, so no "
          "existing configuration required recovery",
          shown(path), rename_text));
    return std::unexpected(fmt::format(
        "could not install configuration at {} with an atomic rename: {}; could not inspect the existing "
        "destination for recovery: {}",
        shown(path), rename_text, status.error().message()));
  }
  auto backup = free_backup_path(path, ops);
  if (!backup)
    return std::unexpected(fmt::format(
        "could not replace configuration at {} after atomic rename failed ({}): {}; the existing configuration was "
        "left in place",
        shown(path), rename_text, backup.error()));
  if (auto moved = ops.rename(path, *backup); !moved)
    return std::unexpected(fmt::format(
        "could not replace configuration at {}: atomic rename failed ({}); moving the existing configuration to a "
        "backup also failed: {}; the existing configuration was left in place",
        shown(path), rename_text, moved.error().message()));
  auto installed = ops.rename(temporary, path);
  if (installed) {
    (void)ops.remove_file(*backup);
    return {};
  }
  if (auto restored = ops.rename(*backup, path); restored)
    return std::unexpected(fmt::format(
        "could not install the new configuration at {} after backing up the existing file: {}; the original "
        "configuration was restored",
        shown(path), installed.error().message()));
  else
    return std::unexpected(fmt::format(
        "could not install the new configuration at {} after backing up the existing file: {}; rollback failed: "
        "{}; the destination may be missing, and the original configuration backup was retained at {}",
        shown(path), installed.error().message(), restored.error().message(), shown(*backup)));
}

}  // namespace

std::expected<std::filesystem::path, std::string> unique_sibling_path(const std::filesystem::path& path,
                                                                      std::string_view purpose,
                                                                      FileOps& ops) {
  if (!path.has_parent_path() && !path.has_filename())
    return std::unexpected(fmt::format("configuration path {} has no parent directory", shown(path)));
  if (!path.has_filename())
    return std::unexpected(fmt::format("configuration path {} has no file name", shown(path)));
  const std::uint64_t n = sibling_counter.fetch_add(1);
  const std::string name =
      fmt::format(".{}.morvane-{}-{}-{}", path.filename().string(), purpose, ops.process_id(), n);
  return parent_of(path) / name;
}

std::expected<void, std::string> write_config_atomic(const std::filesystem::path& path, std::string_view text,
                                                     FileOps& ops) {
  if (!path.has_filename() || path == path.root_path())
    return std::unexpected(fmt::format("configuration path {} has no parent directory", shown(path)));
  const std::filesystem::path parent = parent_of(path);
  if (auto made = create_directories(parent, ops); !made)
    return std::unexpected(fmt::format("could not create {}: {}", shown(parent), made.error().message()));

  auto mode = destination_mode(path, ops);
  if (!mode)
    return std::unexpected(
        fmt::format("could not read permissions for {}: {}", shown(path), mode.error().message()));

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < max_name_attempts && fd < 0; ++attempt) {
    auto candidate = unique_sibling_path(path, "tmp", ops);
    if (!candidate) return std::unexpected(candidate.error());
    auto created = ops.create_exclusive(*candidate, 0600);
    if (created) {
      temporary = *candidate;
      fd = *created;
    } else if (created.error().kind != IoErrorKind::AlreadyExists) {
      return std::unexpected(fmt::format("could not create a temporary configuration beside {}: {}", shown(path),
                                         created.error().message()));
    }
  }
  if (fd < 0)
    return std::unexpected(fmt::format("could not allocate a unique temporary configuration beside {}", shown(path)));

  std::expected<void, std::string> result = fill_temporary(path, fd, text, *mode, ops);
  if (result) {
    auto renamed = ops.rename(temporary, path);
    if (renamed) {
      (void)ops.sync_directory(parent);
      return {};
    }
    result = install_through_backup(path, temporary, renamed.error(), ops);
    if (result) {
      (void)ops.sync_directory(parent);
      return {};
    }
  }
  auto removed = ops.remove_file(temporary);
  if (!removed && removed.error().kind != IoErrorKind::NotFound)
    return std::unexpected(fmt::format("{}; temporary-file cleanup also failed for {}: {}; the temporary file may remain",
                                       result.error(), shown(temporary), removed.error().message()));
  return result;
}

}  // namespace morvane::settings
