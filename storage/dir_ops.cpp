#include "storage/dir_ops.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::storage {
namespace {

using models::FileType;
using models::IoError;
using models::IoResult;

IoResult<void> void_or_errno(int rc) {
  if (rc != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

// Closes on every path out of `copy_file_at`.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

class PosixDirOps final : public DirOps {
 public:
  IoResult<EntryInfo> stat_at(int dir, const char* name, bool follow) override {
    struct stat st{};
    if (::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(IoError::from_errno(errno));
    return EntryInfo{type_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::uint32_t>(st.st_mode & 07777)};
  }

  IoResult<int> open_directory_at(int dir, const char* name) override {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return fd;
  }

  IoResult<DirectoryListing> read_directory(int dir) override {
    // fdopendir takes the descriptor over; reading a duplicate leaves the
    // caller's own open.
    const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::unexpected(IoError::from_errno(errno));
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
      const int code = errno;
      ::close(copy);
      return std::unexpected(IoError::from_errno(code));
    }
    DirectoryListing listing;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        if (errno != 0) listing.broken = IoError::from_errno(errno);
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      listing.names.emplace_back(name);
    }
    ::closedir(stream);
    return listing;
  }

  IoResult<void> unlink_at(int dir, const char* name, bool directory) override {
    return void_or_errno(::unlinkat(dir, name, directory ? AT_REMOVEDIR : 0));
  }

  IoResult<void> make_directory_at(int dir, const char* name, std::uint32_t mode) override {
    return void_or_errno(::mkdirat(dir, name, static_cast<mode_t>(mode & 07777)));
  }

  IoResult<void> rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) override {
    return void_or_errno(::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE));
  }

  IoResult<std::string> read_link_at(int dir, const char* name) override {
    std::string target(256, '\0');
    while (true) {
      const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
      if (n < 0) return std::unexpected(IoError::from_errno(errno));
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return target;
      }
      target.resize(target.size() * 2);
    }
  }

  IoResult<void> symlink_at(const std::string& target, int dir, const char* name) override {
    return void_or_errno(::symlinkat(target.c_str(), dir, name));
  }

  IoResult<void> copy_file_at(int from_dir, const char* from, int to_dir, const char* to,
                              std::uint32_t mode) override {
    Fd in{::openat(from_dir, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) return std::unexpected(IoError::from_errno(errno));
    struct stat st{};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::invalid_input("not a regular file"));
    Fd out{::openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return std::unexpected(IoError::from_errno(errno));
    bool fallback = false;
    while (!fallback) {
      const ssize_t n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, std::size_t{1} << 30, 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        // Older kernels and some file systems refuse copy_file_range for a
        // pair of descriptors; plain reads and writes always work.
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
          return std::unexpected(IoError::from_errno(errno));
        fallback = true;
      }
    }
    if (fallback) {
      std::vector<char> buffer(std::size_t{1} << 16);
      while (true) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(IoError::from_errno(errno));
        }
        ssize_t done = 0;
        while (done < n) {
          const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
          if (w < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
          }
          done += w;
        }
      }
    }
    if (::fchmod(out.fd, static_cast<mode_t>(mode & 07777)) != 0) return std::unexpected(IoError::from_errno(errno));
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    return {};
  }

  IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) override {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::unexpected(IoError::from_errno(errno));
    return std::filesystem::path(resolved);
  }

  void close(int fd) override { ::close(fd); }

  std::uint32_t process_id() override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

DirOps& posix_dir_ops() {
  static PosixDirOps ops;
  return ops;
}

}  // namespace morvane::storage
