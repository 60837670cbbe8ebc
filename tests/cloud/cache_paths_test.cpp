#include "cloud/cache.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace morvane::cloud {
namespace {

namespace fs = std::filesystem;

const std::string unsafe_text = "io: download cache path crosses an unsafe filesystem entry";
const std::string bad_root_text = "io: download cache root must be an absolute, real directory";

void touch(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

TEST(CacheKeyTest, KeysAreRelativePathsOfPlainNames) {
  struct Case {
    std::string key;
    std::string expected;  // empty: refused
    std::string reason;
  };
  const Case cases[] = {
      {std::string(1024, 'k'), std::string(1024, 'k'), "1024 bytes is the longest key"},
      {std::string(1025, 'k'), "", "1025 bytes is too long"},
      {"", "", "empty"},
      {"a/../b", "", "parent component"},
      {"..", "", "parent component alone"},
      {"/a", "", "absolute"},
      {"\\a", "", "leading backslash"},
      {"a\\b", "", "backslash inside"},
      {"C:a", "", "drive prefix"},
      {"./a", "", "dot at the start"},
      {"a//b", "a/b", "doubled separator"},
      {"a/./b", "a/b", "dot after the first component"},
      {"sfx/boom.wav", "sfx/boom.wav", "a plain key"},
      {"a/b/", "a/b", "trailing separator"},
  };
  for (const auto& c : cases) {
    auto key = validate_cache_key(c.key);
    if (c.expected.empty()) {
      ASSERT_FALSE(key.has_value()) << c.reason;
      EXPECT_EQ(key.error().message(), "bad response: invalid download cache key") << c.reason;
    } else {
      ASSERT_TRUE(key.has_value()) << c.reason;
      EXPECT_EQ(*key, fs::path(c.expected)) << c.reason;
    }
  }
}

TEST(CacheResolveTest, MissingRootAndDirectoriesAreCreated) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "not" / "yet";
  DownloadCache cache(root, 0);
  auto path = resolve_cache_path(cache, "stock/thumbs/1.jpg");
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, root / "stock" / "thumbs" / "1.jpg");
  EXPECT_TRUE(fs::is_directory(root / "stock" / "thumbs"));
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_EQ(resolve_cache_path(cache, "stock//thumbs/1.jpg").value(), *path);
}

TEST(CacheResolveTest, LinksDirectoriesAndBadRootsAreRefused) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "link");
  fs::create_directories(root / "folder");
  touch(root / "file.bin", "data");
  touch(outside / "target.bin");
  fs::create_symlink(outside / "target.bin", root / "file-link.bin");
  DownloadCache cache(root, 0);

  struct Case {
    std::string key;
    std::string error;  // empty: resolves
  };
  const Case cases[] = {
      {"link/sub/file.bin", unsafe_text}, {"folder", unsafe_text},       {"file-link.bin", unsafe_text},
      {"file.bin/x", unsafe_text},        {"file.bin", ""},              {"folder/new.bin", ""},
  };
  for (const auto& c : cases) {
    auto path = resolve_cache_path(cache, c.key);
    if (c.error.empty()) {
      ASSERT_TRUE(path.has_value()) << c.key << ": " << path.error().message();
      EXPECT_EQ(*path, root / c.key);
    } else {
      ASSERT_FALSE(path.has_value()) << c.key;
      EXPECT_EQ(path.error().message(), c.error) << c.key;
    }
  }
  EXPECT_FALSE(fs::exists(outside / "sub"));

  fs::create_directory_symlink(root, dir.path() / "root-link");
  touch(dir.path() / "plain-file");
  for (const fs::path& bad : {fs::path("relative/root"), dir.path() / "root-link", dir.path() / "plain-file"}) {
    DownloadCache other(bad, 0);
    auto path = resolve_cache_path(other, "a.bin");
    ASSERT_FALSE(path.has_value()) << bad;
    EXPECT_EQ(path.error().message(), bad_root_text) << bad;
  }
}

TEST(CacheResolveTest, OperationsCreatingTheSameDirectoryAtOnceAllSucceed) {
  morvane::testing::TempDir dir;
  DownloadCache cache(dir.path() / "cache", 0);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (!resolve_cache_path(cache, "shared/deeper/file" + std::to_string(i))) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

TEST(CacheLookupTest, PresentFilesAreTouchedAndMissingOnesCreateNothing) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  const fs::path file = root / "sfx" / "boom.wav";
  touch(file);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file, old_time);
  DownloadCache cache(root, 0);

  const auto before = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(lookup_cached_file(cache, "sfx/boom.wav"), file);
  EXPECT_GE(fs::last_write_time(file), before);

  EXPECT_EQ(lookup_cached_file(cache, "sfx/other.wav"), std::nullopt);
  EXPECT_EQ(lookup_cached_file(cache, "new/dir/file.wav"), std::nullopt);
  EXPECT_EQ(lookup_cached_file(cache, "sfx"), std::nullopt);
  EXPECT_EQ(lookup_cached_file(cache, "../cache/sfx/boom.wav"), std::nullopt);
  EXPECT_FALSE(fs::exists(root / "new"));

  DownloadCache missing(dir.path() / "missing-root", 0);
  EXPECT_EQ(lookup_cached_file(missing, "a.wav"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / "missing-root"));
}

TEST(CacheProtectTest, OnlyFilesBelowTheRootAreProtectedOnce) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  touch(root / "a" / "clip.mp4");
  touch(dir.path() / "elsewhere" / "clip.mp4");
  fs::create_directories(root / "folder");
  DownloadCache cache(root, 0);

  struct Case {
    fs::path path;
    bool accepted;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path() / "elsewhere" / "clip.mp4", false, "another directory"},
      {root, false, "the root itself"},
      {root / "folder", false, "a directory"},
      {root / "a" / ".." / ".." / "elsewhere" / "clip.mp4", false, "climbs out"},
      {"cache/a/clip.mp4", false, "relative"},
      {root / "a" / "clip.mp4", true, "a cached file"},
      {fs::path(root.string() + "//a/./clip.mp4"), true, "the same file spelled differently"},
      {root / "b" / "later.mp4", true, "a file that does not exist yet"},
  };
  for (const auto& c : cases) {
    auto done = protect_cached_file(cache, c.path);
    EXPECT_EQ(done.has_value(), c.accepted) << c.reason;
    if (!done) {
      EXPECT_EQ(done.error().message(), unsafe_text) << c.reason;
    }
  }
  const auto set = cache.protected_snapshot();
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(root / "a" / "clip.mp4"));
}

TEST(CacheScanTest, LinksAreListedAsFilesAndNeverEntered) {
  morvane::testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  touch(root / "top.bin");
  touch(root / "a" / "inner.bin");
  touch(root / "a" / "b" / "deep.bin");
  fs::create_directory_symlink(root / "a", root / "link-to-a");
  DownloadCache cache(root, 0);

  const CacheTree tree = scan_cache_tree(root);
  auto files = tree.files;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{root / "a" / "b" / "deep.bin", root / "a" / "inner.bin",
                                          root / "link-to-a", root / "top.bin"}));
  EXPECT_EQ(tree.directories, (std::vector<fs::path>{root / "a", root / "a" / "b"}));

  EXPECT_TRUE(scan_cache_tree("relative").files.empty());
  EXPECT_TRUE(scan_cache_tree(dir.path() / "missing").files.empty());
}

TEST(CacheRootTest, FilesystemRoots) {
  EXPECT_TRUE(is_filesystem_root("/"));
  EXPECT_FALSE(is_filesystem_root("/home"));
  EXPECT_FALSE(is_filesystem_root(""));
  EXPECT_FALSE(is_filesystem_root("relative"));
}

}  // namespace
}  // namespace morvane::cloud
