#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/config_write.hpp"
#include "settings/settings.hpp"
#include "tests/models/scripted_file_ops.hpp"

namespace morvane::settings {
namespace {

using testing::injected;
using testing::mode_of;
using testing::Op;
using testing::read_file;
using testing::ScriptedOps;
using testing::TempDir;
using testing::write_file;

// Reports process 812 and counts from a fresh start of the name counter.
class Pid812 final : public models::FileOps {
 public:
  explicit Pid812(models::FileOps& inner) : inner_(inner) {}
  models::IoResult<models::FileStatus> symlink_status(const std::filesystem::path& p) override { return inner_.symlink_status(p); }
  models::IoResult<models::FileStatus> status_of(int fd) override { return inner_.status_of(fd); }
  models::IoResult<int> create_exclusive(const std::filesystem::path& p, std::uint32_t m) override {
    created.push_back(p.filename());
    return inner_.create_exclusive(p, m);
  }
  models::IoResult<int> open_read(const std::filesystem::path& p) override { return inner_.open_read(p); }
  models::IoResult<std::size_t> write_some(int fd, std::span<const std::byte> b) override { return inner_.write_some(fd, b); }
  models::IoResult<void> set_mode(int fd, std::uint32_t m) override { return inner_.set_mode(fd, m); }
  models::IoResult<void> sync(int fd) override { return inner_.sync(fd); }
  models::IoResult<void> close(int fd) override { return inner_.close(fd); }
  models::IoResult<void> sync_directory(const std::filesystem::path& d) override { return inner_.sync_directory(d); }
  models::IoResult<void> rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return inner_.rename(a, b); }
  models::IoResult<void> remove_file(const std::filesystem::path& p) override { return inner_.remove_file(p); }
  models::IoResult<void> remove_directory(const std::filesystem::path& p) override { return inner_.remove_directory(p); }
  models::IoResult<void> remove_tree(const std::filesystem::path& p) override { return inner_.remove_tree(p); }
  models::IoResult<void> create_directory(const std::filesystem::path& p, std::uint32_t m) override { return inner_.create_directory(p, m); }
  models::IoResult<std::filesystem::path> current_directory() override { return inner_.current_directory(); }
  std::uint32_t process_id() override { return 812; }
  std::vector<std::string> created;

 private:
  models::FileOps& inner_;
};

// The first name of a process: the child is a fresh run of this test binary.
void first_name_of_process() {
  TempDir dir;
  ScriptedOps scripted;
  Pid812 ops(scripted);
  const bool written = write_config_atomic(dir / "config.toml", "a = 1\n", ops).has_value();
  const bool named = ops.created == std::vector<std::string>{".config.toml.morvane-tmp-812-0"};
  const bool private_mode = scripted.create_modes() == std::vector<std::uint32_t>{0600};
  const bool clean = dir.entries() == std::vector<std::string>{"config.toml"};
  const auto backup = unique_sibling_path(dir / "config.toml", "backup", ops);
  const bool backup_named = backup && backup->filename() == ".config.toml.morvane-backup-812-1";
  std::_Exit(written && named && private_mode && clean && backup_named ? 0 : 1);
}

TEST(ConfigWriteDeathTest, FirstTemporaryNameOfTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(first_name_of_process(), ::testing::ExitedWithCode(0), "");
  Pid812 ops(models::posix_file_ops());
  EXPECT_EQ(unique_sibling_path("/", "tmp", ops).error(), "configuration path / has no file name");
}

TEST(ConfigWrite, EveryFailedStepLeavesTheOldFileAndNoTemporary) {
  struct Case {
    Op op;
    int occurrence;
    std::string expected;  // {p} is the destination
  };
  const std::vector<Case> cases = {
      {Op::CreateExclusive, 0, "could not create a temporary configuration beside {p}: injected create"},
      {Op::WriteSome, 0, "could not write temporary configuration for {p}: injected write"},
      {Op::SetMode, 0, "could not preserve permissions for {p}: injected chmod"},
      {Op::Sync, 0, "could not sync temporary configuration for {p}: injected fsync"},
      {Op::SymlinkStatus, 0, "could not read permissions for {p}: injected lstat"},
      // The rename fails and so does the move to a backup.
      {Op::Rename, 1,
       "could not replace configuration at {p}: atomic rename failed (injected rename); moving the existing "
       "configuration to a backup also failed: injected rename; the existing configuration was left in place"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_file(path, "old\n");
    ::chmod(path.c_str(), 0640);
    ScriptedOps ops;
    ops.fail(c.op, c.occurrence);
    if (c.op == Op::Rename) ops.fail(Op::Rename, 0);
    auto written = write_config_atomic(path, "new\n", ops);
    std::string expected = c.expected;
    expected.replace(expected.find("{p}"), 3, path.string());
    ASSERT_FALSE(written) << expected;
    EXPECT_EQ(written.error(), expected);
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"config.toml"}) << expected;
  }
}

TEST(ConfigWrite, FailedRenameGoesThroughABackup) {
  TempDir dir;
  const auto path = dir / "config.toml";
  write_file(path, "old\n");
  ::chmod(path.c_str(), 0640);
  ScriptedOps ops;
  ops.fail(Op::Rename, 0);
  ASSERT_TRUE(write_config_atomic(path, "new\n", ops));
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"config.toml"});

  // The new file cannot go in place after the backup: the old one comes back.
  ScriptedOps restore;
  restore.fail(Op::Rename, 0);
  restore.fail(Op::Rename, 2);
  auto written = write_config_atomic(path, "newer\n", restore);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "could not install the new configuration at " + path.string() +
                                 " after backing up the existing file: injected rename; the original configuration "
                                 "was restored");
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"config.toml"});

  // Neither works: the message names where the old file was kept.
  ScriptedOps lost;
  lost.fail(Op::Rename, 0);
  lost.fail(Op::Rename, 2);
  lost.fail(Op::Rename, 3);
  written = write_config_atomic(path, "newest\n", lost);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("rollback failed: injected rename; the destination may be missing, and the "
                                 "original configuration backup was retained at "),
            std::string::npos)
      << written.error();
  const auto entries = dir.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with(".config.toml.morvane-backup-"));
  EXPECT_EQ(read_file(dir / entries[0]), "new\n");

  // Missing destination after a failed rename.
  TempDir fresh;
  ScriptedOps absent;
  absent.fail(Op::Rename, 0);
  written = write_config_atomic(fresh / "c.toml", "x", absent);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "could not install configuration at " + (fresh / "c.toml").string() +
                                 " with an atomic rename: injected rename; the destination was absent, so no "
                                 "existing configuration required recovery");
}

TEST(ConfigWrite, CleanupFailureIsReported) {
  TempDir dir;
  ScriptedOps ops;
  ops.fail(Op::Sync, 0);
  ops.fail(Op::RemoveFile, 0);
  auto written = write_config_atomic(dir / "config.toml", "x", ops);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("could not sync temporary configuration for "), std::string::npos);
  EXPECT_NE(written.error().find("; temporary-file cleanup also failed for "), std::string::npos);
  EXPECT_TRUE(written.error().ends_with(": injected unlink; the temporary file may remain")) << written.error();
}

TEST(ConfigWrite, ExistingNamesAreSkipped) {
  TempDir dir;
  ScriptedOps ops;
  ops.fail(Op::CreateExclusive, 0, injected(Op::CreateExclusive, models::IoErrorKind::AlreadyExists));
  ASSERT_TRUE(write_config_atomic(dir / "config.toml", "x", ops));
  EXPECT_EQ(read_file(dir / "config.toml"), "x");

  ScriptedOps full;
  for (int i = 0; i < 128; ++i) full.fail(Op::CreateExclusive, i, injected(Op::CreateExclusive, models::IoErrorKind::AlreadyExists));
  EXPECT_EQ(write_config_atomic(dir / "config.toml", "y", full).error(),
            "could not allocate a unique temporary configuration beside " + (dir / "config.toml").string());
}

}  // namespace
}  // namespace morvane::settings
