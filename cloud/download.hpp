#pragma once
// Streamed downloads and file checksums.
//
// `download_to_file` streams one http(s) URL into `dest` through the sibling
// "<name>.part", which replaces `dest` only once the whole body has arrived
// (and, when the answer announced its length uncompressed, all of it), has
// been synced to disk and renamed over it. Memory use is one 64 KiB piece
// whatever the size. A transfer that receives nothing for 60 s fails; the
// cancel flag is honoured between pieces and while the transfer waits.
//
// Each call builds its own HTTP agent (connect time-out 15 s, no overall
// deadline, never an Authorization header). Blocking; runs on the caller's
// worker thread, which is also where `progress` is called.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/error.hpp"

namespace morvane::cloud {

using DownloadProgress = std::function<void(float)>;

struct DownloadOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  // No byte for this long ends the transfer. Tests shorten it.
  std::chrono::milliseconds stall_timeout{60'000};
};

// Progress: the fraction of the announced length done, reported when it
// reaches 1.0 or grows by 0.05 or more since the last report; nothing when
// the length is unknown.
CloudResult<void> download_to_file(std::string_view url, const std::filesystem::path& dest,
                                   const std::atomic<bool>& cancel, const DownloadProgress& progress = {},
                                   DownloadOptions options = {});

// "clip.mp4" -> "clip.mp4.part"; a path without a file name gets ".part" as a
// new last component.
std::filesystem::path part_path(const std::filesystem::path& dest);

// A Content-Length value: decimal digits with one optional leading "+";
// anything else, or a value beyond 64 bits, is 0 (unknown).
std::uint64_t parse_content_length(std::string_view value);

// The file's SHA-256 digest as 64 lower-case hexadecimal digits.
CloudResult<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace morvane::cloud
