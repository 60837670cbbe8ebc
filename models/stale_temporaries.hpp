#pragma once
// Clearing away what interrupted saves, exports and bundle imports left
// behind. Each of them works in a dot-named sibling of its destination whose
// name carries the creating process's id; a process killed part-way leaves
// that sibling for ever. When one of them starts in a folder, it calls
// `remove_stale_temporaries` for its own kind first.
//
// Only names of exactly our patterns are touched, only when the process that
// made them is gone, only entries of the expected type owned by this user,
// and links are never followed (a link with our name is left alone; links
// inside a staging folder are removed as links). Siblings that may hold the
// only copy of user data are kept: a project save's backup folder is removed
// only when empty, and an earlier template install moved aside is never
// touched. Each removal is logged.
//
// Free functions without state; safe on any thread. Failures are logged and
// otherwise ignored: clearing debris never stops the work that asked for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::models {

enum class TemporaryKind : std::uint8_t {
  ProjectSave,    // ".morvane-project-tmp-<pid>-<n>" files, ".morvane-project-backup-<pid>-<n>" folders
  ExportStaging,  // ".morvane-export-<pid, 8 hex>-<32 hex>-<16 hex>" folders
  BundleStaging,  // ".morvane-bundle-staging-<pid>-<n>" folders
};

// The creating process of a temporary named `name` of that kind, or none
// when the name is not exactly one of the kind's patterns.
std::optional<std::uint32_t> temporary_owner(std::string_view name, TemporaryKind kind);

// Whether a process of that id exists (one we may not signal counts).
bool process_exists(std::uint32_t pid);

// Removes `directory`'s temporaries of `kind` whose process is gone; the
// names removed, in no particular order.
std::vector<std::string> remove_stale_temporaries(const std::filesystem::path& directory, TemporaryKind kind) noexcept;

}  // namespace morvane::models
