// Feeds arbitrary bytes to the MP4 duration scan: once as a whole file (held
// in an anonymous in-memory file, so the scan's own file reading runs), and
// once each as the payload of a `moov` and a `moof` box. Whatever the bytes,
// the scan must answer a positive duration at 100-ns ticks or nothing.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "decoder/mp4_duration.hpp"

namespace {

namespace decoder = morvane::decoder;
namespace models = morvane::models;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_duration(const std::optional<models::RationalTime>& duration) {
  if (!duration) return;
  check(duration->value > 0);
  check(duration->rate == models::Rational{10'000'000, 1});
}

// The path of an anonymous file holding exactly `bytes`.
std::string as_file(std::span<const std::uint8_t> bytes) {
  static const int fd = ::memfd_create("fuzz_mp4_duration", MFD_CLOEXEC);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_duration(decoder::scan_mp4_duration(as_file(bytes)));

  decoder::Mp4ScanState movie;
  if (decoder::scan_moov_box(movie, bytes)) check_duration(decoder::mp4_scan_duration(movie));
  decoder::Mp4ScanState fragments;
  if (decoder::scan_moof_box(fragments, bytes)) check_duration(decoder::mp4_scan_duration(fragments));
  return 0;
}
