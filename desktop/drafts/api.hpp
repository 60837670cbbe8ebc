#pragma once
// The draft store's operations: create an empty draft, list the drafts with
// their names and modification times, import a project file from anywhere as
// a new draft (the source is only read), and delete a draft. Each runs the
// checks of desktop/drafts/identity.hpp around every step that touches the
// disk.
//
// Plain blocking calls on whichever thread calls them; no locks. Two
// creators at once get distinct ids, and a collision on disk only retries.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/drafts/identity.hpp"
#include "models/file_ops.hpp"

namespace morvane::drafts {

struct DraftEntry {
  std::string name;
  std::filesystem::path project_path;  // root / id / project.morvane, root as the caller spelt it
  std::chrono::system_clock::time_point modified;
};

struct NewDraft {
  std::filesystem::path project_path;
  std::string id;
  std::filesystem::path canonical_folder;
};

DraftResult<NewDraft> create_draft_directory(const std::filesystem::path& root);
DraftResult<std::vector<DraftEntry>> read_draft_entries(const std::filesystem::path& root);
DraftResult<std::filesystem::path> import_project_draft(const std::filesystem::path& root,
                                                        const std::filesystem::path& source,
                                                        models::FileOps& ops = models::posix_file_ops());
DraftResult<bool> remove_draft(const std::filesystem::path& root, const std::filesystem::path& project);

// The same on `drafts_root()`.
DraftResult<std::filesystem::path> create_draft();
DraftResult<std::vector<DraftEntry>> list_draft_entries();
DraftResult<std::filesystem::path> import_project_as_draft(const std::filesystem::path& source);
// Failures are logged, not returned.
void delete_draft(const std::filesystem::path& project);

}  // namespace morvane::drafts
