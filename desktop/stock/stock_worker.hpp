#pragma once
// The stock search worker ("morvane-cloud"). It searches stock video, photos
// and sounds page by page, either on the Morvane service or, when the user
// keeps keys of their own for Pexels or Pixabay, straight at those services
// (chosen once, when the thread starts); keeps the results on screen; fetches
// their thumbnails into the download cache behind the requests; and imports
// a picked result into the open project through the preview worker after
// downloading (or reusing) its file as "stock/<key>.<ext>" and protecting it.
//
// The worker thread owns `StockWorker`; `StockSearchState` lives on the UI
// thread and is written only by posted closures. A closure for one row
// carries the row's index and result key and changes the row only while the
// row still holds that key. Requests always go before queued thumbnail jobs;
// a new search drops the queued jobs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/cache.hpp"
#include "cloud/stock.hpp"
#include "cloud/stock_direct.hpp"
#include "core/image.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "settings/settings.hpp"

namespace morvane::desktop::stock_search {

inline constexpr std::string_view thread_name = "morvane-cloud";

struct StockRequest {
  struct Search {
    std::string query;  // trimmed, not empty
    cloud::StockKind kind = cloud::StockKind::Video;
  };
  struct LoadMore {};
  struct Import {
    std::size_t index = 0;
  };
  std::variant<Search, LoadMore, Import> value;
};

// The texts of one result tile, made on the worker thread.
struct StockRowSeed {
  std::string key;
  std::string detail;
  std::string attribution;
  friend bool operator==(const StockRowSeed&, const StockRowSeed&) = default;
};

struct StockResultRow {
  std::shared_ptr<const RgbaImage> thumbnail;
  bool has_thumbnail = false;
  std::string key;
  std::string detail;
  std::string attribution;
  std::string download_state;  // "", "downloading", "imported", "failed"
  float progress = 0.0F;
};

// The stock panel's global, on the UI thread.
struct StockSearchState {
  std::string query;
  std::string kind = "video";
  std::string status = "idle";
  std::string message;
  std::vector<StockResultRow> items;
  bool has_more = false;
  bool loading_more = false;
};

// "Pexels", "Pixabay", "Other".
std::string_view stock_provider_name(cloud::StockProvider provider);
// The provider's name and the item id joined by ":", lower-cased (full
// Unicode): "pexels:42".
std::string stock_key(const cloud::StockItem& item);
StockRowSeed stock_result_row(const cloud::StockItem& item);

// The row a seed makes over the rows on screen: the first row with the same
// key lends its thumbnail and download state when its thumbnail arrived.
// Scans `current`; a results post uses `collect_stock_rows`.
StockResultRow merge_stock_row(StockRowSeed seed, const std::vector<StockResultRow>& current);
// `merge_stock_row` for every seed, in order, with the current rows indexed
// by key once (first match kept).
std::vector<StockResultRow> collect_stock_rows(std::vector<StockRowSeed> seeds,
                                               const std::vector<StockResultRow>& current);

// The extension of a picked item's file: by its first file's content type,
// else from that file's URL, else by the item's kind.
std::string stock_file_extension(const cloud::StockFile& file, cloud::StockKind kind);

// "photo" → Photo, "audio" → Audio, anything else → Video.
cloud::StockKind stock_kind_from_text(std::string_view text);

// The user's key for one provider: the settings table `providers.<name>`
// resolved, else the environment variable `env_name` when set and not empty.
std::optional<std::string> provider_key(const settings::Settings& settings, std::string_view name,
                                        const char* env_name);

struct CloudBackend {
  std::string base_url;
};
struct DirectBackend {
  cloud::StockDirectClient client;
};
using StockBackend = std::variant<CloudBackend, DirectBackend>;

// Where the worker finds its settings and, for tests, the outside services.
struct StockBackendConfig {
  std::filesystem::path settings_path = settings::settings_file_path();
  cloud::StockDirectOptions direct;
};

// Reads the settings (the defaults when they cannot be read) and picks the
// direct backend when either provider has a key, logging that once.
StockBackend choose_stock_backend(const StockBackendConfig& config, const catalogs::ApiBaseUrlSource& api);

struct StockThumbnailJob {
  std::size_t row = 0;
  cloud::StockItem item;
};

struct StockWorker {
  catalogs::CatalogServices services;
  UiHandle<StockSearchState> window;
  preview_worker::PreviewWorkerHandle preview;
  std::shared_ptr<cloud::DownloadCache> cache;
  StockBackend backend;
  std::vector<cloud::StockItem> results;
  std::string query;
  cloud::StockKind kind = cloud::StockKind::Video;
  std::uint32_t page = 1;
  std::deque<StockThumbnailJob> thumbnail_queue;
};

cloud::CloudResult<cloud::StockSearchResponse> run_stock_search(const StockWorker& worker, std::string_view query,
                                                                cloud::StockKind kind, std::uint32_t page);

// One request: Search, LoadMore or Import.
void stock_search_worker(StockWorker& worker, StockRequest request);
void import_stock_item(StockWorker& worker, std::size_t row);
void fetch_stock_thumbnails(StockWorker& worker, std::size_t row, const cloud::StockItem& item);

// The loop: requests first, a thumbnail job when none waits; ends once the
// channel is closed and no job is left, or at once when `stop` is requested.
void stock_worker_main(StockWorker& worker, Receiver<StockRequest>& requests, const std::stop_token& stop = {});

std::expected<catalogs::CatalogWorkerHandle<StockRequest>, std::string> spawn_stock_worker(
    UiHandle<StockSearchState> window, preview_worker::PreviewWorkerHandle preview,
    std::shared_ptr<cloud::DownloadCache> cache, catalogs::CatalogServices services, StockBackendConfig config = {});

// Handlers of `StockSearchState.search`, `load_more` and `import_item`.
std::function<void()> search_handler(Sender<StockRequest> sender, UiHandle<StockSearchState> window);
std::function<void()> load_more_handler(Sender<StockRequest> sender);
std::function<void(std::int32_t)> import_item_handler(Sender<StockRequest> sender);

// Posts and row updates the import shares with the search.
void post_stock_row_state(const StockWorker& worker, std::size_t row, std::string key, std::string state);
void post_stock_download_progress(const StockWorker& worker, std::size_t row, std::string key, float fraction);

}  // namespace morvane::desktop::stock_search
