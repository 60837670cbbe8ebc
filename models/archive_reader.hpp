#pragma once
// An owned libarchive read handle and its last error as text, for the bundle
// readers of this library.

#include <archive.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/bounded_file.hpp"

namespace morvane::models {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveCloser>;

inline std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text ? std::string(text) : std::string("unreadable archive");
}

// A tar reader on a bundle file. The file is opened and checked first (a
// regular file no larger than `max_bytes`; never waits on a FIFO) and
// libarchive reads that very descriptor. The reader is freed before the
// descriptor is closed.
struct OpenArchive {
  UniqueFd fd;
  ArchiveHandle reader;
};

inline std::expected<OpenArchive, std::string> open_tar_archive(const std::filesystem::path& path,
                                                                 std::uint64_t max_bytes) {
  constexpr std::size_t kBlock = 8192;
  auto fd = open_bounded_file(path, max_bytes);
  if (!fd) return std::unexpected(fd.error().text);
  OpenArchive out{std::move(*fd), ArchiveHandle(archive_read_new())};
  if (!out.reader) return std::unexpected(std::string("could not start the archive reader"));
  archive_read_support_format_tar(out.reader.get());
  if (archive_read_open_fd(out.reader.get(), out.fd.get(), kBlock) != ARCHIVE_OK)
    return std::unexpected(archive_message(out.reader.get()));
  return out;
}

}  // namespace morvane::models
