#pragma once
// The file-system calls that transactional writes are made of, behind one
// small interface so that tests can make any single step fail (or stop the
// process there) and look at what is left on disk.
//
// `IoError` is the platform's I/O failure: a kind, a message, and the
// operating system's error code when there is one. `FileOps` is stateless;
// `posix_file_ops()` is the process-wide POSIX implementation and is safe to
// use from any thread. Descriptors handed out are owned by the caller, who
// gives them back through `close`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane::models {

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  Interrupted,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StorageFull,
  CrossesDevices,
  TimedOut,
  Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);  // "NotFound", "AlreadyExists", ...

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string text;
  std::optional<int> raw_os_error;

  // From an errno value: the kind it stands for and the system's text, as
  // "No such file or directory (os error 2)".
  static IoError from_errno(int code);
  static IoError invalid_input(std::string text) { return {IoErrorKind::InvalidInput, std::move(text), {}}; }
  static IoError already_exists(std::string text) { return {IoErrorKind::AlreadyExists, std::move(text), {}}; }
  static IoError other(std::string text) { return {IoErrorKind::Other, std::move(text), {}}; }

  std::string message() const { return text; }
};

// "<context>: <error>", keeping the error's kind and code.
IoError with_context(std::string_view context, const IoError& error);

template <class T>
using IoResult = std::expected<T, IoError>;

enum class FileType : std::uint8_t { Regular, Directory, Symlink, Other };

struct FileStatus {
  FileType type = FileType::Other;
  std::uint32_t mode = 0;  // permission bits, including set-id and sticky bits (07777)
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Metadata without following a symbolic link at the end of the path.
  virtual IoResult<FileStatus> symlink_status(const std::filesystem::path& path) = 0;
  virtual IoResult<FileStatus> status_of(int fd) = 0;
  // Creates a new file for writing; fails with AlreadyExists when anything has
  // the name. `mode` is narrowed by the process's umask as usual.
  virtual IoResult<int> create_exclusive(const std::filesystem::path& path, std::uint32_t mode) = 0;
  // Opens an existing file for reading without following a final symbolic link.
  virtual IoResult<int> open_read(const std::filesystem::path& path) = 0;
  // One write call: the number of bytes taken (possibly fewer than offered).
  virtual IoResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes) = 0;
  virtual IoResult<void> set_mode(int fd, std::uint32_t mode) = 0;
  // Data and metadata to stable storage.
  virtual IoResult<void> sync(int fd) = 0;
  virtual IoResult<void> close(int fd) = 0;
  // Makes a rename or creation inside `dir` durable.
  virtual IoResult<void> sync_directory(const std::filesystem::path& dir) = 0;
  // Replaces an existing file of the name `to` in one step.
  virtual IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoResult<void> remove_file(const std::filesystem::path& path) = 0;
  // Removes an empty directory.
  virtual IoResult<void> remove_directory(const std::filesystem::path& path) = 0;
  // Removes a directory and everything in it, without following links inside.
  virtual IoResult<void> remove_tree(const std::filesystem::path& path) = 0;
  // Creates one directory (not its parents); AlreadyExists when the name is taken.
  virtual IoResult<void> create_directory(const std::filesystem::path& path, std::uint32_t mode) = 0;
  virtual IoResult<std::filesystem::path> current_directory() = 0;
  virtual std::uint32_t process_id() = 0;
};

FileOps& posix_file_ops();

// Writes every byte through `write_some`, retrying interrupted writes; a write
// that takes nothing is an error (kind Other, "failed to write whole buffer").
IoResult<void> write_all(FileOps& ops, int fd, std::span<const std::byte> bytes);

}  // namespace morvane::models
