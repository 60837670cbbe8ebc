#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "storage/layout.hpp"
#include "storage/shared_layout.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::storage {
namespace {

using testing::TempDir;

std::string failure(const StorageResult<std::filesystem::path>& r) { return r ? r->string() : r.error().message(); }

TEST(CacheIds, ParseIsExactAndDescriptorsAreInIdOrder) {
  EXPECT_EQ(parse_cache_id("ai_models"), CacheId{6});
  EXPECT_EQ(parse_cache_id("Proxies"), std::nullopt);
  EXPECT_EQ(parse_cache_id("ai-models"), std::nullopt);
  EXPECT_EQ(parse_cache_id(""), std::nullopt);
  for (CacheId id = 0; id < cache_count; ++id) {
    EXPECT_EQ(CACHE_DESCRIPTORS[id].id, id);
    EXPECT_EQ(parse_cache_id(cache_id_text(id)), id);
    EXPECT_EQ(CACHE_DESCRIPTORS[id].directory.has_value(), CACHE_DESCRIPTORS[id].tier == CacheTier::Disk);
  }
  EXPECT_EQ(CACHE_DESCRIPTORS[7].directory, "download-cache");
  EXPECT_EQ(cache_kind_text(CACHE_DESCRIPTORS[6].kind), "redownloadable");
}

TEST(StoragePaths, NormalisationTable) {
  struct Case {
    const char* in;
    const char* out;  // or the error text
  };
  const Case cases[] = {
      {"/data/../cache/.", "/cache"},
      {"/data//x/", "/data/x"},
      {"/Data/X", "/Data/X"},
      {"/../..", "dangerous storage path: filesystem root is not allowed"},
      {"/", "dangerous storage path: filesystem root is not allowed"},
      {"cache", "storage root must be absolute"},
      {"", "dangerous storage path: path is empty"},
  };
  for (const Case& c : cases) {
    auto r = normalize_storage_path(c.in, "storage root", false);
    EXPECT_EQ(r ? r->string() : r.error().message(), c.out) << c.in;
  }
  EXPECT_EQ(normalize_storage_path("/..", "x", true).value(), "/");
  EXPECT_EQ(StorageLayout::create("/").error().message(), "dangerous storage path: filesystem root is not allowed");
  EXPECT_EQ(StorageLayout::create("cache").error().message(), "storage root must be absolute");

  EXPECT_TRUE(paths_overlap("/a/b", "/a/b/c"));
  EXPECT_TRUE(paths_overlap("/a/b", "/a/b"));
  EXPECT_FALSE(paths_overlap("/a/b", "/a/bc"));
}

TEST(StoragePaths, TruncationKeepsCharacters) {
  std::string two_byte;
  for (int i = 0; i < 150; ++i) two_byte += "é";
  const auto cut = truncate_for_message(two_byte);
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with("..."));
  EXPECT_EQ(cut.substr(0, 252), two_byte.substr(0, 252));
  EXPECT_EQ(truncate_for_message(std::string(256, 'a')), std::string(256, 'a'));
}

TEST(StorageErrors, EveryCaseShowsItsTextAndKind) {
  using K = StorageError::Kind;
  struct Case {
    StorageError error;
    K kind;
    std::string text;
  } cases[] = {
      {StorageError::simple(K::Cancelled), K::Cancelled, "storage operation cancelled"},
      {StorageError::not_absolute("storage root"), K::NotAbsolute, "storage root must be absolute"},
      {StorageError::dangerous("path is empty"), K::DangerousPath, "dangerous storage path: path is empty"},
      {StorageError::simple(K::UnknownCacheOverride), K::UnknownCacheOverride, "unknown cache override"},
      {StorageError::no_disk_path(0), K::NoDiskPath, "cache preview_frames has no disk path"},
      {StorageError::duplicate_override(4), K::DuplicateOverride, "duplicate override for cache proxies"},
      {StorageError::overlap(4, 5), K::Overlap, "cache paths for proxies and analysis must not overlap"},
      {StorageError::overlap(4, 99), K::Overlap, "cache paths for proxies and unknown must not overlap"},
      {StorageError::simple(K::RootIsSymlink), K::RootIsSymlink, "operation root must not be a symbolic link"},
      {StorageError::simple(K::RootNotDirectory), K::RootNotDirectory, "operation root must be a directory"},
      {StorageError::simple(K::SourceMissing), K::SourceMissing, "relocation source does not exist"},
      {StorageError::simple(K::DestinationExists), K::DestinationExists, "relocation destination already exists"},
      {StorageError::simple(K::SourceDestinationOverlap), K::SourceDestinationOverlap,
       "relocation source and destination must not overlap"},
      {StorageError::simple(K::UnsupportedFileType), K::UnsupportedFileType,
       "copy fallback encountered an unsupported file type"},
      {StorageError::simple(K::UsageOverflow), K::UsageOverflow, "storage usage accounting overflowed"},
      {StorageError::simple(K::TempDirExhausted), K::TempDirExhausted,
       "could not allocate a temporary relocation directory"},
      {StorageError::io("rename", models::IoError::other("disk full")), K::Io, "rename failed: disk full"},
      {StorageError::io("copy", models::IoError::other(std::string(300, 'x'))), K::Io,
       "copy failed: " + std::string(253, 'x') + "..."},
      {StorageError::persist("no space"), K::Persist, "persisting relocated cache failed: no space"},
      {StorageError::persist_rollback("a", "b"), K::PersistRollback,
       "persisting relocated cache failed: a; rollback failed: b"},
      {StorageError::temp_cleanup("a", "b"), K::TempCleanup, "a; temporary relocation cleanup failed: b"},
      {StorageError::committed_cleanup("a"), K::CommittedCleanup,
       "relocation committed, but old cache cleanup failed: a"},
      {StorageError::simple(K::Io), K::Io, " failed: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
  }
  EXPECT_EQ(StorageError::overlap(4, 5), StorageError::overlap(4, 5));
  EXPECT_NE(StorageError::overlap(4, 5), StorageError::overlap(5, 4));
}

TEST(StorageLayoutTest, OverridesAndOverlaps) {
  auto layout = StorageLayout::create("/srv/m").value();
  EXPECT_EQ(disk_cache_path(layout, 0), std::nullopt);
  EXPECT_EQ(disk_cache_path(layout, 7), "/srv/m/download-cache");
  EXPECT_EQ(layout.set_override(0, "/x").error().message(), "cache preview_frames has no disk path");

  ASSERT_TRUE(layout.set_override(5, "/elsewhere/analysis"));
  // The default place of analysis still counts while it is moved away.
  EXPECT_EQ(layout.set_override(4, "/srv/m/analysis/p").error().message(),
            "cache paths for proxies and analysis must not overlap");
  EXPECT_EQ(layout.set_override(4, "/elsewhere").error().message(),
            "cache paths for proxies and analysis must not overlap");
  EXPECT_EQ(layout.set_override(4, "/srv/m").error().message(),
            "cache paths for proxies and analysis must not overlap");
  ASSERT_TRUE(layout.set_override(4, "/p1"));
  auto previous = layout.set_override(4, "/p2/./");
  ASSERT_TRUE(previous);
  EXPECT_EQ(*previous, "/p1");
  EXPECT_EQ(disk_cache_path(layout, 4), "/p2");

  settings::StorageSettings s;
  s.root = "/r";
  s.paths[5] = "/r/lottie/luts";  // luts inside lottie's default directory
  EXPECT_EQ(storage_layout_from_settings(s).error().message(), "cache paths for luts and lottie must not overlap");
}

TEST(StorageLayoutTest, DefaultDataRootFollowsXdg) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(default_data_root(), "/xdg/Morvane");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(default_data_root(), std::filesystem::path(std::getenv("HOME")) / ".local/share/Morvane");
  if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(PhysicalRoots, SeesThroughLinksAndRefusesBadRoots) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  std::ofstream(dir / "file") << "x";
  char canonical[PATH_MAX];
  ASSERT_NE(::realpath(dir.path().c_str(), canonical), nullptr);
  const std::filesystem::path base = canonical;

  EXPECT_EQ(failure(physical_cache_root(dir / "link" / "a" / "b")), (base / "real/a/b").string());
  EXPECT_EQ(failure(physical_cache_root(dir / "real" / "missing")), (base / "real/missing").string());
  EXPECT_EQ(failure(physical_cache_root(dir / "link")), "operation root must not be a symbolic link");
  EXPECT_EQ(failure(physical_cache_root(dir / "file")), "operation root must be a directory");
  EXPECT_EQ(failure(physical_cache_root(dir / "file" / "below")), "operation root must be a directory");

  auto layout = StorageLayout::create(dir / "root").value();
  ASSERT_TRUE(layout.set_override(4, dir / "link" / "p"));
  ASSERT_TRUE(layout.set_override(5, dir / "real" / "p" / "a"));  // lexically apart, physically nested
  auto valid = validate_physical_layout(layout);
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().message(), "cache paths for proxies and analysis must not overlap");
  ASSERT_TRUE(layout.set_override(5, dir / "real" / "q"));
  EXPECT_TRUE(validate_physical_layout(layout));
}

TEST(SharedLayout, GenerationRule) {
  SharedStorageLayout shared(StorageLayout::create("/a").value());
  SharedStorageLayout clone = shared;
  const auto planned = clone.snapshot();
  EXPECT_EQ(planned.generation, 0u);
  {
    auto w = shared.write();
    ASSERT_TRUE(w.commit(planned.generation, StorageLayout::create("/b").value()));
  }
  EXPECT_EQ(clone.disk_cache_path(4), "/b/proxies");
  auto stale = shared.write().commit(planned.generation, StorageLayout::create("/c").value());
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "stale storage layout generation: expected 0, current 1");
  EXPECT_EQ(shared.snapshot().layout.root(), "/b");

  // Readers on other threads see the layout only before or after a commit.
  std::thread reader([&] {
    for (int i = 0; i < 1000; ++i) {
      auto snap = clone.snapshot();
      EXPECT_EQ(snap.layout.root(), snap.generation % 2 == 1 ? "/b" : "/a");
    }
  });
  for (std::uint64_t g = 1; g < 200; ++g) {
    auto w = shared.write();
    ASSERT_TRUE(w.commit(g, StorageLayout::create(g % 2 == 1 ? "/a" : "/b").value()));
  }
  reader.join();
}

TEST(SharedLayout, TryReadNeverWaitsForAWriter) {
  SharedStorageLayout shared(StorageLayout::create("/a").value());
  {
    auto other_reader = shared.read();
    auto read = shared.try_read();
    ASSERT_TRUE(read.has_value()) << "readers share the lock";
    EXPECT_EQ(read->layout().root(), "/a");
  }
  std::promise<void> locked;
  std::promise<void> release;
  std::thread writer([&] {
    auto w = shared.write();
    locked.set_value();
    (void)release.get_future().wait_for(std::chrono::seconds(10));
  });
  locked.get_future().wait();
  EXPECT_FALSE(shared.try_read().has_value());
  release.set_value();
  writer.join();
  EXPECT_TRUE(shared.try_read().has_value()) << "free again once the writer left";
}

}  // namespace
}  // namespace morvane::storage
