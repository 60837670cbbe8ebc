#include "core/bounded_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

namespace morvane {
namespace {

using Kind = FileReadError::Kind;

FileReadError os_failure(Kind kind, int code, const std::filesystem::path& path) {
  const char* text = ::strerrordesc_np(code);
  return FileReadError{kind, fmt::format("{} (os error {}): {}", text ? text : "Unknown error", code, path.native()),
                       code};
}

FileReadError too_large(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return FileReadError{Kind::TooLarge,
                       fmt::format("{} is larger than the limit of {} bytes", path.native(), max_bytes), {}};
}

std::expected<UniqueFd, FileReadError> open_checked(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO that has no writer returns at once instead of
  // waiting for one; the type check below then refuses it.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_failure(Kind::Open, errno, path));
  UniqueFd owned(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(os_failure(Kind::Open, errno, path));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(FileReadError{Kind::NotRegular, fmt::format("{} is not a regular file", path.native()), {}});
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(too_large(path, max_bytes));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(os_failure(Kind::Open, errno, path));
  return owned;
}

std::expected<std::string, FileReadError> read_checked(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto opened = open_checked(path, max_bytes);
  if (!opened) return std::unexpected(std::move(opened).error());
  struct stat st{};
  std::string out;
  if (::fstat(opened->get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(opened->get(), buffer, sizeof buffer);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure(Kind::Read, errno, path));
    }
    if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) return std::unexpected(too_large(path, max_bytes));
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Allocation is the only thing that can throw below; the texts of these
// last-resort errors fit in a string without allocating.
std::expected<UniqueFd, FileReadError> open_bounded_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes) noexcept {
  try {
    return open_checked(path, max_bytes);
  } catch (...) {
    return std::unexpected(FileReadError{Kind::Open, "out of memory", {}});
  }
}

std::expected<std::string, FileReadError> read_bounded_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) noexcept {
  try {
    return read_checked(path, max_bytes);
  } catch (...) {
    return std::unexpected(FileReadError{Kind::Read, "out of memory", {}});
  }
}

}  // namespace morvane
