#include "cloud/catalog.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/cloud/loopback_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* one_entry = R"({"entries":[{"id":"a","kind":"sfx","name":"Boom","file_url":"https://f/a"}]})";
constexpr const char* other_entry = R"({"entries":[{"id":"b","kind":"lut","name":"Warm","file_url":"https://f/b"}]})";

TEST(CatalogRecordTest, EntriesFollowTheReaderRules) {
  struct Case {
    std::string entry;
    std::string error;  // empty: reads
    std::string reason;
  };
  const Case cases[] = {
      {R"({"id":"a","kind":"sfx","name":"n"})", "missing field `file_url`", "file_url is required"},
      {R"({"id":"a","kind":"sfx","name":"n","file_url":"u","category":null})", "invalid type: null",
       "category is not optional"},
      {R"({"id":"a","kind":"sfx","name":"n","file_url":"u","size_bytes":-1})", "invalid value", "sizes are unsigned"},
      {R"({"id":"a","kind":"sfx","name":"n","file_url":"u","slot_count":4294967296})", "invalid value",
       "slot_count is 32 bits"},
      {R"({"id":"a","kind":"sfx","name":"n","file_url":"u","size_bytes":1.5})", "invalid", "sizes are integers"},
      {R"({"id":"a","id":"b","kind":"sfx","name":"n","file_url":"u"})", "duplicate field `id`", "key given twice"},
      {R"(["a","sfx","n"])", "invalid length", "array form without its required file_url"},
      {R"({"id":"a","kind":"sfx","name":"n","file_url":"u","preview_url":null,"x":{}})", "", "null preview"},
  };
  for (const auto& c : cases) {
    auto read = read_answer(std::string(R"({"entries":[)") + c.entry + "]}", read_catalog_response);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << c.reason << ": " << read.error().text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.reason;
      EXPECT_NE(read.error().text.find(c.error), std::string::npos) << c.reason << ": " << read.error().text;
    }
  }
}

TEST(CatalogRecordTest, KindsOptionalsAndTheArrayForm) {
  auto read = read_answer(R"({"entries":[
      {"id":"a","kind":"brush","name":"n","file_url":"u","preview_url":null,"duration_seconds":2},
      {"id":"b","kind":"template","name":"m","file_url":"v","preview_url":"p","min_schema_version":2,"slot_count":3},
      ["c","lottie","o","cat",["t1"],"w"]]})",
                          read_catalog_response);
  ASSERT_TRUE(read.has_value()) << read.error().text;
  ASSERT_EQ(read->entries.size(), 3u);
  EXPECT_EQ(read->entries[0].kind, CatalogKind::Unknown);
  EXPECT_EQ(read->entries[0].preview_url, std::nullopt);
  EXPECT_EQ(read->entries[0].duration_seconds, 2.0);
  EXPECT_EQ(read->entries[1].kind, CatalogKind::Template);
  EXPECT_EQ(read->entries[1].preview_url, "p");
  EXPECT_EQ(read->entries[1].min_schema_version, 2u);
  EXPECT_EQ(read->entries[1].slot_count, 3u);
  CatalogEntry expected{.id = "c", .kind = CatalogKind::Lottie, .name = "o", .category = "cat", .tags = {"t1"},
                        .file_url = "w", .preview_url = std::nullopt, .size_bytes = 0, .checksum_sha256 = "",
                        .min_schema_version = std::nullopt, .author = "", .license = "",
                        .duration_seconds = std::nullopt, .slot_count = std::nullopt};
  EXPECT_EQ(read->entries[2], expected);
}

// A catalogue service whose answers the test sets, recording If-None-Match.
struct CatalogService {
  LoopbackServer server;
  std::mutex mutex;
  int status = 200;
  std::string body = one_entry;
  std::optional<std::string> etag;
  std::vector<std::optional<std::string>> if_none_match;

  CatalogService() {
    server.server.Get("/v1/assets/sfx", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      if_none_match.push_back(req.has_header("If-None-Match") ? std::optional(req.get_header_value("If-None-Match"))
                                                              : std::nullopt);
      res.status = status;
      if (etag) res.set_header("ETag", *etag);
      if (status != 304) res.set_content(body, "application/json");
    });
  }
};

TEST(CatalogFetchTest, EtagIsStoredVerbatimAndAnUnchangedCatalogueCostsA304) {
  morvane::testing::TempDir dir;
  CatalogService service;
  service.etag = R"(W/"v1")";
  auto client = CloudClient::without_session(service.server.base() + "/", dir.path());
  const auto cache_file = dir.path() / "catalogs" / "sfx.json";

  auto first = fetch_sfx_catalog(client);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->entries.at(0).id, "a");
  EXPECT_EQ(service.if_none_match.at(0), std::nullopt);
  EXPECT_EQ(read_file(cache_file), std::string(R"(W/"v1")") + "\n" + one_entry);
  const auto written_at = std::filesystem::last_write_time(cache_file);

  service.status = 304;
  auto second = fetch_sfx_catalog(client);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(service.if_none_match.at(1), R"(W/"v1")");
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(cache_file), std::string(R"(W/"v1")") + "\n" + one_entry);
  EXPECT_EQ(std::filesystem::last_write_time(cache_file), written_at);
  // Nothing but the cache file is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache_file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CatalogFetchTest, WithoutEtagNothingIsConditionalButTheCopyStillServesWhenTheServiceFails) {
  morvane::testing::TempDir dir;
  CatalogService service;
  auto client = CloudClient::without_session(service.server.base(), dir.path());
  ASSERT_TRUE(fetch_sfx_catalog(client).has_value());
  EXPECT_EQ(read_file(dir.path() / "catalogs" / "sfx.json"), std::string("\n") + one_entry);

  service.status = 503;
  service.body = "down";
  auto stale = fetch_sfx_catalog(client);
  ASSERT_TRUE(stale.has_value()) << stale.error().message();
  EXPECT_EQ(stale->entries.at(0).id, "a");
  EXPECT_EQ(service.if_none_match.at(1), std::nullopt);
  EXPECT_FALSE(morvane::testing::captured_logs("serving stale catalog sfx.json after: server returned 503: down").empty());
}

TEST(CatalogFetchTest, ServiceDownWithACorruptCacheGivesTheNetworkError) {
  morvane::testing::TempDir dir;
  std::string base;
  {
    LoopbackServer gone;
    base = gone.base();
  }
  write_file(dir.path() / "catalogs" / "sfx.json", "\"e\"\n{broken");
  auto answer = fetch_sfx_catalog(CloudClient::without_session(base, dir.path()));
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is<CloudError::Network>()) << answer.error().message();
}

TEST(CatalogFetchTest, UnusableCacheFilesAndBadAnswers) {
  morvane::testing::TempDir dir;
  CatalogService service;
  auto client = CloudClient::without_session(service.server.base(), dir.path());
  const auto cache_file = dir.path() / "catalogs" / "sfx.json";
  const std::string url = service.server.url("/v1/assets/sfx");

  // No line feed: no cached copy, so no If-None-Match.
  write_file(cache_file, R"("e")");
  ASSERT_TRUE(fetch_sfx_catalog(client).has_value());
  EXPECT_EQ(service.if_none_match.at(0), std::nullopt);

  // A 200 whose body does not parse leaves the previous copy alone.
  const std::string before = read_file(cache_file);
  service.body = R"({"entries":[{"id":"x"}]})";
  auto bad = fetch_sfx_catalog(client);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "bad response: " + url + ": missing field `kind`");
  EXPECT_EQ(read_file(cache_file), before);

  // A 304 with a corrupt cached body.
  write_file(cache_file, "\"e\"\n[1");
  service.status = 304;
  auto stale = fetch_sfx_catalog(client);
  ASSERT_FALSE(stale.has_value());
  EXPECT_TRUE(stale.error().message().starts_with("bad response: " + url + ": stale cache: "))
      << stale.error().message();

  // A 304 although nothing was cached.
  std::filesystem::remove(cache_file);
  auto unexpected = fetch_sfx_catalog(client);
  ASSERT_FALSE(unexpected.has_value());
  EXPECT_TRUE(unexpected.error().is<CloudError::BadResponse>());
}

TEST(CatalogFetchTest, ABodyTooBigToReadIsReportedNotReplacedByTheCachedCopy) {
  morvane::testing::TempDir dir;
  CatalogService service;
  auto client = CloudClient::without_session(service.server.base(), dir.path());
  ASSERT_TRUE(fetch_sfx_catalog(client).has_value());
  service.body = std::string(text_body_limit + 1, ' ');
  auto answer = fetch_sfx_catalog(client);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(),
            "network: " + service.server.url("/v1/assets/sfx") + ": reading body: response too big for into_string");
}

TEST(CatalogFetchTest, ClientWithoutCacheDirectoryNeverTouchesDisk) {
  morvane::testing::TempDir dir;
  CatalogService service;
  service.etag = "\"v1\"";
  auto client = CloudClient::without_session(service.server.base(), std::nullopt);
  ASSERT_TRUE(fetch_sfx_catalog(client).has_value());
  service.body = other_entry;
  auto second = fetch_sfx_catalog(client);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->entries.at(0).id, "b");
  EXPECT_EQ(service.if_none_match, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  service.status = 500;
  EXPECT_FALSE(fetch_sfx_catalog(client).has_value());
}

TEST(CatalogFetchTest, EachWrapperUsesItsPathAndCacheFile) {
  morvane::testing::TempDir dir;
  LoopbackServer server;
  for (const char* path : {"/v1/assets/text-presets", "/v1/assets/sfx", "/v1/assets/luts", "/v1/assets/lottie",
                           "/v1/templates"}) {
    server.server.Get(path, [path](const httplib::Request&, httplib::Response& res) {
      res.set_header("ETag", path);
      res.set_content(R"({"entries":[]})", "application/json");
    });
  }
  auto client = CloudClient::without_session(server.base(), dir.path());
  ASSERT_TRUE(fetch_text_presets_catalog(client).has_value());
  ASSERT_TRUE(fetch_sfx_catalog(client).has_value());
  ASSERT_TRUE(fetch_lut_catalog(client).has_value());
  ASSERT_TRUE(fetch_lottie_catalog(client).has_value());
  ASSERT_TRUE(fetch_templates_catalog(client).has_value());
  const auto catalogs = dir.path() / "catalogs";
  EXPECT_EQ(read_file(catalogs / "text-presets.json"), "/v1/assets/text-presets\n{\"entries\":[]}");
  EXPECT_EQ(read_file(catalogs / "sfx.json"), "/v1/assets/sfx\n{\"entries\":[]}");
  EXPECT_EQ(read_file(catalogs / "luts.json"), "/v1/assets/luts\n{\"entries\":[]}");
  EXPECT_EQ(read_file(catalogs / "lottie.json"), "/v1/assets/lottie\n{\"entries\":[]}");
  EXPECT_EQ(read_file(catalogs / "templates.json"), "/v1/templates\n{\"entries\":[]}");
}

}  // namespace
}  // namespace morvane::cloud
