#pragma once
// An owned libarchive read handle and its last error as text, for the bundle
// readers of this library.

#include <archive.h>

#include <memory>
#include <string>

namespace morvane::models {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveCloser>;

inline std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text ? std::string(text) : std::string("unreadable archive");
}

}  // namespace morvane::models
