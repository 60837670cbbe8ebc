#pragma once
// Test helpers for transactional writes: a FileOps that forwards to the real
// POSIX calls but can fail a chosen occurrence of any call, or end the
// process right before a chosen call (a crash at that point), and a scratch
// directory that is removed afterwards.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "models/file_ops.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::testing {

enum class Op {
  SymlinkStatus,
  StatusOf,
  CreateExclusive,
  OpenRead,
  WriteSome,
  SetMode,
  Sync,
  Close,
  SyncDirectory,
  Rename,
  RemoveFile,
  RemoveDirectory,
  RemoveTree,
  CreateDirectory,
  CurrentDirectory,
};

inline const char* op_name(Op op) {
  switch (op) {
    case Op::SymlinkStatus: return "lstat";
    case Op::StatusOf: return "fstat";
    case Op::CreateExclusive: return "create";
    case Op::OpenRead: return "open";
    case Op::WriteSome: return "write";
    case Op::SetMode: return "chmod";
    case Op::Sync: return "fsync";
    case Op::Close: return "close";
    case Op::SyncDirectory: return "dirsync";
    case Op::Rename: return "rename";
    case Op::RemoveFile: return "unlink";
    case Op::RemoveDirectory: return "rmdir";
    case Op::RemoveTree: return "rmtree";
    case Op::CreateDirectory: return "mkdir";
    case Op::CurrentDirectory: return "getcwd";
  }
  return "?";
}

// "injected <call>" of kind PermissionDenied: a failure no real call of the
// test would produce, so its text shows where it went.
inline models::IoError injected(Op op, models::IoErrorKind kind = models::IoErrorKind::PermissionDenied) {
  return models::IoError{kind, std::string("injected ") + op_name(op), {}};
}

class ScriptedOps final : public models::FileOps {
 public:
  // Fails the `occurrence`-th call (from 0) of `op`.
  void fail(Op op, int occurrence, std::optional<models::IoError> error = std::nullopt) {
    failures_[{op, occurrence}] = error ? *error : injected(op);
  }
  // The `occurrence`-th write accepts no byte.
  void accept_nothing_on_write(int occurrence) { zero_writes_.insert(occurrence); }
  // Ends the process with status 0 right before the `index`-th call (from 0).
  void crash_before_call(int index) { crash_at_ = index; }
  // Runs `action` right before the `index`-th call (from 0).
  void act_before_call(int index, std::function<void()> action) {
    act_at_ = index;
    action_ = std::move(action);
  }

  int calls() const { return calls_; }
  const std::vector<Op>& trace() const { return trace_; }
  const std::vector<std::uint32_t>& create_modes() const { return create_modes_; }

  models::IoResult<models::FileStatus> symlink_status(const std::filesystem::path& p) override {
    return step(Op::SymlinkStatus, [&] { return real().symlink_status(p); });
  }
  models::IoResult<models::FileStatus> status_of(int fd) override {
    return step(Op::StatusOf, [&] { return real().status_of(fd); });
  }
  models::IoResult<int> create_exclusive(const std::filesystem::path& p, std::uint32_t mode) override {
    return step(Op::CreateExclusive, [&] {
      create_modes_.push_back(mode);
      return real().create_exclusive(p, mode);
    });
  }
  models::IoResult<int> open_read(const std::filesystem::path& p) override {
    return step(Op::OpenRead, [&] { return real().open_read(p); });
  }
  models::IoResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes) override {
    const int occurrence = counts_[Op::WriteSome];
    return step(Op::WriteSome, [&]() -> models::IoResult<std::size_t> {
      if (zero_writes_.contains(occurrence)) return 0;
      // Short writes exercise the write loop.
      return real().write_some(fd, bytes.first(std::min<std::size_t>(bytes.size(), 7)));
    });
  }
  models::IoResult<void> set_mode(int fd, std::uint32_t mode) override {
    return step(Op::SetMode, [&] { return real().set_mode(fd, mode); });
  }
  models::IoResult<void> sync(int fd) override {
    return step(Op::Sync, [&] { return real().sync(fd); });
  }
  models::IoResult<void> close(int fd) override {
    // A failed close still releases the descriptor.
    auto closed = real().close(fd);
    return step(Op::Close, [&] { return closed; });
  }
  models::IoResult<void> sync_directory(const std::filesystem::path& dir) override {
    return step(Op::SyncDirectory, [&] { return real().sync_directory(dir); });
  }
  models::IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return step(Op::Rename, [&] { return real().rename(from, to); });
  }
  models::IoResult<void> remove_file(const std::filesystem::path& p) override {
    return step(Op::RemoveFile, [&] { return real().remove_file(p); });
  }
  models::IoResult<void> remove_directory(const std::filesystem::path& p) override {
    return step(Op::RemoveDirectory, [&] { return real().remove_directory(p); });
  }
  models::IoResult<void> remove_tree(const std::filesystem::path& p) override {
    return step(Op::RemoveTree, [&] { return real().remove_tree(p); });
  }
  models::IoResult<void> create_directory(const std::filesystem::path& p, std::uint32_t mode) override {
    return step(Op::CreateDirectory, [&] { return real().create_directory(p, mode); });
  }
  models::IoResult<std::filesystem::path> current_directory() override {
    return step(Op::CurrentDirectory, [&] { return real().current_directory(); });
  }
  std::uint32_t process_id() override { return real().process_id(); }

 private:
  static models::FileOps& real() { return models::posix_file_ops(); }

  template <class F>
  auto step(Op op, F&& call) -> decltype(call()) {
    if (crash_at_ && calls_ == *crash_at_) ::_exit(0);
    if (act_at_ && calls_ == *act_at_) action_();
    ++calls_;
    trace_.push_back(op);
    const int occurrence = counts_[op]++;
    if (auto it = failures_.find({op, occurrence}); it != failures_.end()) return std::unexpected(it->second);
    return call();
  }

  std::map<std::pair<Op, int>, models::IoError> failures_;
  std::map<Op, int> counts_;
  std::set<int> zero_writes_;
  std::optional<int> crash_at_;
  std::optional<int> act_at_;
  std::function<void()> action_;
  int calls_ = 0;
  std::vector<Op> trace_;
  std::vector<std::uint32_t> create_modes_;
};

using ScratchDir = ::morvane::testing::TempDir;

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::uint32_t mode_of(const std::filesystem::path& path) {
  return static_cast<std::uint32_t>(std::filesystem::status(path).permissions()) & 07777;
}

}  // namespace morvane::testing
