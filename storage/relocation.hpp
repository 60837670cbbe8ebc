#pragma once
// The small file-system steps that clearing, measuring and moving a cache
// folder are built from: the plan of a move, the test that its destination
// is still free, resolution through the nearest existing ancestor, the
// temporary folder beside a destination, copying a link, removing one entry
// or a whole tree, inspecting an entry, counting usage, recognising a rename
// across file systems, and undoing a rename.
//
// Entries are inspected without following links, and trees are walked
// through open directory descriptors: a removal acts on the names inside the
// directory it opened, so a folder swapped for a link midway can never
// redirect it elsewhere. Renames never replace what holds the new name.
// Every disk step goes through a `DirOps` and names itself in an `Io` error;
// the operation labels are shown to the user.
//
// No locks; the cache registry's operation gate serialises the callers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "models/file_ops.hpp"
#include "storage/dir_ops.hpp"
#include "storage/layout.hpp"

namespace morvane::storage {

// The normalised (not resolved) ends of a planned move.
struct RelocationPaths {
  std::filesystem::path source;
  std::filesystem::path destination;
};

struct UsageTotals {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  friend bool operator==(const UsageTotals&, const UsageTotals&) = default;
};

// Checks both ends, creates the destination's parent chain and checks again:
// the source is a real directory, the destination absent, and the two do not
// overlap lexically nor once links are resolved.
StorageResult<RelocationPaths> prepare_relocation(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination,
                                                  DirOps& ops = posix_dir_ops());

// The nearest existing ancestor resolved through links, with the missing
// names appended.
StorageResult<std::filesystem::path> canonicalize_via_ancestor(const std::filesystem::path& path,
                                                               DirOps& ops = posix_dir_ops());

// Missing is success; a link (even a dangling one) is `RootIsSymlink`,
// anything else `DestinationExists`.
StorageResult<void> ensure_relocation_destination_absent(const std::filesystem::path& path,
                                                         DirOps& ops = posix_dir_ops());

// A new empty directory ".morvane-storage-relocation-<pid>-<n>.tmp" in
// `parent` (which is not created), n from a process-wide counter from 1.
StorageResult<std::filesystem::path> create_relocation_temp_dir(const std::filesystem::path& parent,
                                                                DirOps& ops = posix_dir_ops());

// A new link with the same target text, never resolved or rewritten.
StorageResult<void> copy_symlink(const std::filesystem::path& link, const std::filesystem::path& new_link,
                                 DirOps& ops = posix_dir_ops());
StorageResult<void> copy_symlink_at(int dir, const char* name, int to_dir, const char* to_name, DirOps& ops);

// Removes an entry that is not a real directory; a link goes, never its target.
models::IoResult<void> remove_entry(const std::filesystem::path& path, DirOps& ops = posix_dir_ops());

// Removes a directory and everything below it (a link at the root: the link
// only). A missing root is success.
StorageResult<void> remove_tree(const std::filesystem::path& root, DirOps& ops = posix_dir_ops());

// How a post-order removal walk runs: `remove_tree` removes the root and
// neither counts nor stops; a cache clear keeps the root, counts what it
// removes and stops when `cancel` is set.
struct RemovalWalk {
  const std::atomic<bool>* cancel = nullptr;
  UsageTotals* totals = nullptr;
  bool keep_root = false;
};
// The walk itself, on a root that is expected to be a real directory; one
// that turned into a link or file meanwhile is removed as an entry when the
// root goes too, else refused.
StorageResult<void> remove_walk(const std::filesystem::path& root, const RemovalWalk& walk, DirOps& ops);

// Metadata without following a link; nothing when the entry does not exist.
StorageResult<std::optional<EntryInfo>> inspect_entry(const std::filesystem::path& path, std::string_view label,
                                                      DirOps& ops = posix_dir_ops());
StorageResult<std::optional<EntryInfo>> inspect_entry_at(int dir, const char* name, std::string_view label,
                                                         DirOps& ops);

// Adds the entry's own size and one entry; `UsageOverflow` instead of wrapping.
StorageResult<void> add_usage(UsageTotals& totals, const EntryInfo& entry);

// The error of a rename between two file systems (EXDEV).
bool is_cross_device(const models::IoError& error);

// Moves the directory a rename put at `destination` back to `source`, which
// must still be free.
StorageResult<void> rollback_relocation(const std::filesystem::path& source, const std::filesystem::path& destination,
                                        DirOps& ops = posix_dir_ops());

// Creates a directory and its missing ancestors (mkdir -p); an existing
// entry of the name is left for the caller to inspect.
models::IoResult<void> create_directory_chain(const std::filesystem::path& path, DirOps& ops = posix_dir_ops());

}  // namespace morvane::storage
