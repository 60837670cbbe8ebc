#pragma once
// File operations of the draft store that must not be fooled by what is on
// disk: opening a file to read it (never through a final link, never
// waiting on a FIFO or device, regular files only), staged files, and the
// deletion of a draft by tombstoning it and removing the tombstone with
// openat/unlinkat, so that no link inside it is ever followed.
//
// Plain blocking calls on the caller's thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "desktop/drafts/identity.hpp"
#include "models/file_ops.hpp"

namespace morvane::drafts {

// An open descriptor, closed when the holder goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Why `open_regular_file` refused.
enum class OpenRefusal : std::uint8_t { OpenFailed, InspectFailed, NotRegular };

struct OpenFailure {
  OpenRefusal refusal;
  models::IoError error;  // OpenFailed and InspectFailed
};

// Opens for reading without following a final link and without blocking;
// what it opened must be a regular file.
std::expected<OpenedFile, OpenFailure> open_regular_file(const std::filesystem::path& path);
// The same for a path relative to an open directory.
std::expected<OpenedFile, OpenFailure> open_regular_file_at(int dir_fd, const char* path);

// A new staged file "<folder>/.<label>-<pid>-<token>.tmp", created exclusively.
struct StagedFile {
  std::filesystem::path path;
  int fd = -1;  // owned by the caller, closed through the same FileOps
};
DraftResult<StagedFile> create_staged_draft_file(const std::filesystem::path& folder, std::string_view label,
                                                 models::FileOps& ops = models::posix_file_ops());

// Deletes a draft folder by renaming it to a tombstone inside the root and
// removing that. True when tombstoned, false when the folder was already gone.
DraftResult<bool> tombstone_draft(const std::filesystem::path& canonical_root,
                                  const std::filesystem::path& canonical_folder);

DraftResult<void> clean_draft_tombstone(const std::filesystem::path& canonical_root,
                                        const std::filesystem::path& tombstone);

}  // namespace morvane::drafts
