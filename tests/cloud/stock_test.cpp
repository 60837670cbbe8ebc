#include "cloud/stock.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cloud/loopback_server.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

constexpr const char* file_ok = R"({"url":"https://f/1.mp4"})";

std::string item_with(const std::string& extra, const std::string& files = std::string("[") + file_ok + "]") {
  return R"({"id":"7","provider":"pexels","kind":"video","thumbnail_url":"https://t/7.jpg","files":)" + files + extra +
         "}";
}

std::string page_of(const std::string& item) { return R"({"items":[)" + item + R"(],"page":1,"has_more":false})"; }

TEST(StockRecordTest, PagesFollowTheReaderRules) {
  struct Case {
    std::string page;
    std::string error;  // empty: reads
    std::string reason;
  };
  const Case cases[] = {
      {page_of(item_with("")), "", "the required fields alone"},
      {page_of(item_with(R"(,"duration_seconds":null,"extra":[1])")), "", "null duration, unknown key"},
      {page_of(item_with("", "[]")), "", "no files is still an item"},
      {R"({"items":[],"page":1,"has_more":true,"next":"x"})", "", "extra top-level key"},
      {page_of(item_with("", R"([{"quality":"hd"}])")), "missing field `url`", "a file needs its url"},
      {page_of(item_with("", R"([{"url":"u","width":-1}])")), "invalid value", "negative width"},
      {page_of(item_with("", R"([{"url":"u","width":1.5}])")), "invalid", "fractional width"},
      {page_of(item_with("", R"([{"url":"u","height":4294967296}])")), "invalid value", "height beyond 32 bits"},
      {page_of(item_with(R"(,"width":-3)")), "invalid value", "negative item width"},
      {page_of(R"({"id":"7","provider":"pexels","kind":"video","files":[]})"), "missing field `thumbnail_url`",
       "thumbnail_url is required"},
      {page_of(R"({"id":"7","provider":"pexels","kind":"video","thumbnail_url":"t"})"), "missing field `files`",
       "files is required"},
      {page_of(R"({"id":"7","provider":"pexels","kind":"gif","thumbnail_url":"t","files":[]})"), "unknown variant",
       "an unknown kind fails the page"},
      {page_of(R"({"id":7,"provider":"pexels","kind":"photo","thumbnail_url":"t","files":[]})"), "invalid type",
       "ids are texts"},
      {R"({"items":[],"items":[],"page":1,"has_more":false})", "duplicate field `items`", "items twice"},
      {R"({"items":[],"page":-1,"has_more":false})", "invalid value", "negative page"},
      {R"({"items":[],"page":4294967296,"has_more":false})", "invalid value", "page beyond 32 bits"},
      {R"({"items":[],"has_more":false})", "missing field `page`", "page is required"},
      {R"({"items":[],"page":1})", "missing field `has_more`", "has_more is required"},
  };
  for (const auto& c : cases) {
    auto read = read_answer(c.page, read_stock_search_response);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.reason << ": " << read.error().text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.reason;
      EXPECT_NE(read.error().text.find(c.error), std::string::npos) << c.reason << ": " << read.error().text;
    }
  }
}

TEST(StockRecordTest, DefaultsProvidersAndKinds) {
  auto read = read_answer(R"({"has_more":true,"page":3,"items":[
      {"id":"a","provider":"flickr","kind":"photo","thumbnail_url":"t","files":[
          {"url":"u2","quality":"large","width":1920,"height":1080,"content_type":"image/jpeg","size_bytes":5000000000},
          {"url":"u1"}]},
      {"id":"b","provider":"pixabay","kind":"audio","thumbnail_url":"","files":[],"duration_seconds":2.5,
       "author":"Ann","attribution":"by Ann","license":"L","source_url":"s","width":4,"height":3}]})",
                          read_stock_search_response);
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->page, 3u);
  EXPECT_TRUE(read->has_more);
  ASSERT_EQ(read->items.size(), 2u);
  const StockItem& a = read->items[0];
  EXPECT_EQ(a.provider, StockProvider::Other);
  EXPECT_EQ(a.kind, StockKind::Photo);
  EXPECT_EQ(a.author, "");
  EXPECT_EQ(a.license, "");
  EXPECT_EQ(a.attribution, "");
  EXPECT_EQ(a.source_url, "");
  EXPECT_EQ(a.width, 0u);
  EXPECT_EQ(a.duration_seconds, std::nullopt);
  ASSERT_EQ(a.files.size(), 2u);
  EXPECT_EQ(a.files[0], (StockFile{"u2", "large", 1920, 1080, "image/jpeg", 5'000'000'000ull}));
  EXPECT_EQ(a.files[1], (StockFile{"u1", "", 0, 0, "", 0}));
  const StockItem& b = read->items[1];
  EXPECT_EQ(b.provider, StockProvider::Pixabay);
  EXPECT_EQ(b.kind, StockKind::Audio);
  EXPECT_EQ(b.duration_seconds, 2.5);
  EXPECT_EQ(b.author, "Ann");
  EXPECT_EQ(b.width, 4u);
  EXPECT_EQ(b.height, 3u);

  EXPECT_EQ(parse_stock_kind("video"), StockKind::Video);
  EXPECT_EQ(parse_stock_kind("Video"), std::nullopt);
  EXPECT_EQ(stock_kind_text(StockKind::Audio), "audio");
}

TEST(StockSearchPathTest, QueryIsFormEncodedInOrder) {
  struct Case {
    std::string query;
    StockKind kind;
    std::uint32_t page;
    std::string path;
  };
  const Case cases[] = {
      {"two words", StockKind::Photo, 1, "/v1/stock/search?q=two+words&kind=photo&page=1"},
      {"", StockKind::Video, 12, "/v1/stock/search?q=&kind=video&page=12"},
      {" a&b=c+d/é ", StockKind::Audio, 4294967295u,
       "/v1/stock/search?q=+a%26b%3Dc%2Bd%2F%C3%A9+&kind=audio&page=4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(stock_search_path(c.query, c.kind, c.page), c.path) << c.query;
}

struct SearchRoute {
  std::mutex mutex;
  std::string q, kind, page;
  bool had_authorization = false;
  int status = 200;
  std::string body;

  void install(LoopbackServer& server) {
    server.server.Get("/v1/stock/search", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      q = req.get_param_value("q");
      kind = req.get_param_value("kind");
      page = req.get_param_value("page");
      had_authorization = req.has_header("Authorization");
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
};

TEST(StockCloudSearchTest, SendsTheQueryWithoutSessionAndReturnsThePageAsSent) {
  LoopbackServer server;
  SearchRoute route;
  route.install(server);
  route.body = R"({"items":[{"id":"9","provider":"pixabay","kind":"photo","thumbnail_url":"t",
                   "files":[{"url":"b"},{"url":"a"}]}],"page":7,"has_more":true})";
  // A signed-in client's token is not sent to a search that needs no account.
  for (const bool signed_in : {false, true}) {
    auto client = signed_in ? CloudClient::make(server.base(), "secret-token")
                            : CloudClient::without_session(server.base(), std::nullopt);
    auto page = search_stock_cloud(client, "two words", StockKind::Photo, 1);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(route.q, "two words");
    EXPECT_EQ(route.kind, "photo");
    EXPECT_EQ(route.page, "1");
    EXPECT_FALSE(route.had_authorization) << signed_in;
    EXPECT_EQ(page->page, 7u) << "the service's page number is kept";
    EXPECT_TRUE(page->has_more);
    ASSERT_EQ(page->items.size(), 1u);
    ASSERT_EQ(page->items[0].files.size(), 2u);
    EXPECT_EQ(page->items[0].files[0].url, "b") << "files keep the service's order";
  }
}

TEST(StockCloudSearchTest, FailuresBecomeCloudErrors) {
  LoopbackServer server;
  SearchRoute route;
  route.install(server);
  auto client = CloudClient::without_session(server.base(), std::nullopt);
  const std::string url = server.url("/v1/stock/search");

  route.status = 500;
  route.body = "down";
  auto failed = search_stock_cloud(client, "x", StockKind::Video, 2);
  ASSERT_FALSE(failed.has_value());
  ASSERT_TRUE(failed.error().is<CloudError::Server>());
  EXPECT_EQ(failed.error().status(), 500);
  EXPECT_TRUE(failed.error().retryable());

  route.status = 404;
  failed = search_stock_cloud(client, "x", StockKind::Video, 2);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().status(), 404);
  EXPECT_FALSE(failed.error().retryable());

  route.status = 200;
  route.body = "<html>";
  failed = search_stock_cloud(client, "x", StockKind::Video, 2);
  ASSERT_FALSE(failed.has_value());
  ASSERT_TRUE(failed.error().is<CloudError::BadResponse>());
  EXPECT_TRUE(failed.error().get_if<CloudError::BadResponse>()->text.starts_with(url + ": ")) << failed.error().message();
  EXPECT_EQ(failed.error().message().find('?'), std::string::npos) << "no query in the context";

  route.body = page_of(R"({"id":"7","provider":"pexels","kind":"gif","thumbnail_url":"t","files":[]})");
  failed = search_stock_cloud(client, "x", StockKind::Video, 2);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<CloudError::BadResponse>()) << failed.error().message();
}

}  // namespace
}  // namespace morvane::cloud
