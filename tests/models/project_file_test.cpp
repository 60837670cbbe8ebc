#include "models/project_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/models/scripted_file_ops.hpp"

namespace morvane::models {
namespace {

using testing::Op;
using testing::ScratchDir;
using testing::ScriptedOps;
using testing::read_file;
using testing::write_file;

const std::string kOld = "{\n  \"old\": true\n}\n";
const std::string kNew = "{\n  \"new project\": \"with more bytes than the old one\"\n}\n";

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class CurrentDirScope {
 public:
  explicit CurrentDirScope(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirScope() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(IoError, FromErrnoAndContext) {
  struct Case {
    int code;
    IoErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, IoErrorKind::NotFound, "No such file or directory (os error 2)"},
      {EEXIST, IoErrorKind::AlreadyExists, "File exists (os error 17)"},
      {EACCES, IoErrorKind::PermissionDenied, "Permission denied (os error 13)"},
      {ENOSPC, IoErrorKind::StorageFull, "No space left on device (os error 28)"},
      {EIO, IoErrorKind::Other, "Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    const IoError e = IoError::from_errno(c.code);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message(), c.text);
    const IoError wrapped = with_context("could not sync the temporary project", e);
    EXPECT_EQ(wrapped.message(), fmt::format("could not sync the temporary project: {}", c.text));
    EXPECT_EQ(wrapped.kind, c.kind);
    EXPECT_EQ(wrapped.raw_os_error, c.code);
  }
}

TEST(ProjectFileSave, ReplacesAnExistingFileAndLeavesNoSibling) {
  ScratchDir dir;
  const auto dest = dir / "project.morvane";
  write_file(dest, kOld);
  ScriptedOps ops;
  ASSERT_TRUE(write_project_atomically(dest, kNew, ops));
  EXPECT_EQ(read_file(dest), kNew);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"project.morvane"});
  // The rename is made durable by syncing the directory after it.
  const auto& trace = ops.trace();
  const auto rename = std::find(trace.begin(), trace.end(), Op::Rename);
  ASSERT_NE(rename, trace.end());
  EXPECT_NE(std::find(rename, trace.end(), Op::SyncDirectory), trace.end());
  EXPECT_LT(std::find(trace.begin(), trace.end(), Op::Sync), rename);
}

TEST(ProjectFileSave, CreatesAMissingFileAndWritesEmptyContent) {
  ScratchDir dir;
  ASSERT_TRUE(write_project_atomically(dir / "a.morvane", kNew));
  EXPECT_EQ(read_file(dir / "a.morvane"), kNew);
  ASSERT_TRUE(write_project_atomically(dir / "a.morvane", ""));
  EXPECT_EQ(read_file(dir / "a.morvane"), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.morvane"});
}

TEST(ProjectFileSave, KeepsTheDestinationsPermissionsFromTheStart) {
  struct Case {
    std::uint32_t existing_mode;
    const char* why;
  };
  const Case cases[] = {
      {0600, "private file stays private, and the temporary copy is never wider"},
      {0644, "ordinary file"},
      {0640, "group-readable file"},
      {0755, "executable bits carry over"},
      {0400, "a read-only file is still replaced and stays read-only"},
  };
  UmaskScope mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    const auto dest = dir / "p.morvane";
    write_file(dest, kOld);
    ASSERT_EQ(::chmod(dest.c_str(), c.existing_mode), 0);
    ScriptedOps ops;
    ASSERT_TRUE(write_project_atomically(dest, kNew, ops));
    EXPECT_EQ(testing::mode_of(dest), c.existing_mode);
    ASSERT_EQ(ops.create_modes().size(), 1u);
    EXPECT_EQ(ops.create_modes()[0], c.existing_mode);
  }
}

TEST(ProjectFileSave, NewFileTakesTheProcessDefaultPermissions) {
  UmaskScope mask(077);
  ScratchDir dir;
  ASSERT_TRUE(write_project_atomically(dir / "p.morvane", kNew));
  EXPECT_EQ(testing::mode_of(dir / "p.morvane"), 0600u);
}

TEST(ProjectFileSave, RefusesLinksAndDirectoriesWithoutTouchingAnything) {
  ScratchDir dir;
  write_file(dir / "target.morvane", kOld);
  std::filesystem::create_symlink("target.morvane", dir / "link.morvane");
  std::filesystem::create_symlink("nowhere.morvane", dir / "dangling.morvane");
  std::filesystem::create_directory(dir / "folder.morvane");
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"link.morvane", "refusing to save through a symbolic-link project destination"},
      {"dangling.morvane", "refusing to save through a symbolic-link project destination"},
      {"folder.morvane", "project destination is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = write_project_atomically(dir / c.name, kNew);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), c.message);
    EXPECT_EQ(saved.error().kind, IoErrorKind::InvalidInput);
  }
  EXPECT_EQ(read_file(dir / "target.morvane"), kOld);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.morvane"));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"dangling.morvane", "folder.morvane", "link.morvane", "target.morvane"}));
}

TEST(ProjectFileSave, BareFileNameSavesInTheCurrentDirectory) {
  ScratchDir dir;
  CurrentDirScope cwd(dir.path());
  ASSERT_TRUE(write_project_atomically("bare.morvane", kNew));
  EXPECT_EQ(read_file(dir / "bare.morvane"), kNew);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bare.morvane"});
}

TEST(ProjectFileSave, GivesUpAfter128TakenTemporaryNamesAndLaterSucceeds) {
  ScratchDir dir;
  const auto dest = dir / "p.morvane";
  write_file(dest, kOld);
  auto probe = project_destination_parts(dest, "tmp");
  ASSERT_TRUE(probe);
  const std::string probe_name = probe->filename().string();
  const auto next = std::stoull(probe_name.substr(probe_name.rfind('-') + 1)) + 1;
  for (std::uint64_t n = next; n < next + 128; ++n)
    write_file(dir / fmt::format(".morvane-project-tmp-{}-{}", ::getpid(), n), "taken");

  auto saved = write_project_atomically(dest, kNew);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "could not allocate a unique temporary project file");
  EXPECT_EQ(saved.error().kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(dest), kOld);

  ASSERT_TRUE(write_project_atomically(dest, kNew));
  EXPECT_EQ(read_file(dest), kNew);
}

TEST(ProjectFileSave, SiblingNames) {
  const auto pid = std::to_string(::getpid());
  auto first = project_destination_parts("/drafts/one/project.morvane", "tmp");
  auto second = project_destination_parts("project.morvane", "backup");
  ASSERT_TRUE(first && second);
  const auto n = std::stoull(first->string().substr(first->string().rfind('-') + 1));
  EXPECT_EQ(first->string(), fmt::format("/drafts/one/.morvane-project-tmp-{}-{}", pid, n));
  EXPECT_EQ(second->string(), fmt::format("./.morvane-project-backup-{}-{}", pid, n + 1));

  struct Case {
    const char* destination;
    const char* message;
  };
  const Case refused[] = {
      {"", "project destination has no parent directory"},
      {"/", "project destination has no parent directory"},
      {"/drafts/", "project destination has no file name"},
      {"/drafts/..", "project destination has no file name"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.destination);
    auto parts = project_destination_parts(c.destination, "tmp");
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error().message(), c.message);
    EXPECT_EQ(parts.error().kind, IoErrorKind::InvalidInput);
  }
}

// One injected failure (or several) per case; the destination keeps its old
// bytes unless the case says the new project got in.
TEST(ProjectFileSave, FailureAtEachStep) {
  struct Failure {
    Op op;
    int occurrence;
  };
  struct Case {
    const char* why;
    std::vector<Failure> failures;
    bool destination_exists;
    std::optional<std::string> message;  // none: the save succeeds
    std::optional<std::string> destination_after;
    std::vector<std::string> leftovers;  // sibling entries besides the destination ("" = a backup dir)
  };
  const std::string rollback_restored =
      "could not install the new project after creating a rollback backup: injected rename; the original project "
      "was restored";
  const Case cases[] = {
      {"first inspection", {{Op::SymlinkStatus, 0}}, true,
       "could not inspect the project destination: injected lstat", kOld, {}},
      {"temporary file creation", {{Op::CreateExclusive, 0}}, true,
       "could not create a temporary project file: injected create", kOld, {}},
      {"write", {{Op::WriteSome, 1}}, true, "could not write the temporary project: injected write", kOld, {}},
      {"permissions", {{Op::SetMode, 0}}, true,
       "could not preserve project file permissions: injected chmod", kOld, {}},
      {"sync", {{Op::Sync, 0}}, true, "could not sync the temporary project: injected fsync", kOld, {}},
      {"sync, then the temporary file cannot be removed",
       {{Op::Sync, 0}, {Op::RemoveFile, 0}},
       true,
       "could not sync the temporary project: injected fsync; temporary project cleanup also failed: injected "
       "unlink; a temporary sibling may remain",
       kOld,
       {"tmp"}},
      {"second inspection", {{Op::SymlinkStatus, 1}}, true,
       "could not inspect the project destination: injected lstat", kOld, {}},
      {"a close failure after the sync loses nothing", {{Op::Close, 0}}, true, std::nullopt, kNew, {}},
      {"directory sync failure after the rename is only logged", {{Op::SyncDirectory, 0}}, true, std::nullopt, kNew,
       {}},
      {"rename fails, the backup path installs the file", {{Op::Rename, 0}}, true, std::nullopt, kNew, {}},
      {"rename fails onto a missing destination", {{Op::Rename, 0}}, false,
       "could not atomically install the new project: injected rename", std::nullopt, {}},
      {"rename fails, then the inspection", {{Op::Rename, 0}, {Op::SymlinkStatus, 2}}, true,
       "could not inspect the project destination: injected lstat", kOld, {}},
      {"rename fails, backup directory cannot be made",
       {{Op::Rename, 0}, {Op::CreateDirectory, 0}},
       true,
       "atomic project replacement failed (injected rename); rollback backup creation also failed: could not create "
       "a rollback backup for the project: injected mkdir",
       kOld,
       {}},
      {"rename fails, the old file cannot be moved aside",
       {{Op::Rename, 0}, {Op::Rename, 1}},
       true,
       "atomic project replacement failed (injected rename); moving the existing project to a rollback backup also "
       "failed: injected rename; the existing project was left in place",
       kOld,
       {}},
      {"as above, and the empty backup directory stays",
       {{Op::Rename, 0}, {Op::Rename, 1}, {Op::RemoveDirectory, 0}},
       true,
       "atomic project replacement failed (injected rename); moving the existing project to a rollback backup also "
       "failed: injected rename; the existing project was left in place; empty rollback-backup cleanup also failed: "
       "injected rmdir; an empty sibling directory may remain",
       kOld,
       {"backup"}},
      {"second install fails, the original is restored", {{Op::Rename, 0}, {Op::Rename, 2}}, true, rollback_restored,
       kOld, {}},
      {"second install and the restore fail",
       {{Op::Rename, 0}, {Op::Rename, 2}, {Op::Rename, 3}},
       true,
       "could not install the new project after creating a rollback backup: injected rename; restoring the original "
       "project failed: injected rename; the original project was retained in a sibling backup",
       std::nullopt,
       {"backup"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    const auto dest = dir / "p.morvane";
    if (c.destination_exists) write_file(dest, kOld);
    ScriptedOps ops;
    for (const auto& f : c.failures) ops.fail(f.op, f.occurrence);
    auto saved = write_project_atomically(dest, kNew, ops);
    if (c.message) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message(), *c.message);
      EXPECT_EQ(saved.error().kind, IoErrorKind::PermissionDenied);
    } else {
      EXPECT_TRUE(saved) << saved.error().message();
    }
    EXPECT_EQ(read_file(dest), c.destination_after);

    std::vector<std::string> leftovers;
    for (const auto& name : dir.entries()) {
      if (name == "p.morvane") continue;
      const bool backup = name.starts_with(".morvane-project-backup-");
      EXPECT_TRUE(backup || name.starts_with(".morvane-project-tmp-")) << name;
      leftovers.push_back(backup ? "backup" : "tmp");
      // A kept backup holds the old project, untouched.
      if (backup && !c.destination_after) {
        EXPECT_EQ(read_file(dir / name / "original"), kOld);
      }
    }
    EXPECT_EQ(leftovers, c.leftovers);
  }
}

TEST(ProjectFileSave, InterruptedWritesAreRetriedAndAStalledWriteFails) {
  ScratchDir dir;
  const auto dest = dir / "p.morvane";
  write_file(dest, kOld);
  {
    ScriptedOps ops;
    ops.fail(Op::WriteSome, 0, testing::injected(Op::WriteSome, IoErrorKind::Interrupted));
    ops.fail(Op::WriteSome, 3, testing::injected(Op::WriteSome, IoErrorKind::Interrupted));
    ASSERT_TRUE(write_project_atomically(dest, kNew, ops));
    EXPECT_EQ(read_file(dest), kNew);
  }
  {
    ScriptedOps ops;
    ops.accept_nothing_on_write(2);
    auto saved = write_project_atomically(dest, kOld, ops);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "could not write the temporary project: failed to write whole buffer");
    EXPECT_EQ(read_file(dest), kNew);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.morvane"});
  }
}

// What a crash leaves behind: the process ends right before each file-system
// call in turn. Whatever the moment, the destination holds the old or the
// new project in full; only on the rollback path may it be missing for a
// moment, and then the old project sits complete in the backup directory.
void expect_every_crash_point_recoverable(const std::vector<std::pair<Op, int>>& failures) {
  int total_calls = 0;
  {
    ScratchDir dir;
    write_file(dir / "p.morvane", kOld);
    ScriptedOps ops;
    for (const auto& [op, n] : failures) ops.fail(op, n);
    ASSERT_TRUE(write_project_atomically(dir / "p.morvane", kNew, ops));
    total_calls = ops.calls();
  }
  for (int crash = 0; crash <= total_calls; ++crash) {
    SCOPED_TRACE(crash);
    ScratchDir dir;
    const auto dest = dir / "p.morvane";
    write_file(dest, kOld);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScriptedOps ops;
      for (const auto& [op, n] : failures) ops.fail(op, n);
      ops.crash_before_call(crash);
      (void)write_project_atomically(dest, kNew, ops);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const auto content = read_file(dest);
    if (content) {
      EXPECT_TRUE(*content == kOld || *content == kNew) << *content;
      if (crash == total_calls) {
        EXPECT_EQ(*content, kNew);
      }
      continue;
    }
    bool recovered = false;
    for (const auto& name : dir.entries()) {
      if (name.starts_with(".morvane-project-backup-")) recovered = read_file(dir / name / "original") == kOld;
    }
    EXPECT_TRUE(recovered);
  }
}

TEST(ProjectFileSave, ACrashAtAnyPointLeavesOldOrNew) {
  expect_every_crash_point_recoverable({});
}

TEST(ProjectFileSave, ACrashAnywhereOnTheRollbackPathLeavesARecoverableProject) {
  expect_every_crash_point_recoverable({{Op::Rename, 0}});
}

}  // namespace
}  // namespace morvane::models
