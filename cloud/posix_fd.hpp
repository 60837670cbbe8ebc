#pragma once
// An owned POSIX file descriptor, closed when dropped.

#include <cerrno>
#include <expected>
#include <utility>

#include <unistd.h>

#include "models/file_ops.hpp"

namespace morvane::cloud {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes, reporting the failure.
  models::IoResult<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(models::IoError::from_errno(errno));
    return {};
  }

 private:
  int fd_ = -1;
};

}  // namespace morvane::cloud
