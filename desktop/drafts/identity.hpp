#pragma once
// The draft store's names, error form and safety checks.
//
// Every project lives in a draft: a folder under the draft root
// (`default_data_root()/projects`) named by a draft id ("<ms>-<seq>" in
// lowercase hex), holding `project.morvane` and optionally `meta.json`. The
// checks here run around every step that touches the disk: nothing follows a
// symbolic link, leaves the canonical draft root, or acts on a folder that
// changed while the operation worked.
//
// Plain blocking calls on the caller's thread; the only shared state is the
// atomic unique-name counter.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/file_ops.hpp"

namespace morvane::drafts {

enum class DraftErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  Interrupted,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StorageFull,
  CrossesDevices,
  Other,
};

DraftErrorKind draft_error_kind(models::IoErrorKind kind);

struct DraftError {
  DraftErrorKind kind = DraftErrorKind::Other;
  std::string text;
  const std::string& message() const { return text; }

  // "{context}: '{path}'"
  static DraftError finding(DraftErrorKind kind, std::string_view context, const std::filesystem::path& path);
  // "{context} '{path}': {error}", of the platform error's kind.
  static DraftError platform(std::string_view context, const std::filesystem::path& path,
                             const models::IoError& error);
  // "invalid draft project path '{path}': {reason}", InvalidInput.
  static DraftError invalid_project_path(const std::filesystem::path& path, std::string_view reason);
};

template <class T>
using DraftResult = std::expected<T, DraftError>;

inline constexpr std::string_view project_file_name = "project.morvane";
inline constexpr std::string_view meta_file_name = "meta.json";
inline constexpr std::string_view tombstone_prefix = ".morvane-delete-";

// The path as UTF-8 text (ill-formed bytes as U+FFFD), cut after
// `display_path_chars` characters with "…".
inline constexpr std::size_t display_path_chars = 240;
std::string display_path(const std::filesystem::path& path);

std::filesystem::path drafts_root();

bool is_canonical_draft_id(std::string_view text);

// "<ms since the epoch>-<counter>" in lowercase hex; every call takes a fresh
// counter value, so two tokens of one process never repeat.
std::string unique_token();
// The process id in lowercase hex.
std::string pid_hex();

// What `lstat` says of a path, the link itself when it is one.
enum class EntryType : std::uint8_t { Missing, Directory, Symlink, Regular, Other };
models::IoResult<EntryType> inspect(const std::filesystem::path& path);

DraftResult<std::optional<std::filesystem::path>> open_draft_root(const std::filesystem::path& root);
DraftResult<std::optional<std::filesystem::path>> check_draft_directory(const std::filesystem::path& canonical_root,
                                                                       std::string_view id);
DraftResult<bool> check_draft_project_file(const std::filesystem::path& folder);
DraftResult<void> check_draft_meta_file(const std::filesystem::path& folder);
DraftResult<void> check_draft_root_unchanged(const std::filesystem::path& root,
                                             const std::filesystem::path& recorded_canonical_root);
DraftResult<std::string> parse_draft_project_path(const std::filesystem::path& root,
                                                  const std::filesystem::path& project);
DraftResult<std::string> draft_id_for_project_path(const std::filesystem::path& project);

}  // namespace morvane::drafts
