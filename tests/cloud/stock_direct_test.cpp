#include "cloud/stock_direct.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/outside.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/cloud/loopback_server.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

json::Value parse(const std::string& text) { return json::Value::parse(text); }

// ---- mappers -----------------------------------------------------------------

TEST(PexelsMapperTest, Photos) {
  auto item = map_pexels_photo(parse(R"({"id":12,"width":4000,"height":3000,"url":"https://px/12",
      "photographer":"Ann","src":{"original":"O","large2x":"L","medium":"M","small":"S"}})"));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->id, "12");
  EXPECT_EQ(item->provider, StockProvider::Pexels);
  EXPECT_EQ(item->kind, StockKind::Photo);
  EXPECT_EQ(item->width, 4000u);
  EXPECT_EQ(item->height, 3000u);
  EXPECT_EQ(item->thumbnail_url, "M");
  EXPECT_EQ(item->attribution, "Photo by Ann on Pexels");
  EXPECT_EQ(item->license, "Pexels License");
  EXPECT_EQ(item->source_url, "https://px/12");
  EXPECT_EQ(item->duration_seconds, std::nullopt);
  ASSERT_EQ(item->files.size(), 2u);
  EXPECT_EQ(item->files[0], (StockFile{"O", "original", 0, 0, "image/jpeg", 0}));
  EXPECT_EQ(item->files[1], (StockFile{"L", "large", 0, 0, "image/jpeg", 0}));

  auto bare = map_pexels_photo(parse(R"({"id":1,"width":-5,"height":1.0,"src":"none","url":3})"));
  ASSERT_TRUE(bare.has_value()) << "a photo without src is still listed";
  EXPECT_TRUE(bare->files.empty());
  EXPECT_EQ(bare->thumbnail_url, "");
  EXPECT_EQ(bare->attribution, "Photo by  on Pexels");
  EXPECT_EQ(bare->width, 0u);
  EXPECT_EQ(bare->height, 0u);
  EXPECT_EQ(bare->source_url, "");

  auto large_only = map_pexels_photo(parse(R"({"id":2,"src":{"original":5,"large2x":"L"},"width":4294967297})"));
  ASSERT_TRUE(large_only.has_value());
  ASSERT_EQ(large_only->files.size(), 1u);
  EXPECT_EQ(large_only->files[0].quality, "large");
  EXPECT_EQ(large_only->width, 1u) << "the low 32 bits are kept";

  for (const std::string skipped : {R"({"id":"12"})", R"({"id":-1})", R"({"id":1.5})", R"({})", R"([1])", "null"})
    EXPECT_FALSE(map_pexels_photo(parse(skipped)).has_value()) << skipped;
}

TEST(PexelsMapperTest, VideosSortTheirFilesLargestFirst) {
  auto item = map_pexels_video(parse(R"({"id":5,"width":1920,"height":1080,"duration":12,"image":"I",
      "url":"https://px/v5","user":{"name":"Bo"},"video_files":[
        {"link":"a","quality":"sd","width":640,"height":360,"file_type":"video/mp4","size":100},
        {"link":"b","quality":"hd","width":1920,"height":1080,"file_type":"video/mp4"},
        {"quality":"none"},
        {"link":"c","quality":"hd","width":1280,"height":720},
        {"link":"d","width":720,"height":1280},
        {"link":"e"},
        "junk"]})"));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->kind, StockKind::Video);
  EXPECT_EQ(item->author, "Bo");
  EXPECT_EQ(item->attribution, "Video by Bo on Pexels");
  EXPECT_EQ(item->duration_seconds, 12.0);
  EXPECT_EQ(item->thumbnail_url, "I");
  std::vector<std::string> order;
  for (const auto& f : item->files) order.push_back(f.url);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "d", "a", "e"})) << "equal areas keep the service's order";
  EXPECT_EQ(item->files[3], (StockFile{"a", "sd", 640, 360, "video/mp4", 100}));

  auto no_links = map_pexels_video(parse(R"({"id":6,"video_files":[{"quality":"hd"}],"duration":"long"})"));
  ASSERT_TRUE(no_links.has_value()) << "listed without files";
  EXPECT_TRUE(no_links->files.empty());
  EXPECT_EQ(no_links->duration_seconds, std::nullopt);

  EXPECT_FALSE(map_pexels_video(parse(R"({"id":7})")).has_value()) << "video_files missing";
  EXPECT_FALSE(map_pexels_video(parse(R"({"id":7,"video_files":{}})")).has_value()) << "video_files not a list";
}

TEST(PixabayMapperTest, PhotosAndVideos) {
  auto photo = map_pixabay_hit(parse(R"({"id":3,"user":"Cy","pageURL":"P","previewURL":"pv",
      "largeImageURL":"L","webformatURL":"W","imageWidth":600,"imageHeight":400})"),
                               StockKind::Photo);
  ASSERT_TRUE(photo.has_value());
  EXPECT_EQ(photo->provider, StockProvider::Pixabay);
  EXPECT_EQ(photo->kind, StockKind::Photo);
  EXPECT_EQ(photo->attribution, "Cy on Pixabay");
  EXPECT_EQ(photo->license, "Pixabay Content License");
  EXPECT_EQ(photo->thumbnail_url, "pv");
  EXPECT_EQ(photo->source_url, "P");
  EXPECT_EQ(photo->width, 600u);
  ASSERT_EQ(photo->files.size(), 2u);
  EXPECT_EQ(photo->files[0], (StockFile{"L", "large", 0, 0, "image/jpeg", 0}));
  EXPECT_EQ(photo->files[1].quality, "web");

  auto video = map_pixabay_hit(parse(R"({"id":4,"user":"Di","duration":7.5,"videos":{
      "large":{"url":"","width":3840,"height":2160},
      "medium":{"url":"M","width":1920,"height":1080,"size":900,"thumbnail":"th"},
      "small":{"url":"S","width":1280,"height":720},
      "tiny":{"url":"T"}}})"),
                               StockKind::Video);
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->kind, StockKind::Video);
  ASSERT_EQ(video->files.size(), 2u) << "the empty large rendition is removed, tiny is not read";
  EXPECT_EQ(video->files[0], (StockFile{"M", "medium", 1920, 1080, "video/mp4", 900}));
  EXPECT_EQ(video->files[1].url, "S");
  EXPECT_EQ(video->width, 1920u);
  EXPECT_EQ(video->height, 1080u);
  EXPECT_EQ(video->thumbnail_url, "th");
  EXPECT_EQ(video->duration_seconds, 7.5);

  auto empty = map_pixabay_hit(parse(R"({"id":8,"videos":[]})"), StockKind::Video);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.empty());
  EXPECT_EQ(empty->width, 0u);
  EXPECT_EQ(empty->attribution, " on Pixabay");

  EXPECT_FALSE(map_pixabay_hit(parse(R"({"id":"8"})"), StockKind::Photo).has_value());
  EXPECT_FALSE(map_pixabay_video_file(parse(R"({"url":null})"), "large").has_value());
}

// ---- search ----------------------------------------------------------------

// One fake service: every request is noted; the answer is set per path.
struct FakeService {
  LoopbackServer server;
  std::mutex mutex;
  struct Hit {
    std::string path;
    std::multimap<std::string, std::string> params;
    std::string authorization;
    bool has_authorization = false;
  };
  std::vector<Hit> hits;
  int status = 200;
  std::string answer = "{}";

  FakeService() {
    server.server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      hits.push_back({req.path, {req.params.begin(), req.params.end()}, req.get_header_value("Authorization"),
                      req.has_header("Authorization")});
      res.status = status;
      res.set_content(answer, "application/json");
    });
  }
};

struct Services {
  FakeService pexels;
  FakeService pixabay;
  StockDirectClient client(std::optional<std::string> pexels_key, std::optional<std::string> pixabay_key) {
    return StockDirectClient::make(std::move(pexels_key), std::move(pixabay_key),
                                   {.pexels_base = pexels.server.base(), .pixabay_base = pixabay.server.base()});
  }
};

constexpr const char* pexels_photos = R"({"page":1,"next_page":"https://px/next","photos":[{"id":1},{"id":"x"},{"id":2}]})";
constexpr const char* pixabay_hits = R"({"total":9,"totalHits":9,"hits":[{"id":30},{"id":31}]})";

std::vector<std::string> ids(const StockSearchResponse& page) {
  std::vector<std::string> out;
  for (const auto& item : page.items) out.push_back(item.id);
  return out;
}

TEST(DirectStockSearchTest, RequestsOfBothServices) {
  Services s;
  s.pexels.answer = pexels_photos;
  s.pixabay.answer = pixabay_hits;
  auto client = s.client("pk", "xk");
  auto page = search_stock_direct(client, "red car", StockKind::Photo, 1);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_EQ(ids(*page), (std::vector<std::string>{"1", "2", "30", "31"})) << "Pexels first";
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->page, 1u);

  ASSERT_EQ(s.pexels.hits.size(), 1u);
  const auto& px = s.pexels.hits[0];
  EXPECT_EQ(px.path, "/v1/search");
  EXPECT_EQ(px.authorization, "pk") << "the key itself, no scheme word";
  EXPECT_EQ(px.params, (std::multimap<std::string, std::string>{{"query", "red car"}, {"page", "1"}, {"per_page", "24"}}));
  ASSERT_EQ(s.pixabay.hits.size(), 1u);
  const auto& pb = s.pixabay.hits[0];
  EXPECT_EQ(pb.path, "/api/");
  EXPECT_FALSE(pb.has_authorization);
  EXPECT_EQ(pb.params, (std::multimap<std::string, std::string>{
                           {"key", "xk"}, {"q", "red car"}, {"page", "1"}, {"per_page", "24"}, {"safesearch", "true"}}));

  s.pexels.answer = R"({"next_page":null,"videos":[{"id":9,"video_files":[]}]})";
  s.pixabay.answer = R"({"totalHits":24,"hits":[{"id":40,"videos":{"small":{"url":"S"}}}]})";
  auto videos = search_stock_direct(client, "sea", StockKind::Video, 1);
  ASSERT_TRUE(videos.has_value()) << videos.error().message();
  EXPECT_EQ(ids(*videos), (std::vector<std::string>{"9", "40"}));
  EXPECT_FALSE(videos->has_more) << "next_page null and 24 hits on page 1";
  EXPECT_EQ(s.pexels.hits.back().path, "/videos/search");
  EXPECT_EQ(s.pixabay.hits.back().path, "/api/videos/");
  EXPECT_EQ(videos->items[1].kind, StockKind::Video);
}

TEST(DirectStockSearchTest, NoKeyOrAudioSendsNothing) {
  Services s;
  struct Case {
    std::optional<std::string> pexels_key, pixabay_key;
    StockKind kind;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, StockKind::Photo},
      {"", "", StockKind::Video},
      {"pk", "xk", StockKind::Audio},
  };
  for (const auto& c : cases) {
    auto client = s.client(c.pexels_key, c.pixabay_key);
    auto page = search_stock_direct(client, "q", c.kind, 4);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, (StockSearchResponse{{}, 4, false}));
  }
  EXPECT_TRUE(s.pexels.hits.empty());
  EXPECT_TRUE(s.pixabay.hits.empty());
}

TEST(DirectStockSearchTest, OneServiceFailingIsDroppedWhenTheOtherFindsItems) {
  struct Case {
    int pexels_status;
    std::string pexels_answer;
    int pixabay_status;
    std::string pixabay_answer;
    std::vector<std::string> items;  // empty: failure expected
    std::optional<std::uint16_t> error_status;
    std::string error_text;  // for a non-status failure: the start of its text
    std::string reason;
  };
  const Case cases[] = {
      {401, "no", 200, pixabay_hits, {"30", "31"}, {}, "", "Pexels refuses, Pixabay finds"},
      {200, pexels_photos, 500, "down", {"1", "2"}, {}, "", "Pixabay fails, Pexels finds"},
      {401, "no", 500, "down", {}, 401, "", "both fail: the Pexels error"},
      {200, R"({"photos":[]})", 429, "slow", {}, 429, "", "Pexels empty, Pixabay fails: the Pixabay error"},
      {200, "not json", 200, R"({"hits":[]})", {}, {}, "/v1/search: ", "unreadable Pexels answer"},
      {200, R"({"photos":{}})", 200, R"([1,2])", {}, {}, "", "odd shapes give no items, no error"},
  };
  for (const auto& c : cases) {
    Services s;
    s.pexels.status = c.pexels_status;
    s.pexels.answer = c.pexels_answer;
    s.pixabay.status = c.pixabay_status;
    s.pixabay.answer = c.pixabay_answer;
    auto client = s.client("pk", "xk");
    auto page = search_stock_direct(client, "q", StockKind::Photo, 1);
    if (c.error_status || !c.error_text.empty()) {
      ASSERT_FALSE(page.has_value()) << c.reason;
      if (c.error_status) EXPECT_EQ(page.error().status(), c.error_status) << c.reason;
      else
        EXPECT_EQ(page.error().get_if<CloudError::BadResponse>()->text.find(s.pexels.server.url(c.error_text)), 0u)
            << c.reason << ": " << page.error().message();
    } else {
      ASSERT_TRUE(page.has_value()) << c.reason << ": " << page.error().message();
      EXPECT_EQ(ids(*page), c.items) << c.reason;
    }
  }
}

TEST(DirectStockSearchTest, PixabayTotalHitsDecidesMorePages) {
  Services s;
  auto client = s.client(std::nullopt, "xk");
  struct Case {
    std::string answer;
    std::uint32_t page;
    bool has_more;
  };
  const Case cases[] = {
      {R"({"totalHits":50,"hits":[{"id":1}]})", 2, true},
      {R"({"totalHits":50,"hits":[{"id":1}]})", 3, false},
      {R"({"totalHits":-50,"hits":[{"id":1}]})", 1, false},
      {R"({"totalHits":"50","hits":[{"id":1}]})", 1, false},
      {R"({"totalHits":18446744073709551615,"hits":[{"id":1}]})", 4294967295u, true},
  };
  for (const auto& c : cases) {
    s.pixabay.answer = c.answer;
    auto page = search_stock_direct(client, "q", StockKind::Photo, c.page);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(page->has_more, c.has_more) << c.answer << " page " << c.page;
    EXPECT_EQ(page->page, c.page);
  }
}

TEST(DirectStockSearchTest, KeysAppearInNoErrorTextOrLogLine) {
  // A key with characters that form encoding changes, so both spellings are
  // looked for.
  const std::string key = "s3cr3t/K+y=é";
  const std::string encoded = form_encode(key);
  ASSERT_NE(encoded, key);

  std::vector<std::string> texts;
  {
    // The service echoes the key back in its error body, in both spellings.
    Services s;
    s.pixabay.status = 400;
    s.pixabay.answer = "[ERROR 400] invalid key " + key + " / " + encoded;
    s.pexels.status = 403;
    s.pexels.answer = "bad key " + key;
    auto client = s.client(key, key);
    auto page = search_stock_direct(client, "q", StockKind::Video, 1);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().status(), 403);
    texts.push_back(page.error().message());

    auto pixabay_only = s.client(std::nullopt, key);
    page = search_stock_direct(pixabay_only, "q", StockKind::Video, 1);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().status(), 400);
    EXPECT_NE(page.error().message().find("[redacted]"), std::string::npos) << page.error().message();
    texts.push_back(page.error().message());

    s.pixabay.status = 200;
    s.pixabay.answer = "oops";
    page = search_stock_direct(pixabay_only, "q", StockKind::Photo, 1);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().get_if<CloudError::BadResponse>()->text.find(s.pixabay.server.url("/api/: ")), 0u)
        << page.error().message();
    texts.push_back(page.error().message());
  }
  {
    // Nothing listens: the failure is libcurl's own message.
    std::string base;
    {
      LoopbackServer gone;
      base = gone.base();
    }
    auto client = StockDirectClient::make(std::nullopt, key, {.pexels_base = base, .pixabay_base = base});
    auto page = search_stock_direct(client, "q", StockKind::Photo, 1);
    ASSERT_FALSE(page.has_value());
    ASSERT_TRUE(page.error().is<CloudError::Network>()) << page.error().message();
    EXPECT_EQ(page.error().get_if<CloudError::Network>()->text.find(base + "/api/: "), 0u) << page.error().message();
    texts.push_back(page.error().message());
  }
  for (const auto& text : texts) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find(encoded), std::string::npos) << text;
  }
  EXPECT_FALSE(morvane::testing::captured_logs("pixabay search failed").empty()) << "the failures were logged";
  EXPECT_TRUE(morvane::testing::captured_logs(key).empty());
  EXPECT_TRUE(morvane::testing::captured_logs(encoded).empty());
  EXPECT_TRUE(morvane::testing::captured_logs("s3cr3t").empty());
}

TEST(DirectStockSearchTest, KeysTravelOnlyEncryptedOrToThisComputer) {
  auto client = StockDirectClient::make("pk", std::nullopt, {.pexels_base = "http://api.example.invalid",
                                                             .pixabay_base = ""});
  auto page = search_stock_direct(client, "q", StockKind::Photo, 1);
  ASSERT_FALSE(page.has_value());
  EXPECT_NE(page.error().message().find("refusing to send the user's key over plain http"), std::string::npos)
      << page.error().message();
}

TEST(FormEncodingTest, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"two words", "two+words"}, {"a+b", "a%2Bb"}, {"*-._", "*-._"}, {"~!", "%7E%21"}, {"é", "%C3%A9"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
  EXPECT_EQ(percent_encode_segment("a b/c#d~."), "a%20b%2Fc%23d~.");
}

}  // namespace
}  // namespace morvane::cloud
