#pragma once
// Installing a project file's bytes at its destination so that a crash or a
// failure at any moment leaves either the old file or the complete new one,
// never a mix.
//
// The bytes go into a uniquely named temporary sibling (created exclusively,
// with the destination's permissions or, for a new file, the process's
// default), are synced to stable storage and renamed over the destination;
// the directory is synced after the rename. When the rename fails while a
// file is there, the old file is moved into a backup sibling directory first
// and put back if the second attempt fails too.
//
// Siblings are named ".morvane-project-<tag>-<pid>-<n>" with n from one
// process-wide atomic counter, so concurrent saves never pick the same name.
// A save first removes the siblings that saves of processes now gone left in
// the folder (models/stale_temporaries.hpp).
// Two saves to one destination at once are not coordinated: the last rename
// wins. Everything else runs on the caller's thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "models/error.hpp"
#include "models/file_ops.hpp"
#include "models/schema.hpp"

namespace morvane::models {

struct Project;

// ---- loading ----------------------------------------------------------------

// Reads, checks and decodes a project file: legacy layouts are rewritten, the
// header must be kind "morvane.project" at version 1 or 2, every id read
// raises its counter (also when a later step fails), and the timeline comes
// back with one main track and its lanes in zone order. A pair key that
// differs from the id inside its record, a clip held by two tracks, or a
// timeline order naming a track twice, naming no track or leaving one out
// makes the file invalid. Every failure is a `ModelError`.
ModelResult<Project> load_project(const std::filesystem::path& path);

// The same from text already in memory (the fuzzing entry point).
ModelResult<Project> project_from_text(std::string_view text);

// Project and template files larger than this are refused unread.
inline constexpr std::uint64_t kMaxProjectFileBytes = std::uint64_t{256} << 20;

// The file's bytes as UTF-8 text; "invalid project file: ..." otherwise (also
// for anything but a regular file, and for one over kMaxProjectFileBytes).
ModelResult<std::string> read_project_text(const std::filesystem::path& path);

// The JSON text parser of project and template files.
ModelResult<json::Value> parse_json_text(std::string_view text);

// {"version": n, "project": {...}} without a top-level header becomes the
// inner project (given the header n when it has none). Anything else is left
// alone.
void normalize_project_json(json::Value& tree);

// The header under "schema" (or the legacy "schema_version"), in its record
// form or as a bare version number.
ModelResult<ProjectSchema> read_schema_header(const json::Value& tree);

// Kind "morvane.project", version 1 or 2.
Status<ModelError> check_project_schema(const ProjectSchema& header);

// The checks the readers leave to the loaders: every pair key equals the id
// inside its record, no clip sits on two tracks, and the timeline order names
// every track exactly once.
Status<ModelError> check_project_structure(const Project& project);

// ---- saving -----------------------------------------------------------------

// The permission bits of the regular file at `path`, or none when nothing is
// there. Symbolic links and anything else that is not a regular file are
// refused (kind InvalidInput).
IoResult<std::optional<std::uint32_t>> inspect_project_destination(const std::filesystem::path& path,
                                                                   FileOps& ops = posix_file_ops());

// A fresh sibling name of `destination` for the tag ("tmp" or "backup").
IoResult<std::filesystem::path> project_destination_parts(const std::filesystem::path& destination,
                                                          std::string_view tag, FileOps& ops = posix_file_ops());

// Clean-up after a failed save: removes the temporary file or the empty backup
// directory and returns `error`, extended with the clean-up's own failure if
// there was one.
IoError discard_temp_project(const std::filesystem::path& temporary, IoError error, FileOps& ops = posix_file_ops());
IoError discard_rollback_backup(const std::filesystem::path& backup_dir, IoError error,
                                FileOps& ops = posix_file_ops());

// Replaces (or creates) `destination` with exactly `bytes`.
IoResult<void> write_project_atomically(const std::filesystem::path& destination, std::string_view bytes,
                                        FileOps& ops = posix_file_ops());

}  // namespace morvane::models
