#include "render/transactional_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/models/scripted_file_ops.hpp"

namespace morvane::render {
namespace {

using models::IoErrorKind;
using testing::Op;
using testing::ScratchDir;
using testing::ScriptedOps;
using testing::read_file;
using testing::write_file;

// ".morvane-export-" then 8, 32 and 16 lowercase hex digits joined by "-".
bool is_staging_name(const std::string& name, std::uint32_t pid) {
  const std::string prefix = fmt::format(".morvane-export-{:08x}-", pid);
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 32 + 1 + 16) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char ch = name[i];
    const bool dash = i == prefix.size() + 32;
    if (dash ? ch != '-' : !((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string> staging_entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& name : dir.entries())
    if (name.starts_with(".morvane-export-")) names.push_back(name);
  return names;
}

TEST(ExportStaging, StagesBesideTheDestination) {
  ScratchDir dir;
  auto staging = check_export_destination(dir / "trip.mp4");
  ASSERT_TRUE(staging) << staging.error().message();
  EXPECT_EQ(staging->destination(), dir / "trip.mp4");
  EXPECT_EQ(staging->staging_dir().parent_path(), dir.path());
  EXPECT_TRUE(is_staging_name(staging->staging_dir().filename(), static_cast<std::uint32_t>(::getpid())))
      << staging->staging_dir().filename();
  EXPECT_EQ(staging->artifact(), staging->staging_dir() / "export.mp4");
  EXPECT_EQ(read_file(staging->artifact()), "");
  EXPECT_TRUE(staging->cleanup_pending());
  EXPECT_FALSE(std::filesystem::exists(dir / "trip.mp4"));

  // Two stagings at once get different directories.
  auto second = check_export_destination(dir / "trip.mp4");
  ASSERT_TRUE(second);
  EXPECT_NE(second->staging_dir(), staging->staging_dir());
}

TEST(ExportStaging, ArtifactNames) {
  const std::string emoji = "\xF0\x9F\x8E\xAC";  // two UTF-16 units
  struct Case {
    std::string file_name;
    std::optional<std::string> artifact;  // none: "export destination extension is too long"
  };
  std::string emoji32, emoji33;
  for (int i = 0; i < 32; ++i) emoji32 += emoji;
  emoji33 = emoji32 + emoji;
  const Case cases[] = {
      {"trip.mp4", "export.mp4"},
      {"trip", "export"},
      {".hidden", "export"},
      {"archive.tar.gz", "export.gz"},
      {"trip." + std::string(64, 'x'), "export." + std::string(64, 'x')},
      {"trip." + std::string(65, 'x'), std::nullopt},
      {"trip." + emoji32, "export." + emoji32},
      {"trip." + emoji33, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    auto name = export_artifact_name(c.file_name);
    if (c.artifact) {
      ASSERT_TRUE(name);
      EXPECT_EQ(*name, *c.artifact);
    } else {
      ASSERT_FALSE(name);
      EXPECT_EQ(name.error().message(), "export destination extension is too long");
    }
  }
}

TEST(ExportStaging, RefusesBadDestinationsAndCreatesNothing) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder.mp4");
  write_file(dir / "real.mp4", "old");
  std::filesystem::create_symlink("real.mp4", dir / "link.mp4");
  struct Case {
    std::filesystem::path destination;
    std::string message;
    IoErrorKind kind;
  };
  const Case cases[] = {
      {"", "export destination has no file name", IoErrorKind::InvalidInput},
      {dir.path() / "folder.mp4" / "", "export destination has no file name", IoErrorKind::InvalidInput},
      {dir.path() / "folder.mp4" / "..", "export destination file name is not a single path component",
       IoErrorKind::InvalidInput},
      {dir / "folder.mp4", "export destination exists but is not a regular file", IoErrorKind::InvalidInput},
      {dir / "link.mp4", "export destination exists but is not a regular file", IoErrorKind::InvalidInput},
      {dir / ("long." + std::string(65, 'x')), "export destination extension is too long", IoErrorKind::InvalidInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    auto staging = check_export_destination(c.destination);
    ASSERT_FALSE(staging);
    EXPECT_EQ(staging.error().message(), c.message);
    EXPECT_EQ(staging.error().kind, c.kind);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder.mp4", "link.mp4", "real.mp4"}));
}

TEST(ExportStaging, MissingParentDirectoryFailsOnTheFirstAttempt) {
  ScratchDir dir;
  ScriptedOps ops;
  auto staging = check_export_destination(dir / "missing" / "trip.mp4", ops);
  ASSERT_FALSE(staging);
  EXPECT_EQ(staging.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(std::count(ops.trace().begin(), ops.trace().end(), Op::CreateDirectory), 1);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(ExportStaging, RelativeDestinationResolvesAgainstTheWorkingDirectory) {
  ScratchDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto staging = check_export_destination("out.mp4");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(staging);
  EXPECT_EQ(staging->destination(), dir / "out.mp4");
  EXPECT_EQ(staging->staging_dir().parent_path(), dir.path());
}

TEST(ExportStaging, TakenNamesAndCreationFailures) {
  const auto exists = models::IoError{IoErrorKind::AlreadyExists, "File exists", EEXIST};
  {
    SCOPED_TRACE("a taken directory name moves on to the next");
    ScratchDir dir;
    ScriptedOps ops;
    ops.fail(Op::CreateDirectory, 0, exists);
    auto staging = check_export_destination(dir / "a.mp4", ops);
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging_entries(dir).size(), 1u);
  }
  {
    SCOPED_TRACE("every one of 64 names taken");
    ScratchDir dir;
    ScriptedOps ops;
    for (int i = 0; i < 64; ++i) ops.fail(Op::CreateDirectory, i, exists);
    auto staging = check_export_destination(dir / "a.mp4", ops);
    ASSERT_FALSE(staging);
    EXPECT_EQ(staging.error().message(), "could not allocate a unique export staging directory");
    EXPECT_EQ(staging.error().kind, IoErrorKind::AlreadyExists);
    EXPECT_TRUE(dir.entries().empty());
  }
  {
    SCOPED_TRACE("a taken artifact name removes the directory and tries again");
    ScratchDir dir;
    ScriptedOps ops;
    ops.fail(Op::CreateExclusive, 0, exists);
    auto staging = check_export_destination(dir / "a.mp4", ops);
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging_entries(dir), std::vector<std::string>{staging->staging_dir().filename()});
  }
  {
    SCOPED_TRACE("an artifact that cannot be made removes the directory");
    ScratchDir dir;
    ScriptedOps ops;
    ops.fail(Op::CreateExclusive, 0);
    auto staging = check_export_destination(dir / "a.mp4", ops);
    ASSERT_FALSE(staging);
    EXPECT_EQ(staging.error().message(), "injected create");
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(ExportCommit, ReplacesTheDestinationAndKeepsItsPermissions) {
  for (std::uint32_t mode : {0600u, 0640u, 0755u}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    const auto dest = dir / "trip.mp4";
    write_file(dest, "old export");
    ASSERT_EQ(::chmod(dest.c_str(), mode), 0);
    auto staging = check_export_destination(dest);
    ASSERT_TRUE(staging);
    write_file(staging->artifact(), "new export");
    ASSERT_TRUE(commit_export(std::move(*staging)));
    EXPECT_EQ(read_file(dest), "new export");
    EXPECT_EQ(testing::mode_of(dest), mode);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"trip.mp4"});
  }
}

TEST(ExportCommit, CreatesAMissingDestination) {
  ScratchDir dir;
  auto staging = check_export_destination(dir / "new.mov");
  ASSERT_TRUE(staging);
  EXPECT_EQ(staging->artifact().filename(), "export.mov");
  write_file(staging->artifact(), "frames");
  ASSERT_TRUE(commit_export(std::move(*staging)));
  EXPECT_EQ(read_file(dir / "new.mov"), "frames");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"new.mov"});
}

TEST(ExportCommit, ACancelledExportLeavesTheDestinationAndNoStaging) {
  ScratchDir dir;
  const auto dest = dir / "trip.mp4";
  write_file(dest, "old export");
  {
    auto staging = check_export_destination(dest);
    ASSERT_TRUE(staging);
    write_file(staging->artifact(), "half an exp");
  }
  EXPECT_EQ(read_file(dest), "old export");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"trip.mp4"});
}

TEST(ExportCommit, FailuresLeaveTheDestinationAndNoStaging) {
  struct Case {
    const char* why;
    std::vector<std::pair<Op, int>> failures;
    std::function<void(const ExportStaging&)> meddle;
    std::string message;
  };
  // Call order in the commit: lstat destination (0 is the staging's own),
  // lstat artifact, open, fstat, chmod, fsync, close, rename.
  const Case cases[] = {
      {"destination cannot be inspected", {{Op::SymlinkStatus, 1}}, nullptr, "injected lstat"},
      {"destination became a directory", {},
       [](const ExportStaging& s) {
         std::filesystem::remove(s.destination());
         std::filesystem::create_directory(s.destination());
       },
       "export destination exists but is not a regular file"},
      {"artifact became a directory", {},
       [](const ExportStaging& s) {
         std::filesystem::remove(s.artifact());
         std::filesystem::create_directory(s.artifact());
       },
       "export staging path is not a regular file after encoding"},
      {"artifact became a link", {},
       [](const ExportStaging& s) {
         std::filesystem::remove(s.artifact());
         std::filesystem::create_symlink(s.destination(), s.artifact());
       },
       "export staging path is not a regular file after encoding"},
      {"artifact cannot be opened", {{Op::OpenRead, 0}}, nullptr, "injected open"},
      {"permissions cannot be kept", {{Op::SetMode, 0}}, nullptr,
       "could not keep the export destination's permissions: injected chmod"},
      {"artifact cannot be synced", {{Op::Sync, 0}}, nullptr, "injected fsync"},
      {"the move fails", {{Op::Rename, 0}}, nullptr, "injected rename"},
      {"the move fails and so does deleting the artifact", {{Op::Rename, 0}, {Op::RemoveFile, 0}}, nullptr,
       "injected rename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    const auto dest = dir / "trip.mp4";
    write_file(dest, "old export");
    ScriptedOps ops;
    auto staging = check_export_destination(dest, ops);
    ASSERT_TRUE(staging);
    write_file(staging->artifact(), "new export");
    for (const auto& [op, n] : c.failures) ops.fail(op, n);
    if (c.meddle) c.meddle(*staging);
    auto committed = commit_export(std::move(*staging));
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().message(), c.message);
    if (!std::filesystem::is_directory(dest)) {
      EXPECT_EQ(read_file(dest), "old export");
    }
    EXPECT_TRUE(staging_entries(dir).empty());
  }
}

TEST(ExportCommit, AStagingDirectoryThatWillNotGoAwayDoesNotFailTheCommit) {
  ScratchDir dir;
  const auto dest = dir / "trip.mp4";
  ScriptedOps ops;
  ops.fail(Op::RemoveTree, 0);
  ops.fail(Op::RemoveTree, 1);
  auto staging = check_export_destination(dest, ops);
  ASSERT_TRUE(staging);
  write_file(staging->artifact(), "new export");
  ASSERT_TRUE(commit_export(std::move(*staging)));
  EXPECT_EQ(read_file(dest), "new export");
  // One attempt by the commit, one more when the record is discarded.
  EXPECT_EQ(std::count(ops.trace().begin(), ops.trace().end(), Op::RemoveTree), 2);
  EXPECT_EQ(staging_entries(dir).size(), 1u);
}

}  // namespace
}  // namespace morvane::render
