#include "models/file_ops.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace morvane::models {
namespace {

IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP: return IoErrorKind::InvalidInput;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ENOSPC:
    case EDQUOT: return IoErrorKind::StorageFull;
    case EXDEV: return IoErrorKind::CrossesDevices;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    default: return IoErrorKind::Other;
  }
}

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

FileStatus status_of_stat(const struct stat& st) {
  return FileStatus{type_of_mode(st.st_mode), static_cast<std::uint32_t>(st.st_mode & 07777)};
}

IoResult<void> void_or_errno(int rc) {
  if (rc != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

class PosixFileOps final : public FileOps {
 public:
  IoResult<FileStatus> symlink_status(const std::filesystem::path& path) override {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    return status_of_stat(st);
  }

  IoResult<FileStatus> status_of(int fd) override {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    return status_of_stat(st);
  }

  IoResult<int> create_exclusive(const std::filesystem::path& path, std::uint32_t mode) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(mode & 0777));
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return fd;
  }

  IoResult<int> open_read(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return fd;
  }

  IoResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes) override {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::size_t>(n);
  }

  IoResult<void> set_mode(int fd, std::uint32_t mode) override {
    return void_or_errno(::fchmod(fd, static_cast<mode_t>(mode & 07777)));
  }

  IoResult<void> sync(int fd) override { return void_or_errno(::fsync(fd)); }

  IoResult<void> close(int fd) override {
    // After EINTR the descriptor is already released on Linux; retrying could
    // close a descriptor another thread has just been given.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    return {};
  }

  IoResult<void> sync_directory(const std::filesystem::path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; that is not a failure of ours.
    if (rc != 0 && saved != EINVAL && saved != ENOTSUP) return std::unexpected(IoError::from_errno(saved));
    return {};
  }

  IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return void_or_errno(::rename(from.c_str(), to.c_str()));
  }

  IoResult<void> remove_file(const std::filesystem::path& path) override {
    return void_or_errno(::unlink(path.c_str()));
  }

  IoResult<void> remove_directory(const std::filesystem::path& path) override {
    return void_or_errno(::rmdir(path.c_str()));
  }

  IoResult<void> remove_tree(const std::filesystem::path& path) override {
    std::error_code ec;
    // std::filesystem::remove_all does not follow symbolic links inside the tree.
    std::filesystem::remove_all(path, ec);
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    return {};
  }

  IoResult<void> create_directory(const std::filesystem::path& path, std::uint32_t mode) override {
    return void_or_errno(::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)));
  }

  IoResult<std::filesystem::path> current_directory() override {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    return path;
  }

  std::uint32_t process_id() override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::Other: return "Other";
  }
  return "Other";
}

IoError IoError::from_errno(int code) {
  // The untranslated description, which unlike strerror needs no shared buffer.
  const char* text = ::strerrordesc_np(code);
  return IoError{kind_of_errno(code), fmt::format("{} (os error {})", text ? text : "Unknown error", code), code};
}

IoError with_context(std::string_view context, const IoError& error) {
  return IoError{error.kind, fmt::format("{}: {}", context, error.text), error.raw_os_error};
}

FileOps& posix_file_ops() {
  static PosixFileOps ops;
  return ops;
}

IoResult<void> write_all(FileOps& ops, int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = ops.write_some(fd, bytes);
    if (!written) {
      if (written.error().kind == IoErrorKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    if (*written == 0) return std::unexpected(IoError::other("failed to write whole buffer"));
    bytes = bytes.subspan(*written);
  }
  return {};
}

}  // namespace morvane::models
