#include "desktop/cache_registry/inventory.hpp"

#include <gtest/gtest.h>

#include "tests/desktop/cache_registry/fakes.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::cache_registry {
namespace {

namespace fs = std::filesystem;
using fakes::RegistryFixture;
using fakes::write_file;

storage::StorageLayout layout_at(const fs::path& root) { return *storage::StorageLayout::create(root); }

TEST(DraftInventory, NoDraftsFolderIsCompleteAndEmpty) {
  RegistryFixture f;
  const ProjectFilesInventory files = inventory_project_files(*f.downloads, f.drafts);
  EXPECT_EQ(files, ProjectFilesInventory{});
  EXPECT_TRUE(files.complete());
  const SavedProjectReferences saved = inventory_saved_project_references(f.drafts, layout_at(f.root));
  EXPECT_TRUE(saved.complete());
  EXPECT_EQ(saved.references, new_reference_map());
}

TEST(DraftInventory, ProtectsDownloadsAndCountsWhatItCannotUse) {
  RegistryFixture f;
  const fs::path download = f.cache_dir(7) / "sfx" / "boom.wav";
  write_file(download, "boom");
  f.add_draft("a", {download, f.tmp / "elsewhere.mp4"});
  f.add_draft("b");
  write_file(f.drafts / "notes.txt", "stray");                     // not a folder
  fs::create_directories(f.drafts / "empty");                      // no project file
  write_file(f.drafts / "broken" / "project.morvane", "{not json");  // unreadable project
  // Tombstones of deleted drafts, one of them left behind for good by a
  // failed removal, are not drafts and must not block anything.
  fs::create_directories(f.drafts / ".morvane-delete-1a2b-3c4d" / "x");
  write_file(f.drafts / ".morvane-delete-5e6f-7a8b", "");

  const ProjectFilesInventory files = inventory_project_files(*f.downloads, f.drafts);
  EXPECT_EQ(files.entries, 7u);
  EXPECT_EQ(files.loaded, 2u);
  EXPECT_EQ(files.skipped, 3u);
  EXPECT_EQ(files.media_seen, 2u);
  EXPECT_EQ(files.candidates, 1u);
  EXPECT_EQ(files.protected_media, 1u);
  EXPECT_EQ(files.rejected, 0u);
  EXPECT_FALSE(files.complete());
  EXPECT_EQ(f.downloads->protected_snapshot(), std::set<fs::path>{download});

  // Without the three unusable entries the tombstones leave it complete.
  fs::remove(f.drafts / "notes.txt");
  fs::remove(f.drafts / "empty");
  fs::remove_all(f.drafts / "broken");
  const ProjectFilesInventory clean = inventory_project_files(*f.downloads, f.drafts);
  EXPECT_EQ(clean.skipped, 0u);
  EXPECT_TRUE(clean.complete());
  const SavedProjectReferences saved = inventory_saved_project_references(f.drafts, layout_at(f.root));
  EXPECT_TRUE(saved.complete());
  EXPECT_EQ(saved.references.at(7), std::set<fs::path>{download});
}

TEST(DraftInventory, StrayFileKeepsEvictionBlocked) {
  RegistryFixture f;
  f.add_draft("a");
  write_file(f.drafts / "readme.txt", "x");
  // What start-up does: raise the flag, lower it only for a complete result.
  f.downloads->block_eviction();
  const ProjectFilesInventory files = inventory_project_files(*f.downloads, f.drafts);
  if (files.complete()) f.downloads->allow_eviction();
  EXPECT_EQ(files.skipped, 1u);
  EXPECT_TRUE(f.downloads->is_eviction_blocked());
}

TEST(DraftInventory, WalkLimits) {
  RegistryFixture f;
  for (const char* id : {"a", "b", "c"}) f.add_draft(id);

  const ProjectFilesInventory by_entries = inventory_project_files(*f.downloads, f.drafts, {2, 1 << 30, 10});
  EXPECT_EQ(by_entries.entries, 2u);
  EXPECT_EQ(by_entries.loaded, 2u);
  EXPECT_EQ(by_entries.skipped, 1u);
  EXPECT_TRUE(by_entries.draft_limit);

  // A budget one byte short of all three: the file that would pass it is
  // skipped, the others are read.
  std::uint64_t total = 0;
  for (const char* id : {"a", "b", "c"}) total += fs::file_size(f.drafts / id / "project.morvane");
  const ProjectFilesInventory by_bytes = inventory_project_files(*f.downloads, f.drafts, {10, total - 1, 10});
  EXPECT_EQ(by_bytes.loaded, 2u);
  EXPECT_EQ(by_bytes.skipped, 1u);
  EXPECT_LT(by_bytes.bytes, total);
  EXPECT_TRUE(by_bytes.byte_limit);
  EXPECT_FALSE(by_bytes.complete());
}

TEST(DraftInventory, PathLimitStopsTheSavedWalk) {
  RegistryFixture f;
  f.add_draft("a", {f.cache_dir(9) / "x.cube", f.cache_dir(9) / "y.cube"});
  const SavedProjectReferences saved = inventory_saved_project_references(f.drafts, layout_at(f.root), {10, 1 << 30, 1});
  EXPECT_TRUE(saved.limit_reached);
  EXPECT_EQ(saved.examined, 1u);
  EXPECT_FALSE(saved.complete());
}

TEST(ReferenceCollector, WhatItKeepsAndRefuses) {
  const fs::path root = "/data/morvane";
  auto collector = ReferenceCollector::create(layout_at(root));
  ASSERT_TRUE(collector);
  struct Case {
    fs::path path;
    bool rejected;
    std::optional<CacheId> kept_in;
    const char* why;
  } cases[] = {
      {root / "luts" / "warm.cube", false, 9, "inside luts"},
      {root / "luts" / "warm.cube", false, 9, "a second use is kept once"},
      {root / "luts", true, std::nullopt, "the root itself"},
      {"luts/warm.cube", true, std::nullopt, "relative"},
      {root / "templates" / ".." / "luts" / "x", true, std::nullopt, "climbs"},
      {"/home/user/video.mp4", false, std::nullopt, "under no root: ignored"},
      {root / "download-cache" / "a.mp4", false, 7, "inside downloads"},
  };
  for (const Case& c : cases) {
    const std::uint64_t rejected_before = collector->rejected();
    EXPECT_TRUE(collector->add(c.path)) << c.why;
    EXPECT_EQ(collector->rejected() - rejected_before, c.rejected ? 1u : 0u) << c.why;
    if (c.kept_in) {
      EXPECT_TRUE(collector->references().at(*c.kept_in).contains(c.path)) << c.why;
    }
  }
  EXPECT_EQ(collector->examined(), 7u);
  EXPECT_EQ(collector->references().at(9).size(), 1u);
  EXPECT_EQ(collector->references().size(), 4u);
}

TEST(ReferenceCollector, UnusableRootsGiveNoCollector) {
  const std::map<CacheId, fs::path> good = {
      {7, "/d/download-cache"}, {9, "/d/luts"}, {10, "/d/lottie"}, {11, "/d/templates"}};
  EXPECT_TRUE(ReferenceCollector::from_roots(good));
  struct Case {
    CacheId id;
    fs::path root;
    const char* why;
  } cases[] = {
      {10, "/d/templates/lottie", "lottie inside templates"},
      {11, "/d/lottie", "equal roots"},
      {9, "luts", "relative"},
      {9, "/d/x/../luts", "climbs"},
      {9, "/", "no name at all"},
  };
  for (const Case& c : cases) {
    auto roots = good;
    roots[c.id] = c.root;
    EXPECT_FALSE(ReferenceCollector::from_roots(roots)) << c.why;
  }
  auto missing = good;
  missing.erase(9);
  EXPECT_FALSE(ReferenceCollector::from_roots(missing));
}

TEST(TargetProtection, RaisesTheFlagOnlyWhenItMust) {
  RegistryFixture f;
  const fs::path good = f.add_draft("good", {f.cache_dir(7) / "a.mp4"});
  protect_target_project_downloads(*f.downloads, good);
  EXPECT_FALSE(f.downloads->is_eviction_blocked());

  fs::create_directories(f.cache_dir(7) / "dir.mp4");  // a directory cannot be protected
  const fs::path bad = f.add_draft("bad", {f.cache_dir(7) / "dir.mp4"});
  protect_target_project_downloads(*f.downloads, bad);
  EXPECT_TRUE(f.downloads->is_eviction_blocked());
  EXPECT_FALSE(testing::captured_logs("target project protection was incomplete").empty());

  f.downloads->allow_eviction();
  protect_target_project_downloads(*f.downloads, f.tmp / "missing.morvane");
  EXPECT_TRUE(f.downloads->is_eviction_blocked());
}

}  // namespace
}  // namespace morvane::cache_registry
