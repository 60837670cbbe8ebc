#include "desktop/stock/stock_worker.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decoder/animation.hpp"
#include "render/png.hpp"
#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::stock_search {
namespace {

using catalogs::testing::StubDirectories;
using catalogs::testing::TestUiLoop;
using cloud::StockKind;
using preview_worker::PreviewCommand;

cloud::StockItem item_of(cloud::StockProvider provider, std::string id) {
  cloud::StockItem item;
  item.provider = provider;
  item.id = std::move(id);
  return item;
}

TEST(StockRows, KeysAndDetails) {
  auto pexels = item_of(cloud::StockProvider::Pexels, "42");
  pexels.duration_seconds = 65.0;
  pexels.width = 1920;
  pexels.height = 1080;
  pexels.attribution = "Ann on Pexels";
  EXPECT_EQ(stock_result_row(pexels), (StockRowSeed{"pexels:42", "1:05", "Ann on Pexels"}));

  auto photo = item_of(cloud::StockProvider::Pixabay, "\u00c0B\u03a3");
  photo.width = 1920;
  photo.height = 1080;
  EXPECT_EQ(stock_result_row(photo).key, "pixabay:\u00e0b\u03c2");
  EXPECT_EQ(stock_result_row(photo).detail, "1920\u00d71080");

  auto bare = item_of(cloud::StockProvider::Other, "x");
  bare.width = 640;
  EXPECT_EQ(stock_result_row(bare), (StockRowSeed{"other:x", "", ""}));
}

TEST(StockRows, FileExtensionTable) {
  struct Case {
    std::string content_type, url;
    StockKind kind;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"video/quicktime", "https://cdn.example/a.mp4", StockKind::Video, "mov"},
      {"", "https://cdn.example/clip.MP4?token=1.2", StockKind::Photo, "mp4"},
      {"", "https://cdn.example/photos/9/download?x=1", StockKind::Photo, "jpg"},
      {"", "https://cdn.example/a/b", StockKind::Audio, "mp3"},
      {"", "https://cdn.example/file.jpeg", StockKind::Video, "jpeg"},
      {"", "https://cdn.example/clip.webm2", StockKind::Video, "mp4"},
      {"image/png", "https://cdn.example/x.jpg", StockKind::Photo, "png"},
      {"", "https://cdn.example", StockKind::Video, "mp4"},
      {"", "https://cdn.io", StockKind::Video, "io"},
  };
  for (const Case& c : cases) {
    cloud::StockFile file;
    file.url = c.url;
    file.content_type = c.content_type;
    EXPECT_EQ(stock_file_extension(file, c.kind), c.want) << c.url;
  }
}

TEST(StockRows, MergingKeepsThumbnailsAndStatesOfTheFirstRowWithTheKey) {
  auto image = std::make_shared<const RgbaImage>(RgbaImage{1, 1, {1, 2, 3, 4}});
  std::vector<StockResultRow> current(4);
  current[0].key = "pexels:1";  // no thumbnail yet: its state is not kept
  current[0].download_state = "imported";
  current[1].key = "pexels:2";
  current[1].thumbnail = image;
  current[1].has_thumbnail = true;
  current[1].download_state = "failed";
  current[1].progress = 0.5F;
  current[2].key = "pexels:2";  // a later duplicate is not looked at
  current[2].download_state = "imported";
  current[2].has_thumbnail = true;
  current[3].key = "pexels:3";

  const std::vector<StockRowSeed> seeds = {{"pexels:2", "d", "a"}, {"pexels:1", "", ""}, {"pexels:9", "", ""}};
  const auto rows = collect_stock_rows(seeds, current);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].thumbnail, image);
  EXPECT_TRUE(rows[0].has_thumbnail);
  EXPECT_EQ(rows[0].download_state, "failed");
  EXPECT_EQ(rows[0].progress, 0.0F);
  EXPECT_EQ(rows[0].detail, "d");
  EXPECT_FALSE(rows[1].has_thumbnail);
  EXPECT_EQ(rows[1].download_state, "");
  EXPECT_EQ(rows[2].key, "pexels:9");
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const StockResultRow one = merge_stock_row(seeds[i], current);
    EXPECT_EQ(one.thumbnail, rows[i].thumbnail);
    EXPECT_EQ(one.download_state, rows[i].download_state);
    EXPECT_EQ(one.key, rows[i].key);
  }
}

TEST(StockHandlers, SearchTrimsAndMapsTheKindImportSkipsNegativeIndexes) {
  auto [sender, receiver] = channel<StockRequest>();
  auto state = std::make_shared<StockSearchState>();
  auto search = search_handler(sender, UiHandle<StockSearchState>::bind_here(state));
  auto import = import_item_handler(sender);
  auto more = load_more_handler(sender);

  state->query = " \u3000 \t";
  search();
  import(-1);
  EXPECT_FALSE(receiver.try_recv().has_value());

  const std::vector<std::pair<std::string, StockKind>> kinds = {
      {"photo", StockKind::Photo}, {"audio", StockKind::Audio}, {"video", StockKind::Video}, {"Photo", StockKind::Video}};
  state->query = "\u00a0 cats \n";
  for (const auto& [text, kind] : kinds) {
    state->kind = text;
    search();
    auto request = receiver.try_recv();
    ASSERT_TRUE(request.has_value());
    const auto* sent = std::get_if<StockRequest::Search>(&request->value);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->query, "cats");
    EXPECT_EQ(sent->kind, kind) << text;
  }
  import(3);
  more();
  auto picked = receiver.try_recv();
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(std::get<StockRequest::Import>(picked->value).index, 3u);
  auto next = receiver.try_recv();
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(std::holds_alternative<StockRequest::LoadMore>(next->value));
}

// Sets (or unsets, with none) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(StockBackendChoice, KeysFromSettingsAndTheEnvironment) {
  morvane::testing::TempDir dir;
  const catalogs::FixedApiBaseUrl api("http://127.0.0.1:1");
  StockBackendConfig config;
  config.settings_path = dir / "missing.toml";
  {
    ScopedEnv pexels("PEXELS_API_KEY", std::nullopt);
    ScopedEnv pixabay("PIXABAY_API_KEY", std::nullopt);
    const auto before = morvane::testing::captured_logs("using BYOK provider keys").size();
    const StockBackend backend = choose_stock_backend(config, api);
    ASSERT_TRUE(std::holds_alternative<CloudBackend>(backend));
    EXPECT_EQ(std::get<CloudBackend>(backend).base_url, "http://127.0.0.1:1");
    EXPECT_EQ(morvane::testing::captured_logs("using BYOK provider keys").size(), before);
  }
  {
    ScopedEnv pexels("PEXELS_API_KEY", "");
    ScopedEnv pixabay("PIXABAY_API_KEY", "pix-key");
    const auto before = morvane::testing::captured_logs("stock search: using BYOK provider keys").size();
    const StockBackend backend = choose_stock_backend(config, api);
    ASSERT_TRUE(std::holds_alternative<DirectBackend>(backend));
    const auto& client = std::get<DirectBackend>(backend).client;
    EXPECT_FALSE(client.pexels_key().has_value());
    EXPECT_EQ(client.pixabay_key(), "pix-key");
    EXPECT_EQ(morvane::testing::captured_logs("stock search: using BYOK provider keys").size(), before + 1);
  }
  {
    config.settings_path = dir / "config.toml";
    std::ofstream(config.settings_path)
        << "[providers.pexels]\napi_key = \"  \"\napi_key_env = \"MORVANE_TEST_UNSET_STOCK_KEY\"\n"
        << "[providers.pixabay]\napi_key = \"inline-pix\"\n";
    ScopedEnv unset("MORVANE_TEST_UNSET_STOCK_KEY", std::nullopt);
    ScopedEnv pexels("PEXELS_API_KEY", "env-pexels");
    ScopedEnv pixabay("PIXABAY_API_KEY", "env-pixabay");
    const StockBackend backend = choose_stock_backend(config, api);
    ASSERT_TRUE(std::holds_alternative<DirectBackend>(backend));
    const auto& client = std::get<DirectBackend>(backend).client;
    EXPECT_EQ(client.pexels_key(), "env-pexels");
    EXPECT_EQ(client.pixabay_key(), "inline-pix");
  }
}

std::string stock_item_json(const std::string& id, const std::string& thumb, const std::string& file,
                            const std::string& content_type = "video/mp4") {
  return fmt::format(
      R"({{"id":"{}","provider":"pexels","kind":"video","width":1920,"height":1080,"thumbnail_url":"{}",)"
      R"("files":[{{"url":"{}","content_type":"{}"}}],"attribution":"by {}"}})",
      id, thumb, file, content_type, id);
}

// The stock service, one Pixabay endpoint and the files, on one loopback server.
class StockService {
 public:
  StockService() {
    server.server.Get("/v1/stock/search", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const int page = std::stoi(req.get_param_value("page"));
      pages_.push_back(page);
      queries_.push_back(req.get_param_value("q") + "/" + req.get_param_value("kind"));
      if (const auto it = fail_.find(page); it != fail_.end() && it->second > 0) {
        --it->second;
        res.status = status_;
        return;
      }
      std::string items;
      const auto found = pages_body_.find(page);
      if (found != pages_body_.end()) items = found->second;
      res.set_content(fmt::format(R"({{"items":[{}],"page":{},"has_more":{}}})", items, page,
                                  page < last_page_ ? "true" : "false"),
                      "application/json");
    });
    server.server.Get("/api/videos/", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++pixabay_requests_;
      res.status = 500;
      res.set_content("internal trouble", "text/plain");
    });
    server.server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string name = req.matches[1];
      ++downloads_[name];
      file_order_.push_back(name);
      const auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
  }

  std::string file_url(const std::string& name) const { return server.url("/files/" + name); }
  void set_page(int page, std::string items) {
    std::lock_guard lock(mutex_);
    pages_body_[page] = std::move(items);
  }
  void set_last_page(int page) {
    std::lock_guard lock(mutex_);
    last_page_ = page;
  }
  void fail_page(int page, int times, int status) {
    std::lock_guard lock(mutex_);
    fail_[page] = times;
    status_ = status;
  }
  void set_file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  std::vector<int> pages() const {
    std::lock_guard lock(mutex_);
    return pages_;
  }
  std::vector<std::string> queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  int downloads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = downloads_.find(name);
    return it == downloads_.end() ? 0 : it->second;
  }
  std::vector<std::string> file_order() const {
    std::lock_guard lock(mutex_);
    return file_order_;
  }
  int pixabay_requests() const {
    std::lock_guard lock(mutex_);
    return pixabay_requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> pages_body_;
  std::map<int, int> fail_;
  int status_ = 503;
  int last_page_ = 1;
  std::vector<int> pages_;
  std::vector<std::string> queries_;
  std::map<std::string, int> downloads_;
  std::vector<std::string> file_order_;
  std::map<std::string, std::string> files_;
  int pixabay_requests_ = 0;

 public:
  cloud::testing::LoopbackServer server;
};

std::string png_bytes() {
  RgbaImage image{2, 1, {255, 0, 0, 255, 0, 255, 0, 255}};
  auto png = render::encode_png(image);
  if (!png) return {};
  return std::string(png->begin(), png->end());
}

struct Harness {
  StockService service;
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<StubDirectories> directories = std::make_shared<StubDirectories>();
  std::shared_ptr<StockSearchState> state = std::make_shared<StockSearchState>();
  std::shared_ptr<cloud::DownloadCache> cache;
  std::unique_ptr<Sender<PreviewCommand>> preview_sender;
  Receiver<PreviewCommand> preview_commands;
  std::unique_ptr<StockWorker> worker;
  std::vector<std::pair<std::string, float>> row0;  // (state, progress) changes of row 0

  Harness() : preview_commands(make_preview()) {
    directories->paths[catalogs::catalog_cache_id] = dir / "catalog";
    std::filesystem::create_directories(dir / "download");
    cache = cloud::DownloadCache::make(dir / "download", 1ull << 30);
    worker = std::make_unique<StockWorker>(StockWorker{{loop, directories, nullptr},
                                                       UiHandle<StockSearchState>::bind_here(state),
                                                       preview_worker::PreviewWorkerHandle(*preview_sender),
                                                       cache,
                                                       CloudBackend{service.server.base()},
                                                       {},
                                                       {},
                                                       StockKind::Video,
                                                       1,
                                                       {}});
    loop->after_each = [this] {
      if (state->items.empty()) return;
      const StockResultRow& row = state->items[0];
      if (row0.empty() || row0.back() != std::pair(row.download_state, row.progress))
        row0.emplace_back(row.download_state, row.progress);
    };
  }
  Receiver<PreviewCommand> make_preview() {
    auto [tx, rx] = channel<PreviewCommand>();
    preview_sender = std::make_unique<Sender<PreviewCommand>>(std::move(tx));
    return std::move(rx);
  }

  void send(StockRequest request) {
    stock_search_worker(*worker, std::move(request));
    loop->run_pending();
  }
  void search(std::string query, StockKind kind = StockKind::Video) {
    send({StockRequest::Search{std::move(query), kind}});
  }
  void more() { send({StockRequest::LoadMore{}}); }
  void pick(std::size_t row) { send({StockRequest::Import{row}}); }

  std::vector<std::filesystem::path> imports() {
    std::vector<std::filesystem::path> paths;
    while (auto command = preview_commands.try_recv()) {
      if (const auto* import = std::get_if<PreviewCommand::ImportMedia>(&command->value))
        paths.push_back(import->path);
    }
    return paths;
  }
  // One item "<id>" per name, its file served as "<id>.mp4" and its thumbnail as "<id>.png".
  std::string items(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
      if (!out.empty()) out += ",";
      out += stock_item_json(id, service.file_url(id + ".png"), service.file_url(id + ".mp4"));
    }
    return out;
  }
};

TEST(StockSearch, ResultsThenFailuresInTheUsersWords) {
  Harness h;
  h.service.set_page(1, h.items({"1", "2"}));
  h.search("cats", StockKind::Photo);
  EXPECT_EQ(h.state->status, "results");
  ASSERT_EQ(h.state->items.size(), 2u);
  EXPECT_EQ(h.state->items[1].key, "pexels:2");
  EXPECT_EQ(h.state->items[1].detail, "1920\u00d71080");
  EXPECT_EQ(h.service.queries(), std::vector<std::string>{"cats/photo"});
  EXPECT_EQ(h.worker->thumbnail_queue.size(), 2u);

  h.service.fail_page(1, 1, 503);
  h.search("dogs");
  EXPECT_EQ(h.state->status, "error");
  EXPECT_EQ(h.state->message, "The stock service is busy \u2014 try again in a moment.");
  EXPECT_TRUE(h.state->items.empty());
  EXPECT_TRUE(h.worker->results.empty());
  EXPECT_TRUE(h.worker->thumbnail_queue.empty());

  h.service.fail_page(1, 1, 401);
  h.search("dogs");
  EXPECT_EQ(h.state->message, "The stock service rejected the request (401).");

  h.directories->paths.erase(catalogs::catalog_cache_id);
  h.search("dogs");
  EXPECT_EQ(h.state->message, "The search was interrupted.");

  h.directories->paths[catalogs::catalog_cache_id] = h.dir / "catalog";
  h.service.set_page(1, "");
  h.search("nothing");
  EXPECT_EQ(h.state->status, "empty");
  EXPECT_EQ(h.state->message, "");
}

TEST(StockSearch, LoadMorePagesAndAFailedPageIsAskedAgain) {
  Harness h;
  h.service.set_last_page(5);
  h.service.set_page(1, h.items({"1"}));
  h.service.set_page(2, h.items({"2"}));
  h.service.set_page(3, h.items({"3"}));
  h.search("sea");
  h.worker->thumbnail_queue.clear();
  h.service.fail_page(2, 1, 500);
  h.more();
  EXPECT_EQ(h.state->items.size(), 1u);
  EXPECT_FALSE(h.state->loading_more);
  EXPECT_TRUE(h.state->has_more);
  EXPECT_FALSE(morvane::testing::captured_logs("stock load-more failed: server returned 500").empty());
  h.more();
  h.more();
  EXPECT_EQ(h.service.pages(), (std::vector<int>{1, 2, 2, 3}));
  ASSERT_EQ(h.state->items.size(), 3u);
  EXPECT_EQ(h.state->items[2].key, "pexels:3");
  EXPECT_EQ(h.state->status, "results");
  ASSERT_EQ(h.worker->thumbnail_queue.size(), 2u);
  EXPECT_EQ(h.worker->thumbnail_queue.front().row, 1u);
  EXPECT_EQ(h.worker->thumbnail_queue.back().row, 2u);
}

TEST(StockThumbnails, FetchedOnceDecodedAndDroppedForARowThatChangedKeys) {
  Harness h;
  h.service.set_page(1, h.items({"1", "2", "3", "4"}));
  h.service.set_file("1.png", png_bytes());
  h.service.set_file("4.png", png_bytes());
  h.service.set_file("2.png", "not an image");
  h.search("x");
  while (!h.worker->thumbnail_queue.empty()) {
    auto job = std::move(h.worker->thumbnail_queue.front());
    h.worker->thumbnail_queue.pop_front();
    if (job.row == 3) h.state->items[3].key = "pexels:other";  // a newer search put another result here
    fetch_stock_thumbnails(*h.worker, job.row, job.item);
    h.loop->run_pending();
  }
  ASSERT_TRUE(h.state->items[0].has_thumbnail);
  EXPECT_EQ(h.state->items[0].thumbnail->width, 2u);
  EXPECT_FALSE(h.state->items[1].has_thumbnail);
  EXPECT_FALSE(h.state->items[2].has_thumbnail);
  EXPECT_FALSE(h.state->items[3].has_thumbnail);
  EXPECT_FALSE(morvane::testing::captured_logs("stock thumbnail decode failed for pexels:2").empty());
  EXPECT_FALSE(morvane::testing::captured_logs("stock thumbnail download failed").empty());
  EXPECT_TRUE(std::filesystem::exists(h.dir / "download" / "stock-thumbs" / "pexels:1.img"));

  // A cached thumbnail is only read; a file over the decoder's cap gives none.
  fetch_stock_thumbnails(*h.worker, 0, h.worker->results[0]);
  h.loop->run_pending();
  EXPECT_EQ(h.service.downloads("1.png"), 1);
  std::filesystem::resize_file(h.dir / "download" / "stock-thumbs" / "pexels:1.img",
                               decoder::max_image_file_bytes + 1);
  h.state->items[0].has_thumbnail = false;
  fetch_stock_thumbnails(*h.worker, 0, h.worker->results[0]);
  h.loop->run_pending();
  EXPECT_FALSE(h.state->items[0].has_thumbnail);
  EXPECT_FALSE(morvane::testing::captured_logs("stock thumbnail too large for pexels:1").empty());
}

TEST(StockImport, DownloadReportsEveryStepThenReusesTheCachedFile) {
  Harness h;
  h.service.set_page(1, h.items({"7"}));
  h.service.set_file("7.mp4", std::string(1'000'000, 'v'));
  h.search("x");
  h.row0.clear();
  // An old unprotected file that an eviction under a tiny quota removes.
  const auto old = h.dir / "download" / "old.bin";
  std::ofstream(old) << "old";
  h.cache->set_quota(1);

  h.pick(0);
  const auto path = h.dir / "download" / "stock" / "pexels:7.mp4";
  EXPECT_EQ(h.imports(), std::vector<std::filesystem::path>{path});
  EXPECT_TRUE(h.cache->protected_snapshot().contains(path));
  EXPECT_FALSE(std::filesystem::exists(old));
  ASSERT_GE(h.row0.size(), 3u);
  EXPECT_EQ(h.row0.front(), std::pair(std::string("downloading"), 0.0F));
  EXPECT_EQ(h.row0.back(), std::pair(std::string("imported"), 1.0F));
  // At most one post per 64 KiB block of the million bytes, each a step of 5 % or more.
  EXPECT_LE(h.row0.size(), 2u + 16u);
  for (std::size_t i = 1; i + 1 < h.row0.size(); ++i) {
    if (h.row0[i].second < 1.0F) {
      EXPECT_GE(h.row0[i].second - h.row0[i - 1].second, 0.05F);
    }
  }

  std::ofstream(old) << "old";
  h.row0.clear();
  h.pick(0);
  EXPECT_EQ(h.service.downloads("7.mp4"), 1);
  EXPECT_EQ(h.imports(), std::vector<std::filesystem::path>{path});
  ASSERT_EQ(h.row0.size(), 1u);
  EXPECT_EQ(h.row0[0].first, "imported");
  EXPECT_TRUE(std::filesystem::exists(old));
}

TEST(StockImport, NothingForNoFilesOrAStaleIndexAndFailedDownloadsAreShown) {
  Harness h;
  h.service.set_page(1, R"({"id":"5","provider":"pixabay","kind":"photo","thumbnail_url":"","files":[]},)" +
                            h.items({"6"}));
  h.search("x");
  const int posts = h.loop->posts.load();
  h.pick(0);
  h.pick(9);
  EXPECT_EQ(h.loop->posts.load(), posts);
  EXPECT_FALSE(morvane::testing::captured_logs("stock item 5 has no files").empty());

  h.pick(1);  // "6.mp4" is not served
  EXPECT_EQ(h.state->items[1].download_state, "failed");
  EXPECT_TRUE(h.imports().empty());
  EXPECT_FALSE(morvane::testing::captured_logs("stock download failed: server returned 404").empty());

  // A tile update for a row that now holds another key changes nothing.
  h.service.set_file("6.mp4", "six");
  h.state->items[1].key = "pexels:other";
  h.state->items[1].download_state = "";
  h.pick(1);
  EXPECT_EQ(h.state->items[1].download_state, "");
  EXPECT_EQ(h.imports().size(), 1u);
}

TEST(StockDirect, AKeyedPixabaySearchKeepsTheKeyOutOfTheLog) {
  Harness h;
  cloud::StockDirectOptions options;
  options.pexels_base = h.service.server.base();
  options.pixabay_base = h.service.server.base();
  const std::string secret = "pixabay-secret-4711";
  h.worker->backend = DirectBackend{cloud::StockDirectClient::make(std::nullopt, secret, options)};
  h.search("waves");
  h.more();
  EXPECT_EQ(h.service.pixabay_requests(), 2);
  EXPECT_EQ(h.state->status, "error");
  EXPECT_EQ(h.state->message, "The stock service is busy \u2014 try again in a moment.");
  EXPECT_TRUE(morvane::testing::captured_logs(secret).empty());
}

TEST(StockWorkerLoop, WaitingRequestsGoBeforeThumbnailJobsAndANewSearchDropsThem) {
  Harness h;
  h.service.set_page(1, h.items({"1", "2"}));
  h.service.set_file("1.png", png_bytes());
  h.service.set_file("2.png", png_bytes());
  h.service.set_file("2.mp4", "two");
  auto [sender, receiver] = channel<StockRequest>();
  (void)sender.send({StockRequest::Search{"a", StockKind::Video}});
  (void)sender.send({StockRequest::Import{1}});
  (void)sender.send({StockRequest::Search{"b", StockKind::Video}});
  { auto dropped = std::move(sender); }
  // The loop runs here until the channel is drained and the queue is empty.
  stock_worker_main(*h.worker, receiver);
  h.loop->run_pending();
  EXPECT_EQ(h.service.file_order(), (std::vector<std::string>{"2.mp4", "1.png", "2.png"}));
  EXPECT_EQ(h.service.queries(), (std::vector<std::string>{"a/video", "b/video"}));
  EXPECT_TRUE(h.state->items[0].has_thumbnail);
  EXPECT_TRUE(h.state->items[1].has_thumbnail);
}

TEST(StockWorkerThread, RequestsGoFirstAndThumbnailsFollow) {
  Harness h;
  ScopedEnv pexels("PEXELS_API_KEY", std::nullopt);
  ScopedEnv pixabay("PIXABAY_API_KEY", std::nullopt);
  h.service.set_page(1, h.items({"1", "2"}));
  h.service.set_file("1.png", png_bytes());
  h.service.set_file("2.png", png_bytes());
  h.service.set_file("2.mp4", "two");
  StockBackendConfig config;
  config.settings_path = h.dir / "missing.toml";
  auto handle = spawn_stock_worker(UiHandle<StockSearchState>::bind_here(h.state),
                                   preview_worker::PreviewWorkerHandle(*h.preview_sender), h.cache,
                                   {h.loop, h.directories,
                                    std::make_shared<catalogs::FixedApiBaseUrl>(h.service.server.base())},
                                   config);
  ASSERT_TRUE(handle.has_value()) << handle.error();
  auto search = search_handler(handle->sender, UiHandle<StockSearchState>::bind_here(h.state));
  auto import = import_item_handler(handle->sender);
  h.state->query = "  birds ";
  search();
  import(1);
  ASSERT_TRUE(h.loop->pump_until([&] {
    return h.state->items.size() == 2 && h.state->items[0].has_thumbnail && h.state->items[1].has_thumbnail &&
           h.state->items[1].download_state == "imported";
  }));
  { auto dropped = std::move(search); }
  { auto dropped = std::move(import); }
  catalogs::testing::close_and_join(*handle);
  EXPECT_EQ(h.imports().size(), 1u);
  EXPECT_EQ(h.service.queries(), std::vector<std::string>{"birds/video"});
}

}  // namespace
}  // namespace morvane::desktop::stock_search
