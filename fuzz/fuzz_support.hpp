#pragma once
// Helpers shared by the fuzz targets: a failed promise aborts (the fuzzer
// reports it as a crash), and inputs that must come from a file are held in an
// anonymous in-memory one.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace morvane::fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// The path of an anonymous file holding exactly `bytes`. One file per target
// (named `name`), rewritten on every call.
inline std::string as_file(const char* name, std::span<const std::uint8_t> bytes) {
  static const int fd = ::memfd_create(name, MFD_CLOEXEC);
  check(fd >= 0);
  check(::ftruncate(fd, 0) == 0);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
    check(n > 0);
    written += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace morvane::fuzz
