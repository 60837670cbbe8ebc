#include "render/transactional_file.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "models/stale_temporaries.hpp"

namespace morvane::render {
namespace {

constexpr std::string_view kLogTarget = "morvane_render::transactional_file";

namespace fs = std::filesystem;
using models::FileType;
using models::IoError;
using models::IoErrorKind;
using models::IoResult;

constexpr std::size_t kMaxExtensionUnits = 64;
constexpr int kStagingNameTries = 64;
constexpr std::uint32_t kDirMode = 0777;
constexpr std::uint32_t kArtifactMode = 0666;

std::atomic<std::uint64_t> staging_counter{0};

void warn(std::string_view message, const IoError& error) {
  const std::string raw = error.raw_os_error ? std::to_string(*error.raw_os_error) : std::string();
  log::warn(kLogTarget, message, log::kv("error_kind", models::io_error_kind_name(error.kind)),
            log::kv("raw_os_error", raw));
}

bool single_plain_component(const fs::path& name) {
  const std::string text = name.string();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

// Nanoseconds between the Unix epoch and now (the distance, for a clock set
// before the epoch), as 32 hex digits.
std::string timestamp_hex() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const auto magnitude = ns < 0 ? -static_cast<unsigned __int128>(ns) : static_cast<unsigned __int128>(ns);
  return fmt::format("{:016x}{:016x}", static_cast<std::uint64_t>(magnitude >> 64),
                     static_cast<std::uint64_t>(magnitude));
}

// Regular file: its permission bits; nothing there: none.
IoResult<std::optional<std::uint32_t>> inspect_destination(const fs::path& destination, models::FileOps& ops) {
  auto status = ops.symlink_status(destination);
  if (!status) {
    if (status.error().kind == IoErrorKind::NotFound) return std::optional<std::uint32_t>{};
    return std::unexpected(status.error());
  }
  if (status->type != FileType::Regular)
    return std::unexpected(IoError::invalid_input("export destination exists but is not a regular file"));
  return std::optional<std::uint32_t>(status->mode);
}

// Checks the artifact through an open handle, gives it the destination's
// permissions and flushes it to stable storage.
IoResult<void> seal_artifact(const fs::path& artifact, std::optional<std::uint32_t> mode, models::FileOps& ops) {
  auto status = ops.symlink_status(artifact);
  if (!status) return std::unexpected(status.error());
  if (status->type != FileType::Regular)
    return std::unexpected(IoError::invalid_input("export staging path is not a regular file after encoding"));

  const int fd = MORVANE_TRY(ops.open_read(artifact));
  auto sealed = [&]() -> IoResult<void> {
    auto opened = ops.status_of(fd);
    if (!opened) return std::unexpected(opened.error());
    if (opened->type != FileType::Regular)
      return std::unexpected(IoError::invalid_input("opened export staging artifact is not a regular file"));
    if (mode) {
      auto kept = ops.set_mode(fd, *mode);
      if (!kept) return std::unexpected(models::with_context("could not keep the export destination's permissions",
                                                             kept.error()));
    }
    return ops.sync(fd);
  }();
  (void)ops.close(fd);
  return sealed;
}

}  // namespace

ExportStaging::ExportStaging(fs::path destination, fs::path staging_dir, fs::path artifact, models::FileOps& ops)
    : destination_(std::move(destination)),
      staging_dir_(std::move(staging_dir)),
      artifact_(std::move(artifact)),
      cleanup_pending_(true),
      ops_(&ops) {}

ExportStaging::ExportStaging(ExportStaging&& other) noexcept
    : destination_(std::move(other.destination_)),
      staging_dir_(std::move(other.staging_dir_)),
      artifact_(std::move(other.artifact_)),
      cleanup_pending_(std::exchange(other.cleanup_pending_, false)),
      ops_(other.ops_) {}

ExportStaging& ExportStaging::operator=(ExportStaging&& other) noexcept {
  if (this != &other) {
    cleanup_export_staging(*this);
    destination_ = std::move(other.destination_);
    staging_dir_ = std::move(other.staging_dir_);
    artifact_ = std::move(other.artifact_);
    cleanup_pending_ = std::exchange(other.cleanup_pending_, false);
    ops_ = other.ops_;
  }
  return *this;
}

ExportStaging::~ExportStaging() { cleanup_export_staging(*this); }

IoResult<std::string> export_artifact_name(const fs::path& file_name) {
  const std::string name = file_name.string();
  const std::size_t dot = name.rfind('.');
  std::string artifact = "export";
  if (dot != std::string::npos && dot > 0) {
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (utf16_length(extension) > kMaxExtensionUnits)
      return std::unexpected(IoError::invalid_input("export destination extension is too long"));
    artifact += '.';
    artifact += extension;
  }
  if (!single_plain_component(artifact))
    return std::unexpected(IoError::invalid_input("export destination extension is not a safe path component"));
  return artifact;
}

IoResult<ExportStaging> check_export_destination(const fs::path& destination, models::FileOps& ops) {
  const fs::path file_name = destination.filename();
  if (file_name.empty()) return std::unexpected(IoError::invalid_input("export destination has no file name"));
  if (!single_plain_component(file_name))
    return std::unexpected(IoError::invalid_input("export destination file name is not a single path component"));

  fs::path absolute = destination;
  if (!absolute.is_absolute()) absolute = MORVANE_TRY(ops.current_directory()) / destination;
  MORVANE_TRY(inspect_destination(absolute, ops));
  if (!absolute.has_relative_path())
    return std::unexpected(IoError::invalid_input("export destination has no parent directory"));
  const fs::path parent = absolute.parent_path();
  const std::string artifact_name = MORVANE_TRY(export_artifact_name(file_name));
  (void)models::remove_stale_temporaries(parent, models::TemporaryKind::ExportStaging);

  const std::string stamp = timestamp_hex();
  const std::uint32_t pid = ops.process_id();
  for (int attempt = 0; attempt < kStagingNameTries; ++attempt) {
    const std::uint64_t n = staging_counter.fetch_add(1, std::memory_order_relaxed);
    fs::path dir = parent / fmt::format(".morvane-export-{:08x}-{}-{:016x}", pid, stamp, n);
    auto made = ops.create_directory(dir, kDirMode);
    if (!made) {
      if (made.error().kind == IoErrorKind::AlreadyExists) continue;
      return std::unexpected(made.error());
    }
    ExportStaging staging(absolute, dir, dir / artifact_name, ops);
    auto created = ops.create_exclusive(staging.artifact(), kArtifactMode);
    if (created) {
      (void)ops.close(*created);
      return staging;
    }
    if (created.error().kind == IoErrorKind::AlreadyExists) continue;  // the record removes its directory
    return std::unexpected(created.error());
  }
  return std::unexpected(IoError::already_exists("could not allocate a unique export staging directory"));
}

IoResult<void> commit_export(ExportStaging staging) {
  models::FileOps& ops = *staging.ops_;
  const auto mode = MORVANE_TRY(inspect_destination(staging.destination(), ops));
  MORVANE_TRY_VOID(seal_artifact(staging.artifact(), mode, ops));

  auto moved = ops.rename(staging.artifact(), staging.destination());
  if (!moved) {
    (void)ops.remove_file(staging.artifact());
    return std::unexpected(moved.error());
  }
  // The new file is in place from here on; what follows only tidies up.
  auto synced = ops.sync_directory(staging.destination().parent_path());
  if (!synced) warn("export committed but its directory could not be synced", synced.error());

  auto removed = remove_export_staging_dir(staging);
  if (!removed) warn("export committed but its staging directory could not be removed", removed.error());
  return {};
}

IoResult<void> remove_export_staging_dir(ExportStaging& staging) {
  if (!staging.cleanup_pending_) return {};
  auto removed = staging.ops_->remove_tree(staging.staging_dir_);
  if (!removed && removed.error().kind != IoErrorKind::NotFound) return removed;
  staging.cleanup_pending_ = false;
  return {};
}

void cleanup_export_staging(ExportStaging& staging) {
  auto removed = remove_export_staging_dir(staging);
  if (!removed) warn("export staging cleanup failed", removed.error());
}

}  // namespace morvane::render
