#include "desktop/cache_registry/disk_ops.hpp"

#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scripted_dir_ops.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::cache_registry {
namespace {

namespace fs = std::filesystem;
using storage::EntryInfo;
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

// Names below `dir`, relative, sorted, with "/" after directories and
// "-> target" after links.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      name += " -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      name += "/";
    }
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name.starts_with(".morvane-storage-relocation-")) out.push_back(name);
  }
  return out;
}

// A small cache: two files in nested folders, a link to a folder outside
// and a relative link to a file.
struct CacheFixture {
  TempDir tmp;
  fs::path cache = tmp / "cache";
  fs::path outside = tmp / "outside";
  std::atomic<bool> cancel{false};
  CacheFixture() {
    write_file(cache / "a.bin", "12345");
    write_file(cache / "nested/deeper/b.bin", "1234567890");
    write_file(outside / "keep.txt", "keep");
    fs::create_directory_symlink(outside, cache / "nested/outside-link");
    fs::create_symlink("../a.bin", cache / "nested/rel-link");
    ::chmod((cache / "a.bin").c_str(), 0640);
  }
  // Sizes of the two files and the two links' target texts.
  std::uint64_t bytes() const { return 5 + 10 + outside.string().size() + std::string("../a.bin").size(); }
};

TEST(DiskCacheOps, MeasureAndClearCountLinksAsEntriesAndNeverFollowThem) {
  CacheFixture f;
  auto measured = measure_cache_root(f.cache, f.cancel);
  ASSERT_TRUE(measured) << measured.error().message();
  EXPECT_EQ(*measured, (UsageTotals{f.bytes(), 4}));

  auto cleared = clear_cache_root(f.cache, f.cancel);
  ASSERT_TRUE(cleared) << cleared.error().message();
  EXPECT_EQ(*cleared, *measured);
  EXPECT_TRUE(fs::is_directory(f.cache));
  EXPECT_TRUE(fs::is_empty(f.cache));
  EXPECT_EQ(read_file(f.outside / "keep.txt"), "keep");

  // A missing cache folder is empty, and clearing creates it.
  fs::remove(f.cache);
  EXPECT_EQ(measure_cache_root(f.cache / "sub", f.cancel).value(), UsageTotals{});
  EXPECT_EQ(clear_cache_root(f.cache / "sub", f.cancel).value(), UsageTotals{});
  EXPECT_TRUE(fs::is_directory(f.cache / "sub"));
}

TEST(DiskCacheOps, RootsThatAreLinksOrFilesAreRefusedEverywhere) {
  CacheFixture f;
  fs::create_directory_symlink(f.cache, f.tmp / "cache-link");
  write_file(f.tmp / "plain", "x");
  auto no_persist = [] { return std::expected<void, std::string>(); };
  for (const char* root : {"cache-link", "plain"}) {
    const std::string message = std::string(root) == "plain" ? "operation root must be a directory"
                                                             : "operation root must not be a symbolic link";
    EXPECT_EQ(failure(clear_cache_root(f.tmp / root, f.cancel)), message);
    EXPECT_EQ(failure(measure_cache_root(f.tmp / root, f.cancel)), message);
    EXPECT_EQ(failure(relocate_directory(f.tmp / root, f.tmp / "moved", f.cancel, no_persist)), message);
  }
  EXPECT_EQ(failure(clear_cache_root("relative", f.cancel)), "clear root must be absolute");
  EXPECT_EQ(failure(measure_cache_root("/", f.cancel)), "dangerous storage path: filesystem root is not allowed");
  EXPECT_EQ(measure_cache_root(f.cache, f.cancel).value().entries, 4u);
}

TEST(DiskCacheOps, EveryFailingStepNamesItself) {
  struct Case {
    const char* op;
    const char* name;  // empty: any
    bool clear;
    const char* message;
  } cases[] = {
      {"stat_at", "cache", true, "inspect clear root failed: Permission denied (os error 13)"},
      {"stat_at", "b.bin", true, "inspect removal entry failed: Permission denied (os error 13)"},
      {"open_directory_at", "deeper", true, "read removal directory failed: Permission denied (os error 13)"},
      {"read_directory", "", true, "read removal directory failed: Permission denied (os error 13)"},
      {"unlink_at", "b.bin", true, "remove cache entry failed: Permission denied (os error 13)"},
      {"unlink_at", "deeper", true, "remove cache directory failed: Permission denied (os error 13)"},
      {"stat_at", "cache", false, "inspect measurement root failed: Permission denied (os error 13)"},
      {"open_directory_at", "deeper", false, "read cache directory failed: Permission denied (os error 13)"},
      {"stat_at", "b.bin", false, "inspect cache entry failed: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    CacheFixture f;
    ScriptedDirOps ops;
    ops.before = [&](std::string_view op, std::string_view name) {
      return op == c.op && (*c.name == '\0' || testing::base_name(name) == c.name) ? EACCES : 0;
    };
    auto r = c.clear ? clear_cache_root(f.cache, f.cancel, ops) : measure_cache_root(f.cache, f.cancel, ops);
    EXPECT_EQ(failure(r), c.message) << c.op << " " << c.name;
  }
  // A cache folder that cannot be created.
  CacheFixture f;
  ScriptedDirOps ops;
  ops.before = [&](std::string_view op, std::string_view name) {
    return op == "make_directory_at" && testing::base_name(name) == "cache" ? EROFS : 0;
  };
  fs::remove_all(f.cache);
  EXPECT_EQ(failure(clear_cache_root(f.cache, f.cancel, ops)),
            "create cache root failed: Read-only file system (os error 30)");
}

TEST(DiskCacheOps, CancellingAClearStopsItAndKeepsWhatWasRemoved) {
  CacheFixture f;
  ScriptedDirOps ops;
  int unlinks = 0;
  ops.before = [&](std::string_view op, std::string_view) {
    if (op == "unlink_at" && ++unlinks == 2) f.cancel = true;
    return 0;
  };
  EXPECT_EQ(failure(clear_cache_root(f.cache, f.cancel, ops)), "storage operation cancelled");
  EXPECT_EQ(unlinks, 2);
  EXPECT_TRUE(fs::is_directory(f.cache));
  EXPECT_FALSE(fs::is_empty(f.cache));
  EXPECT_EQ(failure(measure_cache_root(f.cache, f.cancel)), "storage operation cancelled");
}

TEST(DiskCacheOps, TotalsPastTheLargest64BitValueFail) {
  CacheFixture f;
  ScriptedDirOps ops;
  ops.adjust_stat = [](std::string_view name, EntryInfo& info) {
    if (name == "a.bin" || name == "b.bin") info.size = std::numeric_limits<std::uint64_t>::max() / 2 + 1;
  };
  EXPECT_EQ(failure(measure_cache_root(f.cache, f.cancel, ops)), "storage usage accounting overflowed");
  EXPECT_EQ(failure(clear_cache_root(f.cache, f.cancel, ops)), "storage usage accounting overflowed");
}

struct Persist {
  int calls = 0;
  std::string error;  // empty: succeeds
  bool panic = false;
  std::function<void()> side_effect;
  PersistStep step() {
    return [this]() -> std::expected<void, std::string> {
      ++calls;
      if (side_effect) side_effect();
      if (panic) throw std::runtime_error("boom");
      if (!error.empty()) return std::unexpected(error);
      return {};
    };
  }
};

TEST(RelocateDirectory, SameVolumeIsOneRenameAndAFailedPersistMovesItBack) {
  CacheFixture f;
  const auto before = tree(f.cache);
  Persist persist;
  auto moved = relocate_directory(f.cache, f.tmp / "new/place", f.cancel, persist.step());
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(persist.calls, 1);
  EXPECT_FALSE(moved->copied);
  EXPECT_FALSE(moved->cleanup_warning);
  EXPECT_EQ(moved->totals, (UsageTotals{f.bytes(), 4}));
  EXPECT_FALSE(fs::exists(f.cache));
  EXPECT_EQ(tree(f.tmp / "new/place"), before);

  for (bool panic : {false, true}) {
    Persist failing;
    failing.error = "settings are read-only";
    failing.panic = panic;
    auto back = relocate_directory(f.tmp / "new/place", f.cache, f.cancel, failing.step());
    EXPECT_EQ(failure(back), panic ? "persisting relocated cache failed: persistence callback panicked"
                                   : "persisting relocated cache failed: settings are read-only");
    EXPECT_EQ(failing.calls, 1);
    EXPECT_EQ(tree(f.tmp / "new/place"), before);
    EXPECT_FALSE(fs::exists(f.cache));
  }
}

TEST(RelocateDirectory, AFailedRollBackSaysBoth) {
  CacheFixture f;
  ScriptedDirOps ops;
  Persist persist;
  persist.error = "disk full";
  persist.side_effect = [&] { fs::create_directories(f.cache); };  // someone takes the old name
  auto r = relocate_directory(f.cache, f.tmp / "moved", f.cancel, persist.step(), ops);
  EXPECT_EQ(failure(r),
            "persisting relocated cache failed: disk full; rollback failed: relocation destination already exists");
  EXPECT_TRUE(fs::exists(f.tmp / "moved/a.bin"));

  Persist again;
  again.error = "disk full";
  ops.before = [](std::string_view op, std::string_view) { return op == "rename" ? EBUSY : 0; };
  fs::remove(f.cache);
  EXPECT_EQ(failure(relocate_directory(f.tmp / "moved", f.cache, f.cancel, again.step(), ops)),
            "rename cache directory failed: Device or resource busy (os error 16)");
  EXPECT_EQ(again.calls, 0);
}

TEST(RelocateDirectory, ANameTakenJustBeforeTheRenameIsNeverReplaced) {
  CacheFixture f;
  ScriptedDirOps ops;
  ops.before = [&](std::string_view op, std::string_view) {
    if (op == "rename") write_file(f.tmp / "dest/theirs.txt", "theirs");
    return 0;
  };
  Persist persist;
  EXPECT_EQ(failure(relocate_directory(f.cache, f.tmp / "dest", f.cancel, persist.step(), ops)),
            "relocation destination already exists");
  EXPECT_EQ(persist.calls, 0);
  EXPECT_EQ(read_file(f.tmp / "dest/theirs.txt"), "theirs");
  EXPECT_TRUE(fs::exists(f.cache / "a.bin"));
}

// Renames of the cache folder itself fail as between two file systems.
ScriptedDirOps cross_device(const fs::path& source) {
  ScriptedDirOps ops;
  ops.before = [source = source.string()](std::string_view op, std::string_view name) {
    return op == "rename" && name == source ? EXDEV : 0;
  };
  return ops;
}

TEST(RelocateDirectory, AcrossFileSystemsCopiesLinksFilesAndModes) {
  CacheFixture f;
  const auto before = tree(f.cache);
  ScriptedDirOps ops = cross_device(f.cache);
  Persist persist;
  auto moved = relocate_directory(f.cache, f.tmp / "far/dest", f.cancel, persist.step(), ops);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_TRUE(moved->copied);
  EXPECT_FALSE(moved->cleanup_warning);
  EXPECT_EQ(moved->totals.entries, 4u);
  EXPECT_EQ(persist.calls, 1);
  EXPECT_EQ(tree(f.tmp / "far/dest"), before);
  EXPECT_EQ(read_file(f.tmp / "far/dest/nested/deeper/b.bin"), "1234567890");
  EXPECT_EQ(fs::status(f.tmp / "far/dest/a.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_file(f.tmp / "far/dest/nested/rel-link"), "12345");
  EXPECT_FALSE(fs::exists(f.cache));
  EXPECT_EQ(read_file(f.outside / "keep.txt"), "keep");
  EXPECT_TRUE(leftovers(f.tmp / "far").empty());
}

TEST(RelocateDirectory, ACancelledOrFailedCopyLeavesTheSourceAndNoTemporaryFolder) {
  struct Case {
    const char* fail_op;  // fails with EIO, or cancels when "cancel"
    const char* message;
  } cases[] = {
      {"cancel", "storage operation cancelled"},
      {"copy_file_at", "copy cache file failed: Input/output error (os error 5)"},
      {"symlink_at", "copy cache directory symbolic link failed: Input/output error (os error 5)"},
      {"make_directory_at", "create copied directory failed: Input/output error (os error 5)"},
      {"install", "install copied cache directory failed: Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    CacheFixture f;
    const auto before = tree(f.cache);
    fs::create_directories(f.tmp / "far");
    ScriptedDirOps ops;
    const std::string source = f.cache.string();
    ops.before = [&](std::string_view op, std::string_view name) {
      if (op == "rename") {
        if (name == source) return EXDEV;
        return std::string_view(c.fail_op) == "install" ? EIO : 0;
      }
      if (std::string_view(c.fail_op) == "cancel" && op == "copy_file_at") f.cancel = true;
      // Only steps of the copy walk, which name entries relative to an open
      // folder; of the two links, the one to a folder.
      if (op == "symlink_at" && name != "outside-link") return 0;
      return op == c.fail_op && name.find('/') == std::string_view::npos ? EIO : 0;
    };
    Persist persist;
    auto r = relocate_directory(f.cache, f.tmp / "far/dest", f.cancel, persist.step(), ops);
    EXPECT_EQ(failure(r), c.message) << c.fail_op;
    EXPECT_EQ(persist.calls, 0);
    EXPECT_EQ(tree(f.cache), before);
    EXPECT_FALSE(fs::exists(f.tmp / "far/dest"));
    EXPECT_TRUE(leftovers(f.tmp / "far").empty()) << c.fail_op;
  }
}

TEST(RelocateDirectory, CopyFallbackEndStates) {
  {  // persist fails: the copy goes, the source stays
    CacheFixture f;
    const auto before = tree(f.cache);
    ScriptedDirOps ops = cross_device(f.cache);
    Persist persist;
    persist.error = "no space";
    EXPECT_EQ(failure(relocate_directory(f.cache, f.tmp / "dest", f.cancel, persist.step(), ops)),
              "persisting relocated cache failed: no space");
    EXPECT_FALSE(fs::exists(f.tmp / "dest"));
    EXPECT_EQ(tree(f.cache), before);
  }
  {  // committed, but the old copy cannot be removed completely
    CacheFixture f;
    ScriptedDirOps ops = cross_device(f.cache);
    Persist persist;
    bool persisted = false;
    persist.side_effect = [&] { persisted = true; };
    auto rename_rule = ops.before;
    ops.before = [&](std::string_view op, std::string_view name) {
      if (persisted && op == "unlink_at" && name == "b.bin") return EACCES;
      return rename_rule(op, name);
    };
    auto moved = relocate_directory(f.cache, f.tmp / "dest", f.cancel, persist.step(), ops);
    ASSERT_TRUE(moved) << moved.error().message();
    ASSERT_TRUE(moved->cleanup_warning);
    EXPECT_EQ(moved->cleanup_warning->message(),
              "relocation committed, but old cache cleanup failed: remove cache entry failed: Permission denied (os "
              "error 13)");
    EXPECT_EQ(moved->totals.entries, 4u);
    EXPECT_TRUE(fs::exists(f.tmp / "dest/nested/deeper/b.bin"));
  }
  {  // the copy fails and so does removing the temporary folder
    CacheFixture f;
    ScriptedDirOps ops;
    const std::string source = f.cache.string();
    ops.before = [&](std::string_view op, std::string_view name) {
      if (op == "rename" && name == source) return EXDEV;
      if (op == "copy_file_at" && name == "b.bin") return EIO;
      if (op == "unlink_at" && name == "a.bin") return EACCES;
      return 0;
    };
    Persist persist;
    EXPECT_EQ(failure(relocate_directory(f.cache, f.tmp / "dest", f.cancel, persist.step(), ops)),
              "copy cache file failed: Input/output error (os error 5); temporary relocation cleanup failed: remove "
              "cache entry failed: Permission denied (os error 13)");
    EXPECT_TRUE(fs::exists(f.cache / "nested/deeper/b.bin"));
  }
  {  // a FIFO cannot be copied
    CacheFixture f;
    ASSERT_EQ(::mkfifo((f.cache / "pipe").c_str(), 0600), 0);
    ScriptedDirOps ops = cross_device(f.cache);
    Persist persist;
    EXPECT_EQ(failure(relocate_directory(f.cache, f.tmp / "dest", f.cancel, persist.step(), ops)),
              "copy fallback encountered an unsupported file type");
    EXPECT_TRUE(leftovers(f.tmp.path()).empty());
    EXPECT_TRUE(fs::exists(f.cache / "pipe"));
  }
}

TEST(RelocateDirectory, InstallRefusesADestinationThatAppearedDuringTheCopy) {
  CacheFixture f;
  ScriptedDirOps ops = cross_device(f.cache);
  auto rename_rule = ops.before;
  ops.before = [&](std::string_view op, std::string_view name) {
    if (op == "copy_file_at" && name == "b.bin") write_file(f.tmp / "dest/theirs.txt", "theirs");
    return rename_rule(op, name);
  };
  Persist persist;
  EXPECT_EQ(failure(relocate_directory(f.cache, f.tmp / "dest", f.cancel, persist.step(), ops)),
            "relocation destination already exists");
  EXPECT_EQ(tree(f.tmp / "dest"), std::vector<std::string>{"theirs.txt"});
  EXPECT_TRUE(leftovers(f.tmp.path()).empty());
  EXPECT_TRUE(fs::exists(f.cache / "a.bin"));
}

TEST(RelocateDirectory, MovesARealTreeToAnotherFileSystem) {
  TempDir tmp;
  struct stat here{};
  struct stat there{};
  if (::stat(tmp.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "the temporary folder and /dev/shm are one file system";
  char pattern[] = "/dev/shm/morvane-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path shm = pattern;
  write_file(tmp / "cache/x/y.bin", "payload");
  fs::create_symlink("x/y.bin", tmp / "cache/link");
  std::atomic<bool> cancel{false};
  Persist persist;
  auto moved = relocate_directory(tmp / "cache", shm / "cache", cancel, persist.step());
  const auto copied = fs::exists(shm / "cache") ? tree(shm / "cache") : std::vector<std::string>{};
  fs::remove_all(shm);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_TRUE(moved->copied);
  EXPECT_EQ(copied, (std::vector<std::string>{"link -> x/y.bin", "x/", "x/y.bin"}));
  EXPECT_FALSE(fs::exists(tmp / "cache"));
}

}  // namespace
}  // namespace morvane::cache_registry
