#include "desktop/cache_registry/disk_ops.hpp"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>

namespace morvane::cache_registry {
namespace {

using Kind = StorageError::Kind;
using models::FileType;
using models::IoError;
using storage::DirFd;
using storage::DirOps;
using storage::EntryInfo;
using storage::inspect_entry;
using storage::inspect_entry_at;

std::unexpected<StorageError> fail(Kind kind) { return std::unexpected(StorageError::simple(kind)); }
std::unexpected<StorageError> fail_io(std::string_view label, const IoError& error) {
  return std::unexpected(StorageError::io(std::string(label), error));
}

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }
bool is_missing(const IoError& error) { return error.raw_os_error == ENOENT; }
bool is_not_directory(const IoError& error) { return error.raw_os_error == ELOOP || error.raw_os_error == ENOTDIR; }

StorageResult<void> require_real_directory(const std::optional<EntryInfo>& info) {
  if (info && info->type == FileType::Symlink) return fail(Kind::RootIsSymlink);
  if (!info || info->type != FileType::Directory) return fail(Kind::RootNotDirectory);
  return {};
}

// An entry named relative to a directory held open by the walk; the root is
// named by its absolute path (no parent).
struct Named {
  std::shared_ptr<DirFd> parent;
  std::string name;
  int dir() const { return parent ? parent->get() : AT_FDCWD; }
};

// Creates the root with its parents when missing and checks what is there.
StorageResult<void> ensure_root(const std::filesystem::path& root, std::string_view create_label,
                                std::string_view inspect_label, DirOps& ops) {
  if (auto made = storage::create_directory_chain(root, ops); !made) return fail_io(create_label, made.error());
  auto info = inspect_entry(root, inspect_label, ops);
  if (!info) return std::unexpected(std::move(info).error());
  return require_real_directory(*info);
}

}  // namespace

StorageResult<UsageTotals> remove_cache_entries(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                                                DirOps& ops) {
  UsageTotals totals;
  storage::RemovalWalk walk{&cancel, &totals, true};
  if (auto ok = storage::remove_walk(root, walk, ops); !ok) return std::unexpected(std::move(ok).error());
  return totals;
}

StorageResult<UsageTotals> clear_cache_root(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                                            DirOps& ops) {
  auto normal = storage::normalize_storage_path(root, "clear root", false);
  if (!normal) return std::unexpected(std::move(normal).error());
  if (cancelled(cancel)) return fail(Kind::Cancelled);
  auto info = inspect_entry(*normal, "inspect clear root", ops);
  if (!info) return std::unexpected(std::move(info).error());
  if (!*info) {
    if (auto ok = ensure_root(*normal, "create cache root", "inspect created cache root", ops); !ok)
      return std::unexpected(std::move(ok).error());
    return UsageTotals{};
  }
  if (auto ok = require_real_directory(*info); !ok) return std::unexpected(std::move(ok).error());
  auto totals = remove_cache_entries(*normal, cancel, ops);
  if (!totals) return totals;
  if (auto ok = ensure_root(*normal, "recreate cache root", "inspect recreated cache root", ops); !ok)
    return std::unexpected(std::move(ok).error());
  return totals;
}

StorageResult<UsageTotals> measure_cache_root(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                                              DirOps& ops) {
  auto normal = storage::normalize_storage_path(root, "measurement root", false);
  if (!normal) return std::unexpected(std::move(normal).error());
  if (cancelled(cancel)) return fail(Kind::Cancelled);
  auto info = inspect_entry(*normal, "inspect measurement root", ops);
  if (!info) return std::unexpected(std::move(info).error());
  UsageTotals totals;
  if (!*info) return totals;
  if (auto ok = require_real_directory(*info); !ok) return std::unexpected(std::move(ok).error());

  std::vector<Named> stack;
  stack.push_back({nullptr, normal->string()});
  while (!stack.empty()) {
    Named item = std::move(stack.back());
    stack.pop_back();
    if (cancelled(cancel)) return fail(Kind::Cancelled);
    auto fd = ops.open_directory_at(item.dir(), item.name.c_str());
    if (!fd) {
      if (is_missing(fd.error())) continue;  // removed meanwhile
      if (!is_not_directory(fd.error())) return fail_io("read cache directory", fd.error());
      // Replaced by a link or file since it was inspected: never entered.
      auto now = inspect_entry_at(item.dir(), item.name.c_str(), "inspect cache entry", ops);
      if (!now) return std::unexpected(std::move(now).error());
      if (!item.parent) {
        if (auto ok = require_real_directory(*now); !ok) return std::unexpected(std::move(ok).error());
        continue;  // the root went away meanwhile
      }
      if (*now && (*now)->type != FileType::Directory) {
        if (auto ok = storage::add_usage(totals, **now); !ok) return std::unexpected(std::move(ok).error());
      }
      continue;
    }
    auto self = std::make_shared<DirFd>(ops, *fd);
    auto listing = ops.read_directory(self->get());
    if (!listing) return fail_io("read cache directory", listing.error());
    for (auto& name : listing->names) {
      if (cancelled(cancel)) return fail(Kind::Cancelled);
      auto entry = inspect_entry_at(self->get(), name.c_str(), "inspect cache entry", ops);
      if (!entry) return std::unexpected(std::move(entry).error());
      if (!*entry) continue;
      if ((*entry)->type == FileType::Directory) {
        stack.push_back({self, std::move(name)});
      } else if (auto ok = storage::add_usage(totals, **entry); !ok) {
        return std::unexpected(std::move(ok).error());
      }
    }
    if (listing->broken) return fail_io("read cache entry", *listing->broken);
  }
  return totals;
}

namespace {

// The copy walk into an existing, empty `target` folder.
StorageResult<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                              const std::atomic<bool>& cancel, DirOps& ops) {
  struct Pair {
    Named from;
    Named to;
  };
  std::vector<Pair> stack;
  stack.push_back({{nullptr, source.string()}, {nullptr, target.string()}});
  while (!stack.empty()) {
    Pair pair = std::move(stack.back());
    stack.pop_back();
    if (cancelled(cancel)) return fail(Kind::Cancelled);
    auto info = inspect_entry_at(pair.from.dir(), pair.from.name.c_str(), "inspect copy source directory", ops);
    if (!info) return std::unexpected(std::move(info).error());
    if (!*info) return fail(Kind::SourceMissing);
    if ((*info)->type != FileType::Directory) return fail(Kind::RootNotDirectory);
    auto from_fd = ops.open_directory_at(pair.from.dir(), pair.from.name.c_str());
    if (!from_fd) {
      if (is_not_directory(from_fd.error())) return fail(Kind::RootNotDirectory);
      return fail_io("read copy source", from_fd.error());
    }
    auto from = std::make_shared<DirFd>(ops, *from_fd);
    auto to_fd = ops.open_directory_at(pair.to.dir(), pair.to.name.c_str());
    if (!to_fd) return fail_io("create copied directory", to_fd.error());
    auto to = std::make_shared<DirFd>(ops, *to_fd);
    auto listing = ops.read_directory(from->get());
    if (!listing) return fail_io("read copy source", listing.error());
    for (auto& name : listing->names) {
      if (cancelled(cancel)) return fail(Kind::Cancelled);
      auto entry = inspect_entry_at(from->get(), name.c_str(), "inspect copy entry", ops);
      if (!entry) return std::unexpected(std::move(entry).error());
      if (!*entry) continue;  // removed meanwhile
      switch ((*entry)->type) {
        case FileType::Symlink:
          if (auto ok = storage::copy_symlink_at(from->get(), name.c_str(), to->get(), name.c_str(), ops); !ok)
            return ok;
          break;
        case FileType::Regular:
          if (auto ok = ops.copy_file_at(from->get(), name.c_str(), to->get(), name.c_str(), (*entry)->mode); !ok)
            return fail_io("copy cache file", ok.error());
          break;
        case FileType::Directory:
          // Owner access is kept so the copy can be filled and later removed.
          if (auto ok = ops.make_directory_at(to->get(), name.c_str(), (*entry)->mode | 0700); !ok)
            return fail_io("create copied directory", ok.error());
          stack.push_back({{from, name}, {to, name}});
          break;
        case FileType::Other: return fail(Kind::UnsupportedFileType);
      }
    }
    if (listing->broken) return fail_io("read copy entry", *listing->broken);
  }
  return {};
}

}  // namespace

StorageResult<void> copy_directory_fallback(const std::filesystem::path& source,
                                            const std::filesystem::path& destination, const std::atomic<bool>& cancel,
                                            DirOps& ops) {
  if (auto ok = storage::ensure_relocation_destination_absent(destination, ops); !ok) return ok;
  const std::filesystem::path parent = destination.parent_path();
  if (parent.empty() || parent == destination)
    return std::unexpected(StorageError::dangerous("destination has no parent"));
  auto temp = storage::create_relocation_temp_dir(parent, ops);
  if (!temp) return std::unexpected(std::move(temp).error());

  auto copied = [&]() -> StorageResult<void> {
    if (auto ok = copy_tree(source, *temp, cancel, ops); !ok) return ok;
    if (cancelled(cancel)) return fail(Kind::Cancelled);
    if (auto ok = storage::ensure_relocation_destination_absent(destination, ops); !ok) return ok;
    auto installed = ops.rename_noreplace_at(AT_FDCWD, temp->c_str(), AT_FDCWD, destination.c_str());
    if (!installed) {
      if (installed.error().raw_os_error == EEXIST) return fail(Kind::DestinationExists);
      return fail_io("install copied cache directory", installed.error());
    }
    return {};
  }();
  if (copied) return copied;
  if (auto cleaned = storage::remove_tree(*temp, ops); !cleaned) {
    return std::unexpected(
        StorageError::temp_cleanup(storage::truncate_for_message(copied.error().message()),
                                   storage::truncate_for_message(cleaned.error().message())));
  }
  return copied;
}

StorageResult<RelocatedDirectory> relocate_directory(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination,
                                                     const std::atomic<bool>& cancel, const PersistStep& persist,
                                                     DirOps& ops) {
  if (cancelled(cancel)) return fail(Kind::Cancelled);
  auto plan = storage::prepare_relocation(source, destination, ops);
  if (!plan) return std::unexpected(std::move(plan).error());
  if (cancelled(cancel)) return fail(Kind::Cancelled);
  auto totals = measure_cache_root(plan->source, cancel, ops);
  if (!totals) return std::unexpected(std::move(totals).error());
  if (cancelled(cancel)) return fail(Kind::Cancelled);
  if (auto ok = storage::ensure_relocation_destination_absent(plan->destination, ops); !ok)
    return std::unexpected(std::move(ok).error());

  RelocatedDirectory result{*totals, false, std::nullopt};
  auto renamed = ops.rename_noreplace_at(AT_FDCWD, plan->source.c_str(), AT_FDCWD, plan->destination.c_str());
  if (!renamed) {
    if (renamed.error().raw_os_error == EEXIST) return fail(Kind::DestinationExists);
    if (!storage::is_cross_device(renamed.error())) return fail_io("rename cache directory", renamed.error());
    if (auto ok = copy_directory_fallback(plan->source, plan->destination, cancel, ops); !ok)
      return std::unexpected(std::move(ok).error());
    result.copied = true;
  }

  std::expected<void, std::string> persisted;
  try {
    persisted = persist();
  } catch (...) {
    persisted = std::unexpected(std::string("persistence callback panicked"));
  }

  if (!persisted) {
    auto undone = result.copied ? storage::remove_tree(plan->destination, ops)
                                : storage::rollback_relocation(plan->source, plan->destination, ops);
    if (!undone)
      return std::unexpected(StorageError::persist_rollback(
          persisted.error(), storage::truncate_for_message(undone.error().message())));
    return std::unexpected(StorageError::persist(persisted.error()));
  }
  if (result.copied) {
    if (auto cleaned = storage::remove_tree(plan->source, ops); !cleaned)
      result.cleanup_warning =
          StorageError::committed_cleanup(storage::truncate_for_message(cleaned.error().message()));
  }
  return result;
}

}  // namespace morvane::cache_registry
