#pragma once
// The directory-level file-system calls that moving, clearing and measuring
// cache folders are made of, behind one interface so that tests can make any
// single step fail (a rename across file systems, a full disk) and look at
// what is left on disk.
//
// Every call names its entry relative to an open directory descriptor
// (`AT_FDCWD` with an absolute path for the first step), never following a
// symbolic link at the end of the name, so that a walk that holds a
// directory open keeps acting inside that very directory whatever is renamed
// or replaced around it. `posix_dir_ops()` is stateless and safe to use from
// any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/file_ops.hpp"

namespace morvane::storage {

// An entry's metadata, read without following a link at its name.
struct EntryInfo {
  models::FileType type = models::FileType::Other;
  std::uint64_t size = 0;  // the entry's own size; a link's is its target text's length
  std::uint32_t mode = 0;  // permission bits (07777)
};

struct DirectoryListing {
  std::vector<std::string> names;         // without "." and ".."
  std::optional<models::IoError> broken;  // reading stopped early on this error
};

class DirOps {
 public:
  virtual ~DirOps() = default;

  // Metadata of `name` in `dir`; `follow` follows a final link.
  virtual models::IoResult<EntryInfo> stat_at(int dir, const char* name, bool follow) = 0;
  // Opens a real directory for reading; a link at the name fails (ELOOP), so
  // does anything that is not a directory (ENOTDIR). The caller closes it.
  virtual models::IoResult<int> open_directory_at(int dir, const char* name) = 0;
  virtual models::IoResult<DirectoryListing> read_directory(int dir) = 0;
  // `directory` removes an empty directory, else any entry but a directory.
  virtual models::IoResult<void> unlink_at(int dir, const char* name, bool directory) = 0;
  virtual models::IoResult<void> make_directory_at(int dir, const char* name, std::uint32_t mode) = 0;
  // Fails with AlreadyExists instead of replacing whatever holds `to`.
  virtual models::IoResult<void> rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) = 0;
  virtual models::IoResult<std::string> read_link_at(int dir, const char* name) = 0;
  virtual models::IoResult<void> symlink_at(const std::string& target, int dir, const char* name) = 0;
  // Copies a regular file (never through a link) to a new file that must not
  // exist yet, which gets `mode`.
  virtual models::IoResult<void> copy_file_at(int from_dir, const char* from, int to_dir, const char* to,
                                              std::uint32_t mode) = 0;
  // The path with every link resolved (realpath).
  virtual models::IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) = 0;
  virtual void close(int fd) = 0;
  virtual std::uint32_t process_id() = 0;
};

DirOps& posix_dir_ops();

// A directory descriptor closed through its `DirOps` when the holder goes.
class DirFd {
 public:
  DirFd() = default;
  DirFd(DirOps& ops, int fd) : ops_(&ops), fd_(fd) {}
  DirFd(DirFd&& other) noexcept : ops_(other.ops_), fd_(std::exchange(other.fd_, -1)) {}
  DirFd& operator=(DirFd&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = other.ops_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() { reset(); }
  int get() const { return fd_; }

 private:
  void reset() {
    if (fd_ >= 0) ops_->close(fd_);
    fd_ = -1;
  }
  DirOps* ops_ = nullptr;
  int fd_ = -1;
};

}  // namespace morvane::storage
