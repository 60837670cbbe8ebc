#pragma once
// What the cache registry does to a disk cache's folder: clear it, measure
// it, and move it elsewhere, by one rename on the same file system or by a
// copy into a temporary folder beside the destination otherwise, with a
// persistence step (the settings write) that is undone when it fails.
//
// A cache folder is walked, never trusted: links are counted, removed or
// copied as links and never followed, every directory is read through the
// descriptor it was opened as, usage totals refuse to wrap, and every disk
// step names itself in the `Io` error. The cancel flag is read before each
// directory and each entry; work already done stays done.
//
// Blocking calls on the caller's thread (a settings-page thread or the
// assistant's tool thread), which holds the registry's operation gate.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "storage/dir_ops.hpp"
#include "storage/layout.hpp"
#include "storage/relocation.hpp"

namespace morvane::cache_registry {

using storage::StorageError;
using storage::StorageResult;
using storage::UsageTotals;

// Empties a cache folder and returns what it removed; a missing folder is
// created and reported as empty. The folder itself stays.
StorageResult<UsageTotals> clear_cache_root(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                                            storage::DirOps& ops = storage::posix_dir_ops());

// Bytes and count of every entry that is not a directory (links included,
// each with its own size); a missing folder is empty.
StorageResult<UsageTotals> measure_cache_root(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                                              storage::DirOps& ops = storage::posix_dir_ops());

// The post-order removal below `root`, keeping `root`.
StorageResult<UsageTotals> remove_cache_entries(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                                                storage::DirOps& ops = storage::posix_dir_ops());

// Copies `source` into a fresh temporary folder beside `destination` and
// renames that into place; on any failure the temporary folder is removed
// and `source` is untouched.
StorageResult<void> copy_directory_fallback(const std::filesystem::path& source,
                                            const std::filesystem::path& destination, const std::atomic<bool>& cancel,
                                            storage::DirOps& ops = storage::posix_dir_ops());

// Writes the new location down (the settings file); a failure text undoes the move.
using PersistStep = std::function<std::expected<void, std::string>()>;

struct RelocatedDirectory {
  UsageTotals totals;     // measured before the move
  bool copied = false;    // the copy fallback ran
  // Set when the move committed but the old copy could not be removed
  // completely (`CommittedCleanup`): a success the caller reports with a warning.
  std::optional<StorageError> cleanup_warning;
};

// Moves a cache folder and calls `persist` exactly once, after the files are
// in place. Ends in one of five states: nothing moved; moved and persisted;
// moved and persisted with the old copy partly left (`cleanup_warning`);
// moved back after a failed persist (`Persist`); or, when even that failed,
// files possibly left at the destination (`PersistRollback`).
StorageResult<RelocatedDirectory> relocate_directory(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination,
                                                     const std::atomic<bool>& cancel, const PersistStep& persist,
                                                     storage::DirOps& ops = storage::posix_dir_ops());

}  // namespace morvane::cache_registry
