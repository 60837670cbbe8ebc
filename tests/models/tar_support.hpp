#pragma once
// Writes small tar archives for the bundle tests, with any entry path and
// entry type (links included), as a hostile bundle might hold them.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane::testing {

struct TarEntry {
  enum class Kind { File, Dir, Symlink, Hardlink };
  std::string path;
  Kind kind = Kind::File;
  std::string data = {};  // file content, or the link target
};

inline void write_tar(const std::filesystem::path& out, const std::vector<TarEntry>& entries) {
  archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_pax_restricted(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, out.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path;
    if (e.kind == TarEntry::Kind::File && !e.data.empty()) {
      ASSERT_EQ(archive_write_data(writer, e.data.data(), e.data.size()), static_cast<la_ssize_t>(e.data.size()));
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace morvane::testing
