#include "desktop/lottie_stickers/lottie_stickers.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::lottie_stickers {
namespace {

using catalogs::testing::CatalogItem;
using catalogs::testing::CatalogService;
using catalogs::testing::StubDirectories;
using catalogs::testing::TestUiLoop;

// A one-second composition of the declared size with one red solid layer.
std::string lottie_document(std::uint32_t width, std::uint32_t height) {
  return fmt::format(
      R"({{"v":"5.7.0","fr":30,"ip":0,"op":30,"w":{0},"h":{1},"nm":"s","ddd":0,"assets":[],"layers":[)"
      R"({{"ddd":0,"ind":1,"ty":1,"nm":"solid","sr":1,"ks":{{"o":{{"a":0,"k":100}},"r":{{"a":0,"k":0}},)"
      R"("p":{{"a":0,"k":[0,0,0]}},"a":{{"a":0,"k":[0,0,0]}},"s":{{"a":0,"k":[100,100,100]}}}},"ao":0,)"
      R"("sw":{0},"sh":{1},"sc":"#ff0000","ip":0,"op":30,"st":0,"bm":0}}]}})",
      width, height);
}

struct Harness {
  CatalogService service{"/v1/assets/lottie"};
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<StubDirectories> directories = std::make_shared<StubDirectories>();
  std::shared_ptr<LottieStickersState> state = std::make_shared<LottieStickersState>();
  LottieRegistry registry;
  std::vector<std::string> statuses;

  Harness() {
    directories->paths[catalogs::catalog_cache_id] = dir / "catalog";
    directories->paths[catalogs::lottie_cache_id] = dir / "lottie";
    loop->after_each = [this] { statuses.push_back(state->status); };
  }
  std::filesystem::path cached(const std::string& id) const { return dir / "lottie" / (id + ".json"); }

  void load() {
    catalogs::CatalogServices services{loop, directories, nullptr};
    const LottieWorker worker{std::move(services), UiHandle<LottieStickersState>::bind_here(state), registry,
                              service.base()};
    load_lottie_catalog(worker);
    loop->run_pending();
  }
  // Stickers served under "<id>.json"; the catalogue lists them in this order.
  void serve(const std::vector<std::string>& ids) {
    std::vector<CatalogItem> items;
    for (const std::string& id : ids) {
      service.set_file(id + ".json", lottie_document(1024, 768));
      items.push_back({id, "Sticker " + id, service.file_url(id + ".json"), ""});
    }
    service.set_catalog(catalogs::testing::catalog_json(items, "lottie"));
  }
  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : state->items) ids.push_back(row.id);
    return ids;
  }
};

TEST(LottieCatalog, DownloadsOnceThenReusesTheCachedFiles) {
  Harness h;
  h.serve({"star", "heart"});
  h.load();
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "results"}));
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"star", "heart"}));
  EXPECT_EQ(h.state->items[0].name, "Sticker star");
  // The thumbnail is the first frame at the capped render size.
  const RgbaImage& thumb = h.state->items[0].image;
  EXPECT_EQ(thumb.width, 512u);
  EXPECT_EQ(thumb.height, 384u);
  ASSERT_TRUE(thumb.is_well_formed());
  EXPECT_EQ(thumb.pixels[0], 255);
  // The registry keeps the declared size.
  EXPECT_EQ(h.registry.find("star"), (LottieAsset{h.cached("star"), 1024, 768}));
  EXPECT_EQ(h.service.total_downloads(), 2);

  h.load();
  EXPECT_EQ(h.service.total_downloads(), 2);
  EXPECT_EQ(h.state->status, "results");
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"star", "heart"}));
  EXPECT_EQ(h.state->items[1].image.width, 512u);
}

TEST(LottieCatalog, ACorruptCachedFileIsDeletedAndFetchedAgainNextLoad) {
  Harness h;
  h.serve({"star", "heart"});
  h.load();
  std::ofstream(h.cached("heart"), std::ios::trunc) << "{\"v\":";
  h.load();
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"star"});
  EXPECT_FALSE(h.registry.find("heart").has_value());
  EXPECT_FALSE(std::filesystem::exists(h.cached("heart")));
  const auto skipped = morvane::testing::captured_logs("asset=heart");
  ASSERT_FALSE(skipped.empty());
  EXPECT_NE(skipped.back().find("lottie asset skipped: "), std::string::npos) << skipped.back();
  EXPECT_NE(skipped.back().find("lottie: "), std::string::npos) << skipped.back();

  h.load();
  EXPECT_EQ(h.service.downloads("heart.json"), 2);
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"star", "heart"}));
}

TEST(LottieCatalog, IdsThatAreNotPlainFileNamesAreSkippedWritingNothingOutside) {
  Harness h;
  h.service.set_file("evil.json", lottie_document(64, 64));
  const std::string url = h.service.file_url("evil.json");
  h.service.set_catalog(catalogs::testing::catalog_json(
      {{"../escape", "up", url, ""}, {"sub/dir", "down", url, ""}, {"back\\\\slash", "bs", url, ""},
       {"c:colon", "colon", url, ""}, {"local", "local", "file:///etc/hostname", ""}, {"ok", "fine", url, ""}},
      "lottie"));
  h.load();
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"ok"});
  EXPECT_EQ(h.service.downloads("evil.json"), 1);
  EXPECT_EQ(h.dir.entries(), (std::vector<std::string>{"catalog", "lottie"}));
  std::vector<std::string> cached;
  for (const auto& entry : std::filesystem::directory_iterator(h.dir / "lottie")) cached.push_back(entry.path().filename());
  EXPECT_EQ(cached, std::vector<std::string>{"ok.json"});
  for (const char* id : {"asset=../escape", "asset=sub/dir", "asset=c:colon"})
    EXPECT_EQ(morvane::testing::captured_logs(std::string("lottie id is not a plain file name; skipped ") + id).size(),
              1u)
        << id;
  EXPECT_EQ(morvane::testing::captured_logs("only http and https URLs can be downloaded asset=local").size(), 1u);
}

TEST(LottieCatalog, AStickerThatLeftTheCatalogueLeavesTheRegistryButKeepsItsFile) {
  Harness h;
  h.serve({"star", "heart"});
  h.load();
  h.serve({"star"});
  h.load();
  EXPECT_EQ(h.registry.snapshot().size(), 1u);
  EXPECT_FALSE(h.registry.find("heart").has_value());
  EXPECT_TRUE(std::filesystem::exists(h.cached("heart")));

  h.service.set_catalog(R"({"entries":[]})");
  h.load();
  EXPECT_EQ(h.state->status, "empty");
  EXPECT_TRUE(h.registry.snapshot().empty());
}

TEST(LottieCatalog, MissingCacheDirectoriesFailBeforeLoading) {
  struct Case {
    storage::CacheId missing;
    const char* message;
  };
  for (const Case& c : {Case{catalogs::catalog_cache_id, "catalog cache has no disk path"},
                        Case{catalogs::lottie_cache_id, "Lottie cache has no disk path"}}) {
    Harness h;
    h.directories->paths.erase(c.missing);
    h.load();
    EXPECT_EQ(h.statuses, std::vector<std::string>{"error"});
    EXPECT_EQ(h.state->message, c.message);
    EXPECT_EQ(h.service.catalog_requests(), 0);
  }
}

TEST(LottieCatalog, WithoutTheServiceTheKeptCatalogueListsTheCachedStickers) {
  Harness h;
  h.serve({"star", "heart"});
  h.load();
  std::filesystem::remove(h.cached("heart"));
  h.service.drop_file("heart.json");
  h.service.fail_with(503);
  h.load();
  EXPECT_EQ(h.state->status, "results");
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"star"});  // heart's download failed too
}

}  // namespace
}  // namespace morvane::desktop::lottie_stickers
