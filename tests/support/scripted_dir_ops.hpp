#pragma once
// A `DirOps` that runs the real POSIX calls but lets a test step in before
// any of them: fail it with an errno, or change the disk first (to stage a
// race). Every call is counted by operation name.

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "storage/dir_ops.hpp"

namespace morvane::testing {

class ScriptedDirOps final : public storage::DirOps {
 public:
  // Called before each operation with its name ("stat_at", "open_directory_at",
  // "read_directory", "unlink_at", "make_directory_at", "rename", "read_link_at",
  // "symlink_at", "copy_file_at", "canonical") and the entry name it acts on
  // (the source name for two-name calls; empty for read_directory). A nonzero
  // result fails the call with that errno.
  std::function<int(std::string_view op, std::string_view name)> before;
  // Changes the metadata `stat_at` reports.
  std::function<void(std::string_view name, storage::EntryInfo&)> adjust_stat;
  std::map<std::string, int, std::less<>> calls;

  models::IoResult<storage::EntryInfo> stat_at(int dir, const char* name, bool follow) override {
    if (int e = step("stat_at", name)) return fail(e);
    auto info = real().stat_at(dir, name, follow);
    if (info && adjust_stat) adjust_stat(name, *info);
    return info;
  }
  models::IoResult<int> open_directory_at(int dir, const char* name) override {
    if (int e = step("open_directory_at", name)) return fail(e);
    return real().open_directory_at(dir, name);
  }
  models::IoResult<storage::DirectoryListing> read_directory(int dir) override {
    if (int e = step("read_directory", "")) return fail(e);
    return real().read_directory(dir);
  }
  models::IoResult<void> unlink_at(int dir, const char* name, bool directory) override {
    if (int e = step("unlink_at", name)) return fail(e);
    return real().unlink_at(dir, name, directory);
  }
  models::IoResult<void> make_directory_at(int dir, const char* name, std::uint32_t mode) override {
    if (int e = step("make_directory_at", name)) return fail(e);
    return real().make_directory_at(dir, name, mode);
  }
  models::IoResult<void> rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) override {
    if (int e = step("rename", from)) return fail(e);
    return real().rename_noreplace_at(from_dir, from, to_dir, to);
  }
  models::IoResult<std::string> read_link_at(int dir, const char* name) override {
    if (int e = step("read_link_at", name)) return fail(e);
    return real().read_link_at(dir, name);
  }
  models::IoResult<void> symlink_at(const std::string& target, int dir, const char* name) override {
    if (int e = step("symlink_at", name)) return fail(e);
    return real().symlink_at(target, dir, name);
  }
  models::IoResult<void> copy_file_at(int from_dir, const char* from, int to_dir, const char* to,
                                      std::uint32_t mode) override {
    if (int e = step("copy_file_at", from)) return fail(e);
    return real().copy_file_at(from_dir, from, to_dir, to, mode);
  }
  models::IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) override {
    if (int e = step("canonical", path.c_str())) return fail(e);
    return real().canonical(path);
  }
  void close(int fd) override { real().close(fd); }
  std::uint32_t process_id() override { return real().process_id(); }

  int count(std::string_view op) const {
    auto it = calls.find(op);
    return it == calls.end() ? 0 : it->second;
  }
  int total_calls() const {
    int n = 0;
    for (const auto& [op, c] : calls) n += c;
    return n;
  }

 private:
  static storage::DirOps& real() { return storage::posix_dir_ops(); }
  static std::unexpected<models::IoError> fail(int code) { return std::unexpected(models::IoError::from_errno(code)); }
  int step(std::string_view op, std::string_view name) {
    ++calls[std::string(op)];
    return before ? before(op, name) : 0;
  }
};

// The file name part of a path text ("a/b/c" -> "c"), for matching calls
// that were given absolute paths.
inline std::string_view base_name(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace morvane::testing
