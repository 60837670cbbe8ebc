#include "desktop/text_presets/text_presets.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::text_presets {
namespace {

using catalogs::testing::CatalogItem;
using catalogs::testing::CatalogService;
using catalogs::testing::StubDirectories;
using catalogs::testing::TestUiLoop;

std::string preset_json(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":")" + id + R"( name","font_size":40,"fill":[10,20,30,255])" + extra + "}";
}
std::string pack(const std::vector<std::string>& presets) {
  std::string out = R"({"presets":[)";
  for (std::size_t i = 0; i < presets.size(); ++i) out += (i ? "," : "") + presets[i];
  return out + "]}";
}

// One catalogue service, a catalogue cache and a state record on the test
// thread, with the status after every closure recorded.
struct Harness {
  CatalogService service{"/v1/assets/text-presets"};
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<StubDirectories> directories = std::make_shared<StubDirectories>();
  std::shared_ptr<TextPresetsState> state = std::make_shared<TextPresetsState>();
  PresetRegistry registry;
  std::vector<std::string> statuses;

  Harness() {
    directories->paths[catalogs::catalog_cache_id] = dir / "catalog";
    loop->after_each = [this] {
      if (state) statuses.push_back(state->status);
    };
  }

  TextPresetsWorker worker() {
    return TextPresetsWorker{{loop, directories, nullptr}, UiHandle<TextPresetsState>::bind_here(state), registry,
                             service.base()};
  }
  void load() {
    load_text_preset_catalog(worker());
    loop->run_pending();
  }
  void serve(const std::vector<std::pair<std::string, std::string>>& packs) {
    std::vector<CatalogItem> items;
    for (const auto& [id, body] : packs) {
      service.set_file(id + ".json", body);
      items.push_back({id, id, service.file_url(id + ".json"), ""});
    }
    service.set_catalog(catalogs::testing::catalog_json(items, "text_preset"));
  }
  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : state->items) ids.push_back(row.id);
    return ids;
  }
};

TEST(TextPresetCatalog, LoadsEveryGoodPackSkipsABadOneAndDropsFonts) {
  Harness h;
  h.serve({{"first", pack({preset_json("title", R"(,"sample_text":"Hello","animation_combo":"wave")"),
                           preset_json("shared", R"(,"font_family":"Comic Serif")")})},
           {"broken", pack({preset_json("lost")}) + " and more"},
           {"second", pack({preset_json("shared", R"(,"sample_text":"later")")})}});
  h.load();

  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "results"}));
  EXPECT_EQ(h.state->message, "");
  EXPECT_EQ(h.row_ids(), (std::vector<std::string>{"title", "shared", "shared"}));
  const TextPresetRow& title = h.state->items[0];
  EXPECT_EQ(title.sample, "Hello");
  EXPECT_EQ(title.fill, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_TRUE(title.animated);
  EXPECT_EQ(h.state->items[1].sample, "shared name");  // no sample text: the name
  EXPECT_FALSE(h.state->items[1].animated);

  const auto registry = h.registry.snapshot();
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.at("shared").sample_text, "later");  // the pack read last wins
  EXPECT_EQ(registry.count("lost"), 0u);

  const auto skipped = morvane::testing::captured_logs("text preset pack skipped: ");
  ASSERT_FALSE(skipped.empty());
  EXPECT_NE(skipped.back().find("trailing characters"), std::string::npos) << skipped.back();
  EXPECT_NE(skipped.back().find("pack=broken"), std::string::npos) << skipped.back();
  EXPECT_NE(skipped.back().find("morvane_desktop::text_presets"), std::string::npos) << skipped.back();

  const auto fallback = morvane::testing::captured_logs(
      "preset font is not bundled with Morvane; falling back to the default sans preset=shared");
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_NE(fallback[0].find("font=\"Comic Serif\""), std::string::npos) << fallback[0];
  // The first "shared" named the font; the one kept did not, and neither keeps a family.
  EXPECT_EQ(registry.at("shared").font_family, "");
}

TEST(TextPresetCatalog, FetchFailuresUseTheKeptCopyWhenThereIsOne) {
  Harness h;
  h.service.fail_with(503);
  h.load();
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "error"}));
  EXPECT_EQ(h.state->message, "The preset catalog is busy \u2014 try again in a moment.");

  h.service.fail_with(404);
  h.load();
  EXPECT_EQ(h.state->message, "The preset catalog rejected the request (404).");

  h.serve({{"p", pack({preset_json("one")})}});
  h.load();
  EXPECT_EQ(h.state->status, "results");
  EXPECT_EQ(h.state->message, "");

  for (int status : {503, 404}) {
    h.service.fail_with(status);
    h.load();
    EXPECT_EQ(h.state->status, "results") << status;
    EXPECT_EQ(h.row_ids(), std::vector<std::string>{"one"}) << status;
  }
}

TEST(TextPresetCatalog, AnUnchangedCatalogueIsAnsweredWithNotModified) {
  Harness h;
  h.serve({{"p", pack({preset_json("one")})}});
  h.load();
  h.load();
  EXPECT_EQ(h.service.catalog_requests(), 2);
  EXPECT_EQ(h.service.not_modified(), 1);
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"one"});
  EXPECT_EQ(h.service.downloads("p.json"), 2);  // packs are fetched by every load
}

TEST(TextPresetCatalog, AFailedLoadAfterAGoodOneKeepsTheRowsUnderError) {
  Harness h;
  h.serve({{"p", pack({preset_json("one")})}});
  h.load();
  h.service.set_catalog("{not json");
  h.load();
  EXPECT_EQ(h.state->status, "error");
  EXPECT_EQ(h.state->message, "The preset catalog sent an unexpected response.");
  EXPECT_EQ(h.row_ids(), std::vector<std::string>{"one"});
  EXPECT_TRUE(h.registry.find("one").has_value());
}

TEST(TextPresetCatalog, ACatalogueCacheWithoutDiskPathFailsBeforeLoading) {
  Harness h;
  h.directories->paths.clear();
  h.load();
  EXPECT_EQ(h.statuses, std::vector<std::string>{"error"});
  EXPECT_EQ(h.state->message, "catalog cache has no disk path");
  EXPECT_EQ(h.service.catalog_requests(), 0);
}

TEST(TextPresetCatalog, EmptyCataloguesAndFailedPacksEndEmptyWithoutAPackFileLeft) {
  Harness h;
  h.service.set_catalog(catalogs::testing::catalog_json(
      {{"missing", "missing", h.service.file_url("missing.json"), ""},
       {"local", "local", "file:///etc/hostname", ""}},
      "text_preset"));
  h.load();
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "empty"}));
  EXPECT_TRUE(h.state->items.empty());
  EXPECT_TRUE(h.registry.snapshot().empty());
  EXPECT_FALSE(std::filesystem::exists(h.dir / "catalog" / pack_file_name));
  EXPECT_EQ(morvane::testing::captured_logs("pack=local").size(), 1u);  // never fetched, only skipped
  EXPECT_EQ(morvane::testing::captured_logs("pack=missing").size(), 1u);

  h.service.set_catalog(R"({"entries":[]})");
  h.load();
  EXPECT_EQ(h.state->status, "empty");
}

TEST(TextPresetCatalog, WithEveryPackGoneALaterLoadEmptiesTheRegistry) {
  Harness h;
  h.serve({{"p", pack({preset_json("one")})}});
  h.load();
  h.service.drop_file("p.json");
  h.load();
  EXPECT_EQ(h.state->status, "empty");
  EXPECT_TRUE(h.state->items.empty());
  EXPECT_TRUE(h.registry.snapshot().empty());
}

TEST(TextPresetCatalog, AClosureFindingItsRecordGoneSetsNothing) {
  Harness h;
  h.serve({{"p", pack({preset_json("one")})}});
  auto worker = h.worker();
  load_text_preset_catalog(worker);
  std::weak_ptr<TextPresetsState> weak = h.state;
  h.state.reset();
  EXPECT_EQ(h.loop->run_pending(), 2u);
  EXPECT_TRUE(weak.expired());
  // The worker carries on: the registry is filled all the same.
  EXPECT_TRUE(h.registry.find("one").has_value());
}

TEST(TextPresetCatalog, RetriesDuringALoadMakeThatManyMoreLoadsInOrder) {
  Harness h;
  h.serve({{"p", pack({preset_json("one")})}});
  h.service.hold();
  // The base URL is read once, when the thread starts.
  struct CountingBaseUrl final : catalogs::ApiBaseUrlSource {
    std::string url;
    mutable std::atomic<int> reads{0};
    std::string api_base_url() const override {
      ++reads;
      return url;
    }
  };
  auto base_url = std::make_shared<CountingBaseUrl>();
  base_url->url = h.service.base();
  auto handle =
      spawn_text_presets_worker(UiHandle<TextPresetsState>::bind_here(h.state), h.registry, {h.loop, h.directories, base_url});
  ASSERT_TRUE(handle.has_value()) << handle.error();
  auto retry = text_presets_retry_handler(handle->sender);
  retry();
  h.loop->pump_until([&] { return h.service.catalog_requests() == 1; });
  retry();
  retry();
  h.service.release();
  h.loop->pump_until([&] { return h.statuses.size() == 6; });
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "results", "loading", "results", "loading", "results"}));
  EXPECT_EQ(h.service.catalog_requests(), 3);
  EXPECT_EQ(base_url->reads, 1);
  retry = nullptr;
  catalogs::testing::close_and_join(*handle);
}

}  // namespace
}  // namespace morvane::desktop::text_presets
