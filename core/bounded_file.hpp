#pragma once
// Reading a file whole, safely, whatever sits at the path. The file is opened
// without blocking (so a FIFO with no writer cannot hang the caller), must be
// a regular file once open (checked on the descriptor, so a link to a device
// is refused too), and may be no larger than the caller's cap, also while it
// is being read. Nothing here throws; every failure is a value whose text
// names the path.
//
// Stateless and safe to call from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace morvane {

struct FileReadError {
  enum class Kind : std::uint8_t { Open, NotRegular, TooLarge, Read };
  Kind kind = Kind::Read;
  std::string text;
  std::optional<int> os_error;  // errno for Open and Read

  std::string message() const { return text; }
};

// An owned descriptor, closed on destruction. `release` hands it over.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `path` for reading and checks it as described above; the descriptor
// is left blocking, at offset 0. Error texts:
//   "<os text> (os error N): <path>"                  could not open
//   "<path> is not a regular file"                    FIFO, device, directory, socket
//   "<path> is larger than the limit of <cap> bytes"  by its size now
std::expected<UniqueFd, FileReadError> open_bounded_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes) noexcept;

// The whole content of `path`, at most `max_bytes` of it (a file that grows
// past the cap while read is refused like a larger one).
std::expected<std::string, FileReadError> read_bounded_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) noexcept;

}  // namespace morvane
