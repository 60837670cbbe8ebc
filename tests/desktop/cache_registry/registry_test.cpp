#include "desktop/cache_registry/registry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text_cut.hpp"
#include "settings/settings.hpp"
#include "tests/desktop/cache_registry/fakes.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::cache_registry {
namespace {

namespace fs = std::filesystem;
using fakes::RegistryFixture;
using fakes::write_file;

template <class T>
std::string failure(const CacheResult<T>& result) {
  return result ? "ok" : result.error();
}

TEST(CacheMessages, TruncateAndDetail) {
  const std::string a240(240, 'a');
  std::string e241;
  for (int i = 0; i < 241; ++i) e241 += "é";  // two bytes each
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"short", "short"},
      {a240, a240},                                             // at the limit: unchanged
      {a240 + "b", a240 + "…"},                                 // one over: cut and marked
      {e241, e241.substr(0, 480) + "…"},                        // characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_chars(c.text, message_chars), c.expected);
  EXPECT_EQ(error_with_detail("disk cache could not be cleared", a240 + "xyz"),
            "disk cache could not be cleared: " + a240 + "…");
}

TEST(CacheRegistryRules, ClearableAndDiskRoots) {
  for (CacheId id = 0; id < 12; ++id) EXPECT_EQ(can_clear_cache(id), id <= 8) << int(id);
  EXPECT_FALSE(can_clear_cache(12));
  const auto layout = *storage::StorageLayout::create("/data/m");
  EXPECT_EQ(failure(disk_cache_root(layout, 0)), "memory cache has no disk path");
  EXPECT_EQ(*disk_cache_root(layout, 7), fs::path("/data/m/download-cache"));
  EXPECT_TRUE(check_download_root_matches_layout(layout, "/data/m/download-cache/"));
  EXPECT_EQ(failure(check_download_root_matches_layout(layout, "/elsewhere/download-cache")),
            "download cache root does not match the active storage layout");
}

TEST(CacheRegistryList, RowsInDescriptorOrderWithEveryFigure) {
  RegistryFixture f;
  write_file(f.cache_dir(4) / "a.mp4", std::string(100, 'x'));
  write_file(f.cache_dir(4) / "sub" / "b.mp4", std::string(50, 'x'));
  fs::create_directory_symlink("/", f.cache_dir(4) / "link");
  const CacheRegistry registry = f.make();

  const auto rows = registry.list_caches(f.cancel);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 12u);
  for (CacheId id = 0; id < 12; ++id) EXPECT_EQ((*rows)[id].cache_id, id);
  const CacheUsage& preview = (*rows)[0];
  EXPECT_EQ(preview, (CacheUsage{std::nullopt, "Preview frames", 1200, 3, 0, CacheTier::Memory,
                                 CacheKind::Disposable, 0}));
  EXPECT_EQ((*rows)[1].bytes, 800u);   // thumbnails
  EXPECT_EQ((*rows)[2].entries, 5u);   // filmstrips
  EXPECT_EQ((*rows)[3].bytes, 2800u);  // waveforms
  const CacheUsage& proxies = (*rows)[4];
  EXPECT_EQ(proxies.path, f.cache_dir(4));
  EXPECT_EQ(proxies.files, 3u);  // the link counts as a file of its own, never followed
  EXPECT_EQ(proxies.bytes, 150u + 1u);
  EXPECT_EQ(proxies.entries, 0u);
  EXPECT_EQ(proxies.tier, CacheTier::Disk);
  // Never created: listed as empty, and listing creates nothing.
  EXPECT_EQ((*rows)[11].bytes, 0u);
  EXPECT_EQ((*rows)[11].files, 0u);
  EXPECT_EQ((*rows)[11].kind, CacheKind::Redownloadable);
  EXPECT_FALSE(fs::exists(f.cache_dir(11)));
}

TEST(CacheRegistryList, UiFailuresPassThrough) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  f.ui_caches.reset();  // the window is gone
  EXPECT_EQ(failure(registry.list_caches(f.cancel)), "the Morvane window is closed");
  f.ui.stop_accepting();
  EXPECT_EQ(failure(registry.list_caches(f.cancel)), "the Morvane event loop is unavailable");
  EXPECT_FALSE(testing::captured_logs("cache registry event-loop dispatch failed").empty());
}

TEST(CacheRegistryClear, ReferencedCachesAreNeverCleared) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  for (CacheId id : {CacheId{9}, CacheId{10}, CacheId{11}}) {
    write_file(f.cache_dir(id) / "kept.bin", "data");
    EXPECT_EQ(failure(registry.clear_cache(id, f.cancel)),
              "cache clearing is unavailable because projects may reference its files");
    EXPECT_TRUE(fs::exists(f.cache_dir(id) / "kept.bin"));
    EXPECT_NE(cache_clear_prompt_text(registry, id).find("Clearing is blocked"), std::string::npos);
  }
}

TEST(CacheRegistryClear, DiskCacheEmptiedAndSnapshotTaken) {
  RegistryFixture f;
  write_file(f.cache_dir(5) / "x" / "a.bin", std::string(10, 'a'));
  write_file(f.cache_dir(5) / "b.bin", std::string(20, 'b'));
  const CacheRegistry registry = f.make();
  const auto outcome = registry.clear_cache(5, f.cancel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->purge, (CachePurge{30, 0, 2}));
  ASSERT_TRUE(outcome->snapshot);
  EXPECT_EQ(outcome->snapshot->files, 0u);
  EXPECT_TRUE(fs::is_empty(f.cache_dir(5)));

  // A cache never created is created empty.
  const auto missing = registry.clear_cache(6, f.cancel);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->purge, CachePurge{});
  EXPECT_TRUE(fs::is_directory(f.cache_dir(6)));
}

TEST(CacheRegistryClear, MemoryCachesThroughWorkerAndUi) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  const auto preview = registry.clear_cache(0, f.cancel);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->purge, (CachePurge{1200, 3, 0}));
  ASSERT_TRUE(preview->snapshot);
  EXPECT_EQ(preview->snapshot->entries, 0u);

  const auto waveforms = registry.clear_cache(3, f.cancel);
  ASSERT_TRUE(waveforms) << waveforms.error();
  EXPECT_EQ(waveforms->purge, (CachePurge{2800, 7, 0}));
  EXPECT_EQ(waveforms->snapshot->bytes, 0u);
  EXPECT_EQ(f.ui_caches->filmstrips.entries, 5u);  // only the one cache

  const CacheRegistry stopped = f.make(fakes::stopped_worker());
  EXPECT_EQ(failure(stopped.clear_cache(0, f.cancel)),
            "preview cache could not be cleared: preview cache clear request failed: preview worker is not running");
}

TEST(CacheRegistryClear, CancelledRightAfterClearingKeepsThePurgeWithoutSnapshot) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  std::atomic<bool> cancel{false};
  // Set on the UI thread once the clear was claimed: the clear runs anyway.
  f.ui_caches->on_clear = [&] { cancel = true; };
  const auto outcome = registry.clear_cache(2, cancel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->purge, (CachePurge{2000, 5, 0}));
  EXPECT_FALSE(outcome->snapshot);
  EXPECT_EQ(f.ui_caches->filmstrips, CacheMeasure{});
}

TEST(CacheRegistryClear, FailedSnapshotStillReportsTheClear) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  f.ui_caches->on_clear = [&] { f.ui.stop_accepting(); };  // the snapshot request finds no event loop
  const auto outcome = registry.clear_cache(1, f.cancel);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->purge, (CachePurge{800, 2, 0}));
  EXPECT_FALSE(outcome->snapshot);
  const auto logged = testing::captured_logs("cache cleared but its post-clear snapshot was unavailable");
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.back().find("library_thumbnails"), std::string::npos);
}

TEST(CacheRegistryGuards, DownloadRootMustMatchTheLayout) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  {
    auto lock = f.downloads->write_lock(cloud::CacheLock::Root);
    f.downloads->replace_root(lock, f.tmp / "other-downloads");
  }
  write_file(f.cache_dir(4) / "a", "x");
  const std::string expected = "download cache root does not match the active storage layout";
  EXPECT_EQ(failure(registry.list_caches(f.cancel)), expected);
  EXPECT_EQ(failure(registry.clear_cache(4, f.cancel)), expected);
  EXPECT_TRUE(fs::exists(f.cache_dir(4) / "a"));
  EXPECT_EQ(failure(CacheRegistry::create({f.worker.handle(), f.layout, f.ui_access(), f.downloads, f.drafts, f.limits, f.hooks})),
            expected);
}

TEST(CacheRegistryGuards, GateHeldElsewhere) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  const CacheRegistry clone = registry;  // copies share the gate
  write_file(f.cache_dir(4) / "a", "x");
  auto held = clone.operation_gate().try_enter();
  ASSERT_TRUE(held);
  EXPECT_EQ(failure(registry.clear_cache(4, f.cancel)), "another cache operation did not finish in time");
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(failure(registry.clear_cache(4, cancelled)), "cancelled while waiting for another cache operation");
  EXPECT_EQ(failure(registry.relocate_cache(4, f.tmp / "p", f.settings_file, f.cancel)),
            "another cache operation did not finish in time");
  EXPECT_TRUE(fs::exists(f.cache_dir(4) / "a"));

  // A holder that ended abnormally leaves the gate closed for good.
  { auto released = std::move(*held); }
  registry.operation_gate().poison();
  EXPECT_EQ(failure(registry.list_caches(f.cancel)), "cache operation gate is unavailable");
}

TEST(CacheRegistryPrompt, Texts) {
  RegistryFixture f;
  const CacheRegistry registry = f.make();
  EXPECT_EQ(cache_clear_prompt_text(registry, 0),
            "Cache: Preview frames\nLocation: In-memory only\n\nClearing runs immediately and cannot be undone from "
            "Morvane.");
  EXPECT_EQ(cache_clear_prompt_text(registry, 4), "Cache: Proxies\nLocation: " + f.cache_dir(4).string() +
                                                      "\n\nClearing runs immediately and cannot be undone from "
                                                      "Morvane.");
  EXPECT_EQ(cache_clear_prompt_text(registry, 7),
            "Cache: Downloads\nLocation: " + f.downloads->root().string() +
                "\n\nUnreferenced downloads are removed. Source files still used by a project are retained.");
  EXPECT_EQ(cache_clear_prompt_text(registry, 10),
            "Cache: Lottie assets\n\nClearing is blocked because existing projects may reference files in this "
            "cache.");
}

}  // namespace
}  // namespace morvane::cache_registry
