#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "desktop/cache_registry/registry.hpp"
#include "settings/settings.hpp"
#include "tests/desktop/cache_registry/fakes.hpp"

namespace morvane::cache_registry {
namespace {

namespace fs = std::filesystem;
using fakes::RegistryFixture;
using fakes::write_file;

template <class T>
std::string failure(const CacheResult<T>& result) {
  return result ? "ok" : result.error();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CacheRelocation, ReferencedTemplatesStayPut) {
  RegistryFixture f;
  const fs::path asset = f.cache_dir(11) / "pack" / "intro.mp4";
  write_file(asset, "frames");
  f.add_draft("d1", {asset});
  const std::string settings_before = read_file(f.settings_file);
  const CacheRegistry registry = f.make();

  const fs::path destination = f.tmp / "moved" / "templates";
  EXPECT_EQ(failure(registry.relocate_cache(11, destination, f.settings_file, f.cancel)),
            "cache relocation could not be completed: storage layout transition failed: project files reference "
            "this cache; cache relocation was refused");
  EXPECT_TRUE(fs::exists(asset));
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(read_file(f.settings_file), settings_before);
  EXPECT_EQ(f.layout.snapshot().generation, 0u);
  EXPECT_EQ(f.worker.verdicts_now(), std::vector<bool>{false});  // the worker was let go
}

TEST(CacheRelocation, ProxiesMoveAndTheWorkerDropsItsMedia) {
  RegistryFixture f;
  write_file(f.cache_dir(4) / "p1.mp4", std::string(40, 'p'));
  write_file(f.cache_dir(4) / "deep" / "p2.mp4", std::string(2, 'p'));
  f.add_draft("d1", {f.cache_dir(4) / "p1.mp4"});  // proxies move even while used
  const fs::path old_path = f.cache_dir(4);
  const CacheRegistry registry = f.make();

  const fs::path destination = f.tmp / "fast-disk" / "proxies";
  const auto moved = registry.relocate_cache(4, destination, f.settings_file, f.cancel);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->old_path, old_path);
  EXPECT_EQ(moved->new_path, destination);
  EXPECT_EQ(moved->bytes, 42u);
  EXPECT_EQ(moved->files, 2u);
  EXPECT_FALSE(moved->used_copy_fallback);
  EXPECT_FALSE(moved->cleanup_warning);
  EXPECT_EQ(moved->generation, 1u);
  ASSERT_TRUE(moved->snapshot);
  EXPECT_EQ(moved->snapshot->files, 2u);
  EXPECT_EQ(moved->cache_id, 4);

  EXPECT_TRUE(fs::exists(destination / "deep" / "p2.mp4"));
  EXPECT_FALSE(fs::exists(old_path));
  EXPECT_EQ(f.layout.snapshot().generation, 1u);
  EXPECT_EQ(f.layout.disk_cache_path(4), destination);
  const auto saved = settings::load_settings(f.settings_file);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->storage.paths[0], destination);
  EXPECT_NE(read_file(f.settings_file).find("# user settings"), std::string::npos);
  EXPECT_EQ(f.worker.verdicts_now(), std::vector<bool>{true});

  // The next move starts from the layout the first one installed.
  const fs::path third = f.tmp / "third" / "proxies";
  const auto again = registry.relocate_cache(4, third, f.settings_file, f.cancel);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->old_path, destination);
  EXPECT_EQ(again->generation, 2u);
  EXPECT_TRUE(fs::exists(third / "p1.mp4"));
  EXPECT_EQ(settings::load_settings(f.settings_file)->storage.paths[0], third);
}

TEST(CacheRelocation, FailedSettingsSaveMovesTheFilesBack) {
  RegistryFixture f;
  write_file(f.cache_dir(5) / "a.json", "{}");
  const CacheRegistry registry = f.make();
  // The settings file turns unreadable while the relocation commits.
  f.worker.on_maintenance = [&] { write_file(f.settings_file, "[[[ not toml"); };

  const fs::path destination = f.tmp / "elsewhere" / "analysis";
  EXPECT_EQ(failure(registry.relocate_cache(5, destination, f.settings_file, f.cancel)),
            "cache relocation could not be completed: storage layout transition failed: cache filesystem relocation "
            "failed: persisting relocated cache failed: storage settings could not be saved");
  EXPECT_TRUE(fs::exists(f.cache_dir(5) / "a.json"));
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(f.layout.snapshot().generation, 0u);
  EXPECT_EQ(f.layout.disk_cache_path(5), f.root / "analysis");
  EXPECT_EQ(read_file(f.settings_file), "[[[ not toml");
  EXPECT_EQ(f.worker.verdicts_now(), std::vector<bool>{false});
}

TEST(CacheRelocation, RefusalsBeforeTheCommitTouchNothing) {
  RegistryFixture f;
  write_file(f.cache_dir(4) / "p", "x");
  fs::create_directories(f.tmp / "taken" / "proxies");
  fs::create_directories(f.tmp / "links");
  fs::create_directory_symlink(f.tmp / "taken", f.tmp / "links" / "proxies");
  const CacheRegistry registry = f.make();
  struct Case {
    CacheId id;
    fs::path destination;
    std::string expected;
  } cases[] = {
      {4, f.tmp / "taken" / "proxies", "cache relocation destination already exists"},
      {4, f.tmp / "links" / "proxies",
       "cache relocation layout failed filesystem validation: operation root must not be a symbolic link"},
      {4, f.cache_dir(4) / "inner", "cache relocation source and destination must not overlap"},
      {4, f.root / "analysis" / "p",
       "cache relocation destination is unsafe: cache paths for proxies and analysis must not overlap"},
      {0, f.tmp / "frames", "memory cache cannot be relocated"},
      {12, f.tmp / "x", "unknown cache cannot be relocated"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(registry.relocate_cache(c.id, c.destination, f.settings_file, f.cancel)), c.expected);
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(failure(registry.relocate_cache(4, f.tmp / "new", f.settings_file, cancelled)),
            "cancelled while waiting for another cache operation");
  EXPECT_TRUE(fs::exists(f.cache_dir(4) / "p"));
  EXPECT_EQ(f.layout.snapshot().generation, 0u);
  EXPECT_TRUE(f.worker.verdicts_now().empty());  // refused before the worker was asked
}

TEST(CacheRelocation, NeverCreatedCacheMovesEmpty) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  const auto moved = registry.relocate_cache(6, f.tmp / "models" / "ai-models", f.settings_file, f.cancel);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->bytes, 0u);
  EXPECT_EQ(moved->files, 0u);
  EXPECT_TRUE(fs::is_directory(f.tmp / "models" / "ai-models"));
  EXPECT_EQ(f.worker.verdicts_now(), std::vector<bool>{false});
}

TEST(CacheRelocation, DownloadRootSwitchesWithItsProtectedFiles) {
  RegistryFixture f;
  const fs::path kept = f.cache_dir(7) / "stock" / "clip.mp4";
  write_file(kept, "stock");
  ASSERT_TRUE(cloud::protect_cached_file(*f.downloads, kept));
  const CacheRegistry registry = f.make();

  const fs::path destination = f.tmp / "big" / "download-cache";
  const auto moved = registry.relocate_cache(7, destination, f.settings_file, f.cancel);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(f.downloads->root(), destination);
  EXPECT_EQ(f.downloads->protected_snapshot(), std::set<fs::path>{destination / "stock" / "clip.mp4"});
  EXPECT_TRUE(fs::exists(destination / "stock" / "clip.mp4"));
  // The registry still agrees with the download cache afterwards.
  EXPECT_TRUE(registry.list_caches(f.cancel));

  // While the protection flag is raised the root cannot switch.
  f.downloads->block_eviction();
  EXPECT_EQ(failure(registry.relocate_cache(7, f.tmp / "again" / "download-cache", f.settings_file, f.cancel)),
            "cache relocation could not be completed: storage layout transition failed: download cache root could "
            "not be switched: download cache root switching is blocked until project media inventory completes");
}

TEST(CacheRelocation, AcrossFileSystemsTheFilesAreCopied) {
  RegistryFixture f;
  std::string pattern = "/dev/shm/morvane-test-XXXXXX";
  struct stat tmp_info {}, shm_info {};
  if (::stat(f.tmp.path().c_str(), &tmp_info) != 0 || ::stat("/dev/shm", &shm_info) != 0 ||
      tmp_info.st_dev == shm_info.st_dev || ::mkdtemp(pattern.data()) == nullptr)
    GTEST_SKIP() << "no second file system to move to";
  const fs::path other(pattern);
  write_file(f.cache_dir(8) / "index" / "catalog.json", "[1,2,3]");
  const CacheRegistry registry = f.make();
  const auto moved = registry.relocate_cache(8, other / "catalog-cache", f.settings_file, f.cancel);
  const bool copied = fs::exists(other / "catalog-cache" / "index" / "catalog.json");
  std::error_code ignored;
  fs::remove_all(other, ignored);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(moved->used_copy_fallback);
  EXPECT_TRUE(copied);
  EXPECT_EQ(moved->files, 1u);
  EXPECT_FALSE(fs::exists(f.root / "catalog-cache"));
}

// ---- the download clear ----

TEST(DownloadClear, KeepsEveryReferencedDownload) {
  RegistryFixture f;
  const fs::path downloads = f.cache_dir(7);
  write_file(downloads / "saved.mp4", "s");
  write_file(downloads / "open.mp4", "o");
  write_file(downloads / "stale" / "old.mp4", "old!");
  f.add_draft("d1", {downloads / "saved.mp4"});
  {
    std::lock_guard lock(f.worker.mutex);  // only the unsaved open project uses it
    RegistryFixture::add_media(f.worker.project, downloads / "open.mp4");
  }
  f.downloads->block_eviction();
  const CacheRegistry registry = f.make();

  const auto cleared = registry.clear_cache(7, f.cancel);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(cleared->purge, (CachePurge{4, 0, 1}));
  EXPECT_TRUE(fs::exists(downloads / "saved.mp4"));
  EXPECT_TRUE(fs::exists(downloads / "open.mp4"));
  EXPECT_FALSE(fs::exists(downloads / "stale" / "old.mp4"));
  EXPECT_FALSE(f.downloads->is_eviction_blocked());
  EXPECT_EQ(f.worker.verdicts_now(), std::vector<bool>{false});
}

TEST(DownloadClear, RefusalsLeaveEvictionBlocked) {
  RegistryFixture f;
  write_file(f.cache_dir(7) / "a.mp4", "a");
  f.add_draft("d1");
  write_file(f.drafts / "notes.txt", "stray");  // makes the saved inventory incomplete
  const CacheRegistry registry = f.make();
  EXPECT_EQ(failure(registry.clear_cache(7, f.cancel)),
            "saved project media inventory is incomplete; download clear was refused");
  EXPECT_TRUE(f.downloads->is_eviction_blocked());
  EXPECT_TRUE(fs::exists(f.cache_dir(7) / "a.mp4"));

  fs::remove(f.drafts / "notes.txt");
  std::atomic<bool> cancel{false};
  f.hooks.after_allow_eviction = [&] { cancel = true; };
  const CacheRegistry hooked = f.make();
  EXPECT_EQ(failure(hooked.clear_cache(7, cancel)), "cancelled before clearing downloads");
  EXPECT_TRUE(f.downloads->is_eviction_blocked());
  EXPECT_TRUE(fs::exists(f.cache_dir(7) / "a.mp4"));
  EXPECT_EQ(f.worker.verdicts_now(), (std::vector<bool>{false, false}));

  const CacheRegistry stopped = f.make(fakes::stopped_worker());
  EXPECT_EQ(failure(stopped.clear_cache(7, f.cancel)),
            "project maintenance could not begin; download clear was refused: project maintenance request failed: "
            "preview worker is not running");
  EXPECT_TRUE(f.downloads->is_eviction_blocked());
}

}  // namespace
}  // namespace morvane::cache_registry
