#include "storage/relocation.hpp"

#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>

#include <fmt/format.h>

namespace morvane::storage {
namespace {

using Kind = StorageError::Kind;
using models::FileType;
using models::IoError;
using models::IoErrorKind;

std::unexpected<StorageError> fail(Kind kind) { return std::unexpected(StorageError::simple(kind)); }
std::unexpected<StorageError> fail_io(std::string_view label, const IoError& error) {
  return std::unexpected(StorageError::io(std::string(label), error));
}

bool is_missing(const IoError& error) { return error.raw_os_error == ENOENT; }
// What `open_directory_at` says when the name is no longer a real directory.
bool is_not_directory(const IoError& error) {
  return error.raw_os_error == ELOOP || error.raw_os_error == ENOTDIR;
}

bool is_cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Checks an inspected root the way every operation does.
StorageResult<void> require_real_directory(const EntryInfo& info) {
  if (info.type == FileType::Symlink) return fail(Kind::RootIsSymlink);
  if (info.type != FileType::Directory) return fail(Kind::RootNotDirectory);
  return {};
}

}  // namespace

StorageResult<std::optional<EntryInfo>> inspect_entry_at(int dir, const char* name, std::string_view label,
                                                         DirOps& ops) {
  auto info = ops.stat_at(dir, name, false);
  if (info) return std::optional<EntryInfo>(*info);
  if (is_missing(info.error())) return std::optional<EntryInfo>();
  return fail_io(label, info.error());
}

StorageResult<std::optional<EntryInfo>> inspect_entry(const std::filesystem::path& path, std::string_view label,
                                                      DirOps& ops) {
  return inspect_entry_at(AT_FDCWD, path.c_str(), label, ops);
}

StorageResult<void> add_usage(UsageTotals& totals, const EntryInfo& entry) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  if (entry.size > max - totals.bytes || totals.entries == max) return fail(Kind::UsageOverflow);
  totals.bytes += entry.size;
  totals.entries += 1;
  return {};
}

bool is_cross_device(const IoError& error) {
  return error.raw_os_error == EXDEV || (!error.raw_os_error && error.kind == IoErrorKind::CrossesDevices);
}

models::IoResult<void> create_directory_chain(const std::filesystem::path& path, DirOps& ops) {
  std::filesystem::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    if (part == prefix.root_path() || part.empty()) continue;
    auto made = ops.make_directory_at(AT_FDCWD, prefix.c_str(), 0777);
    if (!made && made.error().raw_os_error != EEXIST) return made;
  }
  return {};
}

StorageResult<void> ensure_relocation_destination_absent(const std::filesystem::path& path, DirOps& ops) {
  auto info = inspect_entry(path, "inspect relocation destination", ops);
  if (!info) return std::unexpected(std::move(info).error());
  if (!*info) return {};
  if ((*info)->type == FileType::Symlink) return fail(Kind::RootIsSymlink);
  return fail(Kind::DestinationExists);
}

StorageResult<std::filesystem::path> canonicalize_via_ancestor(const std::filesystem::path& path, DirOps& ops) {
  std::filesystem::path candidate = path;
  std::vector<std::filesystem::path> missing;  // nearest the full path first
  while (true) {
    auto resolved = ops.canonical(candidate);
    if (resolved) {
      std::filesystem::path out = *resolved;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
      return normalize_storage_path(out, "canonical path", true);
    }
    if (!is_missing(resolved.error())) return fail_io("canonicalize relocation destination", resolved.error());
    if (!candidate.has_filename() || candidate == candidate.root_path())
      return std::unexpected(StorageError::dangerous("path has no existing ancestor"));
    missing.push_back(candidate.filename());
    candidate = candidate.parent_path();
  }
}

StorageResult<RelocationPaths> prepare_relocation(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination, DirOps& ops) {
  auto from = normalize_storage_path(source, "relocation source", false);
  if (!from) return std::unexpected(std::move(from).error());
  auto to = normalize_storage_path(destination, "relocation destination", false);
  if (!to) return std::unexpected(std::move(to).error());
  if (paths_overlap(*from, *to)) return fail(Kind::SourceDestinationOverlap);

  auto source_info = inspect_entry(*from, "inspect relocation source", ops);
  if (!source_info) return std::unexpected(std::move(source_info).error());
  if (!*source_info) return fail(Kind::SourceMissing);
  if (auto ok = require_real_directory(**source_info); !ok) return std::unexpected(std::move(ok).error());

  if (auto ok = ensure_relocation_destination_absent(*to, ops); !ok) return std::unexpected(std::move(ok).error());

  auto resolved_source = ops.canonical(*from);
  if (!resolved_source) return fail_io("canonicalize relocation source", resolved_source.error());
  auto resolved_destination = canonicalize_via_ancestor(*to, ops);
  if (!resolved_destination) return std::unexpected(std::move(resolved_destination).error());
  if (paths_overlap(*resolved_source, *resolved_destination)) return fail(Kind::SourceDestinationOverlap);

  const std::filesystem::path parent = to->parent_path();
  if (parent.empty() || parent == *to) return std::unexpected(StorageError::dangerous("destination has no parent"));
  if (auto made = create_directory_chain(parent, ops); !made)
    return fail_io("create relocation parent directory", made.error());
  auto parent_info = inspect_entry(parent, "inspect relocation parent directory", ops);
  if (!parent_info) return std::unexpected(std::move(parent_info).error());
  if (!*parent_info || (*parent_info)->type != FileType::Directory) return fail(Kind::RootNotDirectory);

  resolved_destination = canonicalize_via_ancestor(*to, ops);
  if (!resolved_destination) return std::unexpected(std::move(resolved_destination).error());
  if (paths_overlap(*resolved_source, *resolved_destination)) return fail(Kind::SourceDestinationOverlap);

  if (auto ok = ensure_relocation_destination_absent(*to, ops); !ok) return std::unexpected(std::move(ok).error());
  return RelocationPaths{std::move(*from), std::move(*to)};
}

StorageResult<std::filesystem::path> create_relocation_temp_dir(const std::filesystem::path& parent, DirOps& ops) {
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 128; ++attempt) {
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    std::filesystem::path candidate =
        parent / fmt::format(".morvane-storage-relocation-{}-{}.tmp", ops.process_id(), n);
    auto made = ops.make_directory_at(AT_FDCWD, candidate.c_str(), 0700);
    if (made) return candidate;
    if (made.error().raw_os_error != EEXIST) return fail_io("create temporary relocation directory", made.error());
  }
  return fail(Kind::TempDirExhausted);
}

StorageResult<void> copy_symlink_at(int dir, const char* name, int to_dir, const char* to_name, DirOps& ops) {
  auto target = ops.read_link_at(dir, name);
  if (!target) return fail_io("read cache symbolic link", target.error());
  // One kind of link here; the label still says what the link points at.
  auto pointee = ops.stat_at(dir, name, true);
  const bool to_directory = pointee && pointee->type == FileType::Directory;
  if (auto made = ops.symlink_at(*target, to_dir, to_name); !made)
    return fail_io(to_directory ? "copy cache directory symbolic link" : "copy cache file symbolic link",
                   made.error());
  return {};
}

StorageResult<void> copy_symlink(const std::filesystem::path& link, const std::filesystem::path& new_link,
                                 DirOps& ops) {
  return copy_symlink_at(AT_FDCWD, link.c_str(), AT_FDCWD, new_link.c_str(), ops);
}

models::IoResult<void> remove_entry(const std::filesystem::path& path, DirOps& ops) {
  return ops.unlink_at(AT_FDCWD, path.c_str(), false);
}

StorageResult<void> remove_walk(const std::filesystem::path& root, const RemovalWalk& walk, DirOps& ops) {
  std::filesystem::path clean = root.lexically_normal();
  if (!clean.has_filename()) clean = clean.parent_path();  // a trailing separator
  const std::filesystem::path parent_path = clean.parent_path();
  const std::string root_name = clean.filename();
  if (root_name.empty() || parent_path.empty()) return std::unexpected(StorageError::dangerous("path is empty"));
  auto parent_fd = ops.open_directory_at(AT_FDCWD, parent_path.c_str());
  if (!parent_fd) {
    if (is_missing(parent_fd.error())) return {};
    return fail_io("inspect removal entry", parent_fd.error());
  }

  struct Item {
    std::shared_ptr<DirFd> parent;  // the directory the name lives in, held open
    std::string name;
    bool visited = false;
    bool root = false;
  };
  std::vector<Item> stack;
  stack.push_back({std::make_shared<DirFd>(ops, *parent_fd), root_name, false, true});

  // Removes a non-directory entry at a name, counting it first.
  auto remove_counted = [&](const Item& item, const EntryInfo& info, std::string_view label) -> StorageResult<void> {
    if (walk.totals != nullptr) {
      if (auto ok = add_usage(*walk.totals, info); !ok) return ok;
    }
    auto gone = ops.unlink_at(item.parent->get(), item.name.c_str(), false);
    if (!gone && !is_missing(gone.error())) return fail_io(label, gone.error());
    return {};
  };

  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (is_cancelled(walk.cancel)) return fail(Kind::Cancelled);
    const int dir = item.parent->get();

    if (item.visited) {
      if (item.root && walk.keep_root) continue;
      auto info = inspect_entry_at(dir, item.name.c_str(), "inspect removal directory", ops);
      if (!info) return std::unexpected(std::move(info).error());
      if (!*info) continue;
      if ((*info)->type == FileType::Directory) {
        auto gone = ops.unlink_at(dir, item.name.c_str(), true);
        if (!gone && !is_missing(gone.error())) return fail_io("remove cache directory", gone.error());
      } else if (auto ok = remove_counted(item, **info, "remove replaced cache entry"); !ok) {
        return ok;
      }
      continue;
    }

    auto info = inspect_entry_at(dir, item.name.c_str(), "inspect removal entry", ops);
    if (!info) return std::unexpected(std::move(info).error());
    if (!*info) continue;  // gone meanwhile
    std::optional<DirFd> opened;
    if ((*info)->type == FileType::Directory) {
      auto fd = ops.open_directory_at(dir, item.name.c_str());
      if (fd) {
        opened.emplace(ops, *fd);
      } else if (is_missing(fd.error())) {
        continue;
      } else if (!is_not_directory(fd.error())) {
        return fail_io("read removal directory", fd.error());
      } else {
        // Replaced by a link or file since it was inspected.
        info = inspect_entry_at(dir, item.name.c_str(), "inspect removal entry", ops);
        if (!info) return std::unexpected(std::move(info).error());
        if (!*info) continue;
        if ((*info)->type == FileType::Directory) return fail_io("read removal directory", fd.error());
      }
    }
    if (!opened) {
      if (item.root && walk.keep_root) return require_real_directory(**info);
      if (auto ok = remove_counted(item, **info, "remove cache entry"); !ok) return ok;
      continue;
    }

    auto listing = ops.read_directory(opened->get());
    if (!listing) return fail_io("read removal directory", listing.error());
    auto self = std::make_shared<DirFd>(std::move(*opened));
    stack.push_back({item.parent, item.name, true, item.root});
    for (auto& name : listing->names) {
      if (is_cancelled(walk.cancel)) return fail(Kind::Cancelled);
      stack.push_back({self, std::move(name), false, false});
    }
    if (listing->broken) return fail_io("read removal entry", *listing->broken);
  }
  return {};
}

StorageResult<void> remove_tree(const std::filesystem::path& root, DirOps& ops) {
  auto info = inspect_entry(root, "inspect cleanup root", ops);
  if (!info) return std::unexpected(std::move(info).error());
  if (!*info) return {};
  if ((*info)->type != FileType::Directory) {
    auto gone = remove_entry(root, ops);
    if (!gone && !is_missing(gone.error())) return fail_io("remove cleanup entry", gone.error());
    return {};
  }
  return remove_walk(root, RemovalWalk{}, ops);
}

StorageResult<void> rollback_relocation(const std::filesystem::path& source, const std::filesystem::path& destination,
                                        DirOps& ops) {
  auto at_source = inspect_entry(source, "inspect rollback source", ops);
  if (!at_source) return std::unexpected(std::move(at_source).error());
  if (*at_source) return fail(Kind::DestinationExists);
  auto at_destination = inspect_entry(destination, "inspect rollback destination", ops);
  if (!at_destination) return std::unexpected(std::move(at_destination).error());
  if (!*at_destination) return fail(Kind::SourceMissing);
  if (auto ok = require_real_directory(**at_destination); !ok) return ok;
  auto moved = ops.rename_noreplace_at(AT_FDCWD, destination.c_str(), AT_FDCWD, source.c_str());
  if (!moved) {
    if (moved.error().raw_os_error == EEXIST) return fail(Kind::DestinationExists);
    return fail_io("roll back cache rename", moved.error());
  }
  return {};
}

}  // namespace morvane::storage
