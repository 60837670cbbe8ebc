#include "desktop/lut_catalog/lut_catalog.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/download.hpp"
#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::lut_catalog {
namespace {

using catalogs::testing::CatalogItem;
using catalogs::testing::CatalogService;
using catalogs::testing::StubDirectories;
using catalogs::testing::TestUiLoop;

std::string cube(const std::string& title) {
  return "TITLE \"" + title + "\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Harness {
  CatalogService service{"/v1/assets/luts"};
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<StubDirectories> directories = std::make_shared<StubDirectories>();
  std::shared_ptr<InspectorLutState> state = std::make_shared<InspectorLutState>();
  LutRegistry registry;
  std::vector<std::string> statuses;

  Harness() {
    directories->paths[catalogs::catalog_cache_id] = dir / "catalog";
    directories->paths[catalogs::luts_cache_id] = dir / "luts";
    loop->after_each = [this] { statuses.push_back(state->lut_status); };
  }
  std::filesystem::path cached(const std::string& id) const { return dir / "luts" / (id + ".cube"); }

  // The SHA-256 of `bytes` as the cloud client writes it.
  std::string digest(const std::string& bytes) {
    const auto scratch = dir / "scratch";
    std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
    auto hex = cloud::sha256_file_hex(scratch);
    std::filesystem::remove(scratch);
    return hex.value_or("");
  }

  LutWorker worker() {
    return LutWorker{{loop, directories, nullptr}, UiHandle<InspectorLutState>::bind_here(state), registry,
                     service.base()};
  }
  void load() {
    load_lut_catalog(worker());
    loop->run_pending();
  }
  // LUTs served under "<id>.cube", each listed with its true digest.
  void serve(const std::vector<std::string>& ids) {
    std::vector<CatalogItem> items;
    for (const std::string& id : ids) {
      service.set_file(id + ".cube", cube(id));
      items.push_back({id, "LUT " + id, service.file_url(id + ".cube"), digest(cube(id))});
    }
    service.set_catalog(catalogs::testing::catalog_json(items, "lut"));
  }
  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : state->lut_items) ids.push_back(row.id);
    return ids;
  }
};

TEST(LutCatalog, DownloadsEveryMissingLutOnceAndThenOnlyHashes) {
  Harness h;
  h.serve({"warm", "cold", "noir"});
  h.load();
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "results"}));
  EXPECT_EQ(h.state->lut_items, (std::vector<LutRow>{{"warm", "LUT warm"}, {"cold", "LUT cold"}, {"noir", "LUT noir"}}));
  EXPECT_EQ(h.state->lut_message, "");
  EXPECT_EQ(h.service.total_downloads(), 3);
  for (const char* id : {"warm", "cold", "noir"}) {
    EXPECT_EQ(read_file(h.cached(id)), cube(id)) << id;
    EXPECT_EQ(h.registry.find(id), h.cached(id)) << id;
  }

  h.load();
  EXPECT_EQ(h.service.total_downloads(), 3);
  EXPECT_EQ(h.service.not_modified(), 1);
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"warm", "cold", "noir"}));
  EXPECT_EQ(h.state->lut_status, "results");
}

TEST(LutCatalog, AFileFailingItsDigestTwiceIsDeletedAndLeftOut) {
  Harness h;
  h.serve({"warm", "bad"});
  h.service.set_file("bad.cube", cube("tampered"));
  std::filesystem::create_directories(h.dir / "luts");
  std::ofstream(h.cached("bad")) << "stale bytes";
  h.load();
  EXPECT_EQ(h.service.downloads("bad.cube"), 1);  // the file on disk failed, so it was fetched again
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"warm"});
  EXPECT_FALSE(h.registry.find("bad").has_value());
  EXPECT_FALSE(std::filesystem::exists(h.cached("bad")));
  EXPECT_EQ(morvane::testing::captured_logs("LUT checksum mismatch, skipped asset=bad").size(), 1u);
}

TEST(LutCatalog, AStaleFileIsReplacedByAGoodDownload) {
  Harness h;
  h.serve({"warm"});
  std::filesystem::create_directories(h.dir / "luts");
  std::ofstream(h.cached("warm")) << "old version";
  h.load();
  EXPECT_EQ(h.service.downloads("warm.cube"), 1);
  EXPECT_EQ(read_file(h.cached("warm")), cube("warm"));
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"warm"});
}

TEST(LutCatalog, DigestCaseAndMissingDigestsFollowTheChecksumRule) {
  Harness h;
  std::string upper = h.digest(cube("warm"));
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  h.service.set_file("warm.cube", cube("warm"));
  std::filesystem::create_directories(h.dir / "luts");
  std::ofstream(h.cached("free")) << "anything at all";
  h.service.set_catalog(catalogs::testing::catalog_json(
      {{"warm", "Warm", h.service.file_url("warm.cube"), upper}, {"free", "Free", h.service.file_url("free.cube"), ""}},
      "lut"));
  h.load();
  h.load();
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"warm", "free"}));
  EXPECT_EQ(h.service.downloads("warm.cube"), 1);  // the upper-case digest matched on the second load
  EXPECT_EQ(h.service.downloads("free.cube"), 0);  // no digest: the file on disk is used unchecked
  EXPECT_EQ(read_file(h.cached("free")), "anything at all");
}

TEST(LutCatalog, OneFailedDownloadSkipsOnlyItsEntry) {
  Harness h;
  h.serve({"a", "b", "unserved", "d", "e"});
  h.service.drop_file("unserved.cube");
  h.load();
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(h.state->lut_status, "results");
  const auto skipped = morvane::testing::captured_logs("asset=unserved");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("WARN morvane_desktop::lut_catalog: LUT download skipped: "), std::string::npos)
      << skipped[0];
}

TEST(LutCatalog, DuplicateIdsAndUnsafeIds) {
  Harness h;
  h.service.set_file("x.cube", cube("x"));
  const std::string url = h.service.file_url("x.cube");
  h.service.set_catalog(catalogs::testing::catalog_json(
      {{"same", "First", url, ""}, {"../out", "Out", url, ""}, {"same", "Second", url, ""}}, "lut"));
  h.load();
  EXPECT_EQ(h.state->lut_items, (std::vector<LutRow>{{"same", "First"}, {"same", "Second"}}));
  EXPECT_EQ(h.registry.snapshot().size(), 1u);
  EXPECT_EQ(h.registry.find("same"), h.cached("same"));
  EXPECT_EQ(h.dir.entries(), (std::vector<std::string>{"catalog", "luts"}));
  EXPECT_EQ(morvane::testing::captured_logs("LUT id is not a plain file name; skipped asset=../out").size(), 1u);
}

TEST(LutCatalog, FetchFailuresWithoutAKeptCopyAreWordedAndKeepTheLastList) {
  Harness h;
  for (const auto& [status, message] : std::vector<std::pair<int, std::string>>{
           {503, "The LUT catalog is busy \u2014 try again in a moment."},
           {429, "The LUT catalog is busy \u2014 try again in a moment."},
           {404, "The LUT catalog rejected the request (404)."}}) {
    h.service.fail_with(status);
    h.statuses.clear();
    h.load();
    EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "error"})) << status;
    EXPECT_EQ(h.state->lut_message, message);
  }

  // Nothing listens on the port of a server that is gone.
  std::string dead_base;
  {
    CatalogService gone{"/v1/assets/luts"};
    dead_base = gone.base();
  }
  LutWorker unreachable = h.worker();
  unreachable.base_url = dead_base;
  load_lut_catalog(unreachable);
  h.loop->run_pending();
  EXPECT_EQ(h.state->lut_message, "Couldn't reach the LUT catalog \u2014 check your connection.");

  h.serve({"warm"});
  h.load();
  h.service.fail_with(404);
  h.load();
  EXPECT_EQ(h.state->lut_status, "results");  // the kept copy stands in
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"warm"});

  h.service.set_catalog("[]");
  h.load();
  EXPECT_EQ(h.state->lut_status, "error");
  EXPECT_EQ(h.state->lut_message, "The LUT catalog sent an unexpected response.");
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"warm"});
  EXPECT_TRUE(h.registry.find("warm").has_value());

  h.service.set_catalog(R"({"entries":[]})");
  h.load();
  EXPECT_EQ(h.state->lut_status, "empty");
  EXPECT_TRUE(h.state->lut_items.empty());
  EXPECT_TRUE(h.registry.snapshot().empty());
}

TEST(LutCatalog, MissingCacheDirectoriesFailBeforeLoading) {
  for (const auto& [missing, message] : std::vector<std::pair<storage::CacheId, std::string>>{
           {catalogs::catalog_cache_id, "catalog cache has no disk path"},
           {catalogs::luts_cache_id, "LUT cache has no disk path"}}) {
    Harness h;
    h.directories->paths.erase(missing);
    h.load();
    EXPECT_EQ(h.statuses, std::vector<std::string>{"error"});
    EXPECT_EQ(h.state->lut_message, message);
    EXPECT_EQ(h.service.catalog_requests(), 0);
  }
}

TEST(LutCatalog, TheSpawnedWorkerLoadsOncePerRaiseOnTheSharedLayout) {
  Harness h;
  h.serve({"warm"});
  auto layout = storage::StorageLayout::create(h.dir.path());
  ASSERT_TRUE(layout.has_value());
  storage::SharedStorageLayout shared(*layout);
  auto handle = spawn_lut_worker(UiHandle<InspectorLutState>::bind_here(h.state), h.registry,
                                 {h.loop, catalogs::shared_layout_directories(shared),
                                  std::make_shared<catalogs::FixedApiBaseUrl>(h.service.base())});
  ASSERT_TRUE(handle.has_value()) << handle.error();
  auto load_luts = load_luts_handler(handle->sender);
  h.service.hold();
  load_luts();
  h.loop->pump_until([&] { return h.service.catalog_requests() == 1; });
  load_luts();
  load_luts();
  h.service.release();
  h.loop->pump_until([&] { return h.statuses.size() == 6; });
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "results", "loading", "results", "loading", "results"}));
  const auto path = h.registry.find("warm");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, *storage::disk_cache_path(*layout, catalogs::luts_cache_id) / "warm.cube");
  EXPECT_EQ(h.service.downloads("warm.cube"), 1);
  load_luts = nullptr;
  catalogs::testing::close_and_join(*handle);
}

TEST(LutCatalog, ARelocationOfTheCachesWaitsForARunningLoad) {
  Harness h;
  h.serve({"warm"});
  auto layout = storage::StorageLayout::create(h.dir.path());
  ASSERT_TRUE(layout.has_value());
  storage::SharedStorageLayout shared(*layout);
  auto handle = spawn_lut_worker(UiHandle<InspectorLutState>::bind_here(h.state), h.registry,
                                 {h.loop, catalogs::shared_layout_directories(shared),
                                  std::make_shared<catalogs::FixedApiBaseUrl>(h.service.base())});
  ASSERT_TRUE(handle.has_value()) << handle.error();
  h.service.hold();
  ASSERT_TRUE(handle->sender.send({}).has_value());
  h.loop->pump_until([&] { return h.service.catalog_requests() == 1; });
  // The load is inside its fetch, holding the layout's read side.
  std::atomic<bool> registry_filled_first{false};
  std::thread relocation([&] {
    auto guard = shared.write();
    registry_filled_first = h.registry.find("warm").has_value();
  });
  h.service.release();
  relocation.join();
  EXPECT_TRUE(registry_filled_first);
  catalogs::testing::close_and_join(*handle);
  h.loop->run_pending();
}

}  // namespace
}  // namespace morvane::desktop::lut_catalog
