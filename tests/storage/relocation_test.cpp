#include "storage/relocation.hpp"

#include <fstream>
#include <limits>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scripted_dir_ops.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDirOps;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class T>
std::string failure(const StorageResult<T>& r) {
  return r ? "ok" : r.error().message();
}

TEST(PrepareRelocation, RefusesOverlapBeforeTouchingTheDiskAndAgainThroughLinks) {
  TempDir tmp;
  fs::create_directories(tmp / "x/proxies");
  ScriptedDirOps ops;
  auto nested = prepare_relocation(tmp / "x/proxies", tmp / "x/proxies/new", ops);
  EXPECT_EQ(failure(nested), "relocation source and destination must not overlap");
  EXPECT_EQ(ops.total_calls(), 0);
  EXPECT_EQ(failure(prepare_relocation(tmp / "x/proxies/new", tmp / "x/proxies/./", ops)),
            "relocation source and destination must not overlap");

  // The link hides the overlap from the lexical test; resolving it shows it,
  // whether the destination's parent exists yet or not.
  fs::create_directory_symlink(tmp / "x/proxies", tmp / "alias");
  EXPECT_EQ(failure(prepare_relocation(tmp / "x/proxies", tmp / "alias/new")),
            "relocation source and destination must not overlap");
  EXPECT_EQ(failure(prepare_relocation(tmp / "x/proxies", tmp / "alias/deeper/new")),
            "relocation source and destination must not overlap");
  EXPECT_FALSE(fs::exists(tmp / "x/proxies/deeper"));
}

TEST(PrepareRelocation, ChecksBothEndsAndCreatesTheParentChain) {
  TempDir tmp;
  fs::create_directories(tmp / "src");
  write_file(tmp / "file", "x");
  fs::create_directory_symlink(tmp / "src", tmp / "src-link");
  fs::create_directory_symlink(tmp / "nowhere", tmp / "dangling");
  fs::create_directories(tmp / "taken");
  struct Case {
    fs::path source;
    fs::path destination;
    const char* message;
  } cases[] = {
      {tmp / "src", tmp / "dangling", "operation root must not be a symbolic link"},
      {tmp / "src", tmp / "taken", "relocation destination already exists"},
      {tmp / "gone", tmp / "new", "relocation source does not exist"},
      {tmp / "src-link", tmp / "new", "operation root must not be a symbolic link"},
      {tmp / "file", tmp / "new", "operation root must be a directory"},
      {"relative/src", tmp / "new", "relocation source must be absolute"},
      {tmp / "src", "/", "dangerous storage path: filesystem root is not allowed"},
      {tmp / "src", tmp / "file/new", "inspect relocation destination failed: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(prepare_relocation(c.source, c.destination)), c.message) << c.source;
  EXPECT_FALSE(fs::exists(tmp / "new"));
  ScriptedDirOps no_mkdir;
  no_mkdir.before = [](std::string_view op, std::string_view) { return op == "make_directory_at" ? EROFS : 0; };
  EXPECT_EQ(failure(prepare_relocation(tmp / "src", tmp / "p/q", no_mkdir)),
            "create relocation parent directory failed: Read-only file system (os error 30)");

  auto plan = prepare_relocation(tmp.path().string() + "/./src/", tmp / "a/b/../c/dest");
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->source, tmp / "src");
  EXPECT_EQ(plan->destination, tmp / "a/c/dest");
  EXPECT_TRUE(fs::is_directory(tmp / "a/c"));
  EXPECT_FALSE(fs::exists(tmp / "a/c/dest"));
}

TEST(PrepareRelocation, ADestinationTakenWhileTheParentIsMadeIsRefused) {
  TempDir tmp;
  fs::create_directories(tmp / "src");
  ScriptedDirOps ops;
  ops.before = [&](std::string_view op, std::string_view name) {
    if (op == "make_directory_at" && testing::base_name(name) == "parent") fs::create_directories(tmp / "parent/dest");
    return 0;
  };
  EXPECT_EQ(failure(prepare_relocation(tmp / "src", tmp / "parent/dest", ops)),
            "relocation destination already exists");
}

TEST(RelocationTempDir, NamesCountFromOneAndRunOutAfter128TakenNames) {
  TempDir tmp;
  const std::string prefix = ".morvane-storage-relocation-" + std::to_string(::getpid()) + "-";
  auto first = create_relocation_temp_dir(tmp.path());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, tmp / (prefix + "1.tmp"));
  EXPECT_TRUE(fs::is_directory(*first));

  for (int n = 2; n <= 129; ++n) fs::create_directory(tmp / (prefix + std::to_string(n) + ".tmp"));
  EXPECT_EQ(failure(create_relocation_temp_dir(tmp.path())),
            "could not allocate a temporary relocation directory");

  ScriptedDirOps ops;
  ops.before = [](std::string_view op, std::string_view) { return op == "make_directory_at" ? EACCES : 0; };
  EXPECT_EQ(failure(create_relocation_temp_dir(tmp.path(), ops)),
            "create temporary relocation directory failed: Permission denied (os error 13)");
}

TEST(RemoveTree, RemovesLinksNeverTheirTargets) {
  TempDir tmp;
  write_file(tmp / "outside/keep.txt", "keep");
  write_file(tmp / "tree/a/b/c.txt", "c");
  write_file(tmp / "tree/top.txt", "t");
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/a/dir-link");
  fs::create_symlink(tmp / "outside/keep.txt", tmp / "tree/file-link");
  fs::create_directory_symlink(tmp / "outside", tmp / "root-link");

  ASSERT_TRUE(remove_tree(tmp / "root-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "root-link")));
  ASSERT_TRUE(remove_tree(tmp / "tree"));
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  EXPECT_EQ(read_file(tmp / "outside/keep.txt"), "keep");
  EXPECT_TRUE(remove_tree(tmp / "missing"));
  write_file(tmp / "slash/x", "x");
  ASSERT_TRUE(remove_tree((tmp / "slash").string() + "/"));
  EXPECT_FALSE(fs::exists(tmp / "slash"));
}

TEST(RemoveTree, ADirectorySwappedForALinkMidwayNeverLeadsOutside) {
  TempDir tmp;
  write_file(tmp / "outside/inner.bin", "precious");
  write_file(tmp / "outside/other.bin", "precious");
  write_file(tmp / "tree/sub/inner.bin", "cache");
  write_file(tmp / "tree/other/other.bin", "cache");
  ScriptedDirOps ops;
  bool swapped_open = false;
  bool swapped_walk = false;
  ops.before = [&](std::string_view op, std::string_view name) {
    // Between the inspection of "other" and its opening.
    if (op == "open_directory_at" && name == "other" && !swapped_open) {
      swapped_open = true;
      fs::rename(tmp / "tree/other", tmp / "tree/other.moved");
      fs::create_directory_symlink(tmp / "outside", tmp / "tree/other");
    }
    // While "sub" is open and being emptied.
    if (op == "stat_at" && name == "inner.bin" && !swapped_walk) {
      swapped_walk = true;
      fs::rename(tmp / "tree/sub", tmp / "tree/sub.moved");
      fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub");
    }
    return 0;
  };
  auto removed = remove_tree(tmp / "tree", ops);
  EXPECT_TRUE(swapped_open && swapped_walk);
  // What was renamed inside the tree behind the walk's back may be left over;
  // nothing outside it is ever touched.
  (void)removed;
  EXPECT_EQ(read_file(tmp / "outside/inner.bin"), "precious");
  EXPECT_EQ(read_file(tmp / "outside/other.bin"), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree/sub")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree/other")));
  EXPECT_FALSE(fs::exists(tmp / "tree/sub.moved/inner.bin"));
}

TEST(CopySymlink, KeepsTheTargetTextAndLabelsFailures) {
  TempDir tmp;
  write_file(tmp / "target/file", "x");
  fs::create_directories(tmp / "from");
  fs::create_directories(tmp / "to");
  fs::create_symlink("../target/file", tmp / "from/rel");
  fs::create_directory_symlink("../target", tmp / "from/dir");
  ASSERT_TRUE(storage::copy_symlink(tmp / "from/rel", tmp / "to/rel"));
  EXPECT_EQ(fs::read_symlink(tmp / "to/rel"), "../target/file");
  EXPECT_EQ(read_file(tmp / "to/rel"), "x");

  ScriptedDirOps ops;
  ops.before = [](std::string_view op, std::string_view) { return op == "symlink_at" ? EACCES : 0; };
  EXPECT_EQ(failure(storage::copy_symlink(tmp / "from/dir", tmp / "to/dir", ops)),
            "copy cache directory symbolic link failed: Permission denied (os error 13)");
  EXPECT_EQ(failure(storage::copy_symlink(tmp / "from/rel", tmp / "to/rel2", ops)),
            "copy cache file symbolic link failed: Permission denied (os error 13)");
  EXPECT_EQ(failure(storage::copy_symlink(tmp / "from/missing", tmp / "to/x")),
            "read cache symbolic link failed: No such file or directory (os error 2)");
}

TEST(RollbackRelocation, MovesBackOnlyWhenTheSourceIsStillFree) {
  TempDir tmp;
  write_file(tmp / "dest/a.txt", "a");
  fs::create_directories(tmp / "src");
  EXPECT_EQ(failure(rollback_relocation(tmp / "src", tmp / "dest")), "relocation destination already exists");
  EXPECT_TRUE(fs::exists(tmp / "dest/a.txt"));
  EXPECT_TRUE(fs::is_directory(tmp / "src"));

  fs::remove(tmp / "src");
  ASSERT_TRUE(rollback_relocation(tmp / "src", tmp / "dest"));
  EXPECT_EQ(read_file(tmp / "src/a.txt"), "a");
  EXPECT_FALSE(fs::exists(tmp / "dest"));
  EXPECT_EQ(failure(rollback_relocation(tmp / "src2", tmp / "dest")), "relocation source does not exist");

  // Something takes the source's name between the check and the rename.
  ScriptedDirOps ops;
  ops.before = [&](std::string_view op, std::string_view) {
    if (op == "rename") fs::create_directories(tmp / "dest");
    return 0;
  };
  EXPECT_EQ(failure(rollback_relocation(tmp / "dest", tmp / "src", ops)), "relocation destination already exists");
  EXPECT_EQ(read_file(tmp / "src/a.txt"), "a");
}

TEST(UsageTotals, OverflowIsRefusedNotWrapped) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  UsageTotals totals{max - 10, 3};
  EXPECT_TRUE(add_usage(totals, EntryInfo{models::FileType::Regular, 10, 0}));
  EXPECT_EQ(totals, (UsageTotals{max, 4}));
  EXPECT_EQ(failure(add_usage(totals, EntryInfo{models::FileType::Regular, 1, 0})),
            "storage usage accounting overflowed");
  EXPECT_EQ(totals, (UsageTotals{max, 4}));
  UsageTotals many{0, max};
  EXPECT_EQ(failure(add_usage(many, EntryInfo{})), "storage usage accounting overflowed");
}

TEST(InspectEntry, MissingIsNothingAndFailuresCarryTheLabel) {
  TempDir tmp;
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  auto link = inspect_entry(tmp / "dangling", "inspect x");
  ASSERT_TRUE(link && *link);
  EXPECT_EQ((*link)->type, models::FileType::Symlink);
  auto missing = inspect_entry(tmp / "missing", "inspect x");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ScriptedDirOps ops;
  ops.before = [](std::string_view, std::string_view) { return EACCES; };
  EXPECT_EQ(failure(inspect_entry(tmp / "missing", "inspect x", ops)),
            "inspect x failed: Permission denied (os error 13)");
  EXPECT_TRUE(is_cross_device(models::IoError::from_errno(EXDEV)));
  EXPECT_FALSE(is_cross_device(models::IoError::from_errno(EEXIST)));
}

}  // namespace
}  // namespace morvane::storage
