#include "desktop/drafts/api.hpp"

#include <algorithm>
#include <cerrno>
#include <span>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "desktop/drafts/fs_ops.hpp"
#include "desktop/drafts/meta.hpp"

namespace morvane::drafts {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::drafts::api";

models::IoError last_error() { return models::IoError::from_errno(errno); }

std::chrono::system_clock::time_point modified_time(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Copies the open source into the staged file and syncs it.
DraftResult<void> copy_into(int source_fd, const std::filesystem::path& source, const StagedFile& staged,
                            models::FileOps& ops) {
  DraftResult<void> result;
  std::vector<char> buffer(1 << 16);
  while (result) {
    const ssize_t n = ::read(source_fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(DraftError::platform("copy imported project", source, last_error()));
      break;
    }
    if (n == 0) break;
    const auto bytes = std::as_bytes(std::span(buffer.data(), static_cast<std::size_t>(n)));
    if (auto written = models::write_all(ops, staged.fd, bytes); !written)
      result = std::unexpected(DraftError::platform("copy imported project", staged.path, written.error()));
  }
  if (result) {
    if (auto synced = ops.sync(staged.fd); !synced)
      result = std::unexpected(DraftError::platform("sync imported project", staged.path, synced.error()));
  }
  auto closed = ops.close(staged.fd);
  if (result && !closed)
    result = std::unexpected(DraftError::platform("sync imported project", staged.path, closed.error()));
  return result;
}

// Removes the draft of a failed import; never replaces the import's error.
void clean_failed_import(const std::filesystem::path& canonical_root, const std::filesystem::path& folder) {
  auto cleanup = [&]() -> DraftResult<void> {
    if (folder.parent_path() != canonical_root)
      return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                                 "refusing cleanup outside the canonical draft root", folder));
    auto type = inspect(folder);
    if (!type) return std::unexpected(DraftError::platform("inspect failed import draft", folder, type.error()));
    if (*type == EntryType::Missing) {
      log::warn(kLogTarget, "failed import draft disappeared before cleanup", log::kv("path", display_path(folder)));
      return {};
    }
    if (*type != EntryType::Directory)
      return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                                 "failed import draft is no longer a real directory", folder));
    if (auto project = check_draft_project_file(folder); !project) return std::unexpected(project.error());
    auto tombstoned = tombstone_draft(canonical_root, folder);
    if (!tombstoned) return std::unexpected(tombstoned.error());
    if (!*tombstoned)
      log::warn(kLogTarget, "failed import draft disappeared before cleanup", log::kv("path", display_path(folder)));
    return {};
  };
  if (auto cleaned = cleanup(); !cleaned)
    log::warn(kLogTarget, "failed to clean draft after import failure", log::kv("path", display_path(folder)),
              log::kv("error", cleaned.error().text));
}

// Steps 4 to 8 of an import into the new draft.
DraftResult<void> fill_imported_draft(const std::filesystem::path& root, const NewDraft& draft, const OpenedFile& source,
                                      const std::filesystem::path& source_path, const std::string& name,
                                      std::optional<std::filesystem::path>& staged_path, models::FileOps& ops) {
  auto staged = create_staged_draft_file(draft.canonical_folder, "project-import", ops);
  if (!staged) return std::unexpected(std::move(staged).error());
  staged_path = staged->path;
  if (auto copied = copy_into(source.fd.get(), source_path, *staged, ops); !copied) return copied;
  if (auto meta = store_draft_meta(root, draft.project_path, name, ops); !meta) return meta;

  const auto canonical_root = draft.canonical_folder.parent_path();
  if (auto unchanged = check_draft_root_unchanged(root, canonical_root); !unchanged) return unchanged;
  if (auto id = parse_draft_project_path(root, draft.project_path); !id) return std::unexpected(id.error());
  auto again = check_draft_directory(canonical_root, draft.id);
  if (!again) return std::unexpected(std::move(again).error());
  if (!*again)
    return std::unexpected(DraftError::finding(DraftErrorKind::NotFound,
                                               "new draft directory disappeared before publication", draft.project_path));
  if (**again != draft.canonical_folder)
    return std::unexpected(DraftError::finding(DraftErrorKind::PermissionDenied,
                                               "new draft directory changed before publication", draft.project_path));
  auto exists = check_draft_project_file(draft.canonical_folder);
  if (!exists) return std::unexpected(exists.error());
  const auto destination = draft.canonical_folder / std::string(project_file_name);
  if (*exists)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::AlreadyExists, "project destination unexpectedly exists", destination));
  if (auto renamed = ops.rename(staged->path, destination); !renamed)
    return std::unexpected(DraftError::platform("publish imported project", destination, renamed.error()));
  (void)ops.sync_directory(draft.canonical_folder);
  return {};
}

bool earlier_in_listing(const DraftEntry& a, const DraftEntry& b) {
  if (a.modified != b.modified) return a.modified > b.modified;
  return a.project_path.compare(b.project_path) < 0;
}

}  // namespace

DraftResult<NewDraft> create_draft_directory(const std::filesystem::path& root) {
  auto opened = open_draft_root(root);
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!*opened) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return std::unexpected(DraftError::platform("create draft root", root, models::IoError::from_errno(ec.value())));
    opened = open_draft_root(root);
    if (!opened) return std::unexpected(std::move(opened).error());
    if (!*opened)
      return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "draft root disappeared after creation", root));
  }
  const std::filesystem::path canonical_root = **opened;

  std::string id;
  std::filesystem::path folder;
  while (true) {
    id = unique_token();
    folder = canonical_root / id;
    if (::mkdir(folder.c_str(), 0755) == 0) break;
    if (errno == EEXIST) continue;
    return std::unexpected(DraftError::platform("create draft directory", folder, last_error()));
  }

  const auto project = root / id / std::string(project_file_name);
  auto checked = [&]() -> DraftResult<std::filesystem::path> {
    if (auto parsed = parse_draft_project_path(root, project); !parsed) return std::unexpected(parsed.error());
    if (auto unchanged = check_draft_root_unchanged(root, canonical_root); !unchanged)
      return std::unexpected(unchanged.error());
    auto canonical = check_draft_directory(canonical_root, id);
    if (!canonical) return std::unexpected(std::move(canonical).error());
    if (!*canonical)
      return std::unexpected(DraftError::finding(DraftErrorKind::NotFound, "new draft directory disappeared", folder));
    return std::move(**canonical);
  }();
  if (!checked) {
    if (::rmdir(folder.c_str()) != 0)
      log::warn(kLogTarget, "failed to clean an uninitialized draft directory", log::kv("path", display_path(folder)),
                log::kv("error", last_error().message()));
    return std::unexpected(std::move(checked).error());
  }
  return NewDraft{project, id, std::move(*checked)};
}

DraftResult<std::vector<DraftEntry>> read_draft_entries(const std::filesystem::path& root) {
  auto opened = open_draft_root(root);
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!*opened) return std::vector<DraftEntry>{};
  const std::filesystem::path canonical_root = **opened;

  DIR* dir = ::opendir(canonical_root.c_str());
  if (dir == nullptr) return std::unexpected(DraftError::platform("read draft root", root, last_error()));
  const int root_fd = ::dirfd(dir);
  std::vector<DraftEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with(tombstone_prefix) || !is_canonical_draft_id(name)) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    struct stat st{};
    // The entry's type as the directory reports it is already an inspection
    // that follows no link; only file systems that do not report it need a
    // separate one.
    if (entry->d_type == DT_UNKNOWN &&
        (::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)))
      continue;
    const std::string project = name + "/" + std::string(project_file_name);
    if (::fstatat(root_fd, project.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
        S_ISLNK(st.st_mode))
      continue;
    entries.push_back(DraftEntry{read_draft_display_name_at(root_fd, name), root / name / std::string(project_file_name),
                                 modified_time(st)});
  }
  ::closedir(dir);
  if (auto unchanged = check_draft_root_unchanged(root, canonical_root); !unchanged)
    return std::unexpected(unchanged.error());
  std::stable_sort(entries.begin(), entries.end(), earlier_in_listing);
  return entries;
}

DraftResult<std::filesystem::path> import_project_draft(const std::filesystem::path& root,
                                                        const std::filesystem::path& source, models::FileOps& ops) {
  auto opened = open_regular_file(source);
  if (!opened) {
    switch (opened.error().refusal) {
      case OpenRefusal::OpenFailed:
        return std::unexpected(DraftError::platform("open import source", source, opened.error().error));
      case OpenRefusal::InspectFailed:
        return std::unexpected(DraftError::platform("inspect import source", source, opened.error().error));
      case OpenRefusal::NotRegular:
        return std::unexpected(
            DraftError::finding(DraftErrorKind::InvalidInput, "import source is not a regular file", source));
    }
  }
  const std::string name = source.has_filename() ? bounded_draft_name(utf8_lossy(source.stem().native())) : "";

  auto draft = create_draft_directory(root);
  if (!draft) return std::unexpected(std::move(draft).error());

  std::optional<std::filesystem::path> staged;
  auto filled = fill_imported_draft(root, *draft, *opened, source, name, staged, ops);
  if (staged) {
    auto removed = ops.remove_file(*staged);
    if (!removed && removed.error().kind != models::IoErrorKind::NotFound)
      log::warn(kLogTarget, "failed to remove a staged import file", log::kv("path", display_path(*staged)),
                log::kv("error", removed.error().message()));
  }
  if (filled) return draft->project_path;
  clean_failed_import(draft->canonical_folder.parent_path(), draft->canonical_folder);
  return std::unexpected(std::move(filled).error());
}

DraftResult<bool> remove_draft(const std::filesystem::path& root, const std::filesystem::path& project) {
  auto id = parse_draft_project_path(root, project);
  if (!id) return std::unexpected(std::move(id).error());
  auto opened = open_draft_root(root);
  if (!opened) return std::unexpected(std::move(opened).error());
  if (!*opened) return false;
  const std::filesystem::path canonical_root = **opened;
  auto folder = check_draft_directory(canonical_root, *id);
  if (!folder) return std::unexpected(std::move(folder).error());
  if (!*folder) return false;
  if (auto project_file = check_draft_project_file(**folder); !project_file) return std::unexpected(project_file.error());
  if (auto unchanged = check_draft_root_unchanged(root, canonical_root); !unchanged)
    return std::unexpected(unchanged.error());
  auto again = check_draft_directory(canonical_root, *id);
  if (!again) return std::unexpected(std::move(again).error());
  if (!*again) return false;
  if (**again != **folder)
    return std::unexpected(
        DraftError::finding(DraftErrorKind::PermissionDenied, "draft directory changed before deletion", **again));
  if (auto project_file = check_draft_project_file(**again); !project_file) return std::unexpected(project_file.error());
  return tombstone_draft(canonical_root, **again);
}

DraftResult<std::filesystem::path> create_draft() {
  auto draft = create_draft_directory(drafts_root());
  if (!draft) return std::unexpected(std::move(draft).error());
  return draft->project_path;
}

DraftResult<std::vector<DraftEntry>> list_draft_entries() { return read_draft_entries(drafts_root()); }

DraftResult<std::filesystem::path> import_project_as_draft(const std::filesystem::path& source) {
  return import_project_draft(drafts_root(), source);
}

void delete_draft(const std::filesystem::path& project) {
  if (auto removed = remove_draft(drafts_root(), project); !removed)
    log::warn(kLogTarget, "draft deletion refused or failed", log::kv("project", display_path(project)),
              log::kv("error", removed.error().text));
}

}  // namespace morvane::drafts
