#pragma once
// A draft's `meta.json`: the name it is listed under. Reading never fails
// (anything wrong gives "Untitled project") and never blocks or follows a
// link; writing stages the record beside the destination, syncs it and
// renames it into place, with a rollback backup when the rename cannot
// replace the old file, so a reader sees the old record or the new one.
//
// Called on the preview worker after saves and on the UI thread's session
// tasks at import; no locks.

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/drafts/identity.hpp"
#include "models/file_ops.hpp"

namespace morvane::drafts {

inline constexpr std::string_view untitled_project = "Untitled project";
inline constexpr std::size_t max_draft_name_bytes = 512;
inline constexpr std::size_t max_draft_meta_bytes = 8192;

// Cut to at most 512 bytes at a character boundary.
std::string bounded_draft_name(std::string_view name);

// {"name":"..."} with JSON escapes, no whitespace.
std::string serialize_draft_meta(std::string_view name);

std::string read_draft_display_name(const std::filesystem::path& folder);
// The same with the draft folder named relative to an open directory.
std::string read_draft_display_name_at(int dir_fd, const std::string& folder);

DraftResult<void> store_draft_meta(const std::filesystem::path& root, const std::filesystem::path& project,
                                   std::string_view name, models::FileOps& ops = models::posix_file_ops());

DraftResult<void> write_meta_atomic(const std::filesystem::path& staged, const std::filesystem::path& destination,
                                    models::FileOps& ops = models::posix_file_ops());

// `store_draft_meta` on `drafts_root()`; a failure is logged, not returned.
void write_draft_meta(const std::filesystem::path& project, std::string_view name);

}  // namespace morvane::drafts
