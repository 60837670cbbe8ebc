// Feeds arbitrary bytes to the MP4 duration scan: once as a whole file (held
// in an anonymous in-memory file, so the scan's own file reading runs), and
// once each as the payload of a `moov` and a `moof` box. Whatever the bytes,
// the scan must answer a positive duration at 100-ns ticks or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "decoder/mp4_duration.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace decoder = morvane::decoder;
namespace models = morvane::models;

using morvane::fuzz::check;

void check_duration(const std::optional<models::RationalTime>& duration) {
  if (!duration) return;
  check(duration->value > 0);
  check(duration->rate == models::Rational{10'000'000, 1});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string path = morvane::fuzz::as_file("fuzz_mp4_duration", bytes);
  check_duration(decoder::scan_mp4_duration(path));
  if (auto header = decoder::scan_mp4_zero_time_scale(path)) check(!header->empty());

  decoder::Mp4ScanState movie;
  if (decoder::scan_moov_box(movie, bytes)) check_duration(decoder::mp4_scan_duration(movie));
  decoder::Mp4ScanState fragments;
  if (decoder::scan_moof_box(fragments, bytes)) check_duration(decoder::mp4_scan_duration(fragments));
  return 0;
}
