#pragma once
// Export staging: an export never writes its destination directly. A uniquely
// named staging directory is made beside the destination (same directory, so
// the same file system) holding an empty artifact file, named "export" plus the
// destination's extension, which the encoder fills. `commit_export` syncs the
// artifact, gives it the permissions of the file it replaces, renames it over
// the destination in one step and removes the staging directory. Anything
// else removes the directory alone. The destination thus holds its previous
// content or the complete new file, never a partial one.
//
// Staging directories are named ".morvane-export-<pid>-<ns>-<n>" (8, 32 and
// 16 lowercase hex digits: process id, nanoseconds since the Unix epoch read
// once per call, and a process-wide atomic counter), and their creation is the
// exclusive step, so concurrent exports in one or several processes never
// share one. Staging directories left in the folder by exports whose process
// is gone are removed first (models/stale_temporaries.hpp). An
// `ExportStaging` belongs to the thread running the export.

#include <filesystem>
#include <string_view>

#include "models/file_ops.hpp"

namespace morvane::render {

// Owns its staging directory: destroying a record whose directory is still
// pending removes it (`cleanup_export_staging`). Move-only.
class ExportStaging {
 public:
  ExportStaging(ExportStaging&& other) noexcept;
  ExportStaging& operator=(ExportStaging&& other) noexcept;
  ExportStaging(const ExportStaging&) = delete;
  ExportStaging& operator=(const ExportStaging&) = delete;
  ~ExportStaging();

  const std::filesystem::path& destination() const { return destination_; }  // absolute
  const std::filesystem::path& staging_dir() const { return staging_dir_; }
  const std::filesystem::path& artifact() const { return artifact_; }
  bool cleanup_pending() const { return cleanup_pending_; }

 private:
  friend models::IoResult<ExportStaging> check_export_destination(const std::filesystem::path&, models::FileOps&);
  friend models::IoResult<void> remove_export_staging_dir(ExportStaging&);
  friend void cleanup_export_staging(ExportStaging&);
  friend models::IoResult<void> commit_export(ExportStaging);

  ExportStaging(std::filesystem::path destination, std::filesystem::path staging_dir, std::filesystem::path artifact,
                models::FileOps& ops);

  std::filesystem::path destination_;
  std::filesystem::path staging_dir_;
  std::filesystem::path artifact_;
  bool cleanup_pending_ = false;
  models::FileOps* ops_;
};

// Validates the destination and creates the staging directory with its empty
// artifact. On failure nothing has been created.
models::IoResult<ExportStaging> check_export_destination(const std::filesystem::path& destination,
                                                         models::FileOps& ops = models::posix_file_ops());

// Moves the finished artifact over the destination, keeping the permission
// bits of a destination file that was there. The staging directory is gone
// afterwards in every case, unless removing it failed (then it is logged).
models::IoResult<void> commit_export(ExportStaging staging);

// Removes the staging directory with everything in it, now.
models::IoResult<void> remove_export_staging_dir(ExportStaging& staging);

// What discarding a record does: one removal attempt, failures only logged.
void cleanup_export_staging(ExportStaging& staging);

// The artifact's file name for a destination file name: "export" plus "." and
// the extension when there is one ("trip.mp4" gives "export.mp4").
models::IoResult<std::string> export_artifact_name(const std::filesystem::path& file_name);

}  // namespace morvane::render
