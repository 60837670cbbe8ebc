#include "desktop/stock/stock_worker.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "core/log.hpp"
#include "core/white_space.hpp"
#include "decoder/animation.hpp"
#include "desktop/sfx/sfx.hpp"
#include "models/unicode_text.hpp"

namespace morvane::desktop::stock_search {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::cloud";

constexpr std::string_view ui_word = "cloud";
constexpr std::string_view noun = "stock service";
constexpr std::string_view interrupted = "The search was interrupted.";

void post(const StockWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

// Changes row `index` only while it still holds `key`.
template <class Change>
void post_row_update(const StockWorker& worker, std::size_t index, std::string key, Change change) {
  post(worker, [window = worker.window, index, key = std::move(key), change = std::move(change)]() mutable {
    const auto state = window.upgrade();
    if (!state || index >= state->items.size()) return;
    StockResultRow& row = state->items[index];
    if (row.key != key) return;
    change(row);
  });
}

void post_stock_status(const StockWorker& worker, std::string status, std::string message) {
  post(worker, [window = worker.window, status = std::move(status), message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    if (status == "searching") {
      state->items = {};
      state->has_more = false;
      state->loading_more = false;
    }
    state->status = std::move(status);
    state->message = std::move(message);
  });
}

void post_stock_results(const StockWorker& worker, std::vector<StockRowSeed> seeds, std::string status,
                        bool has_more) {
  post(worker, [window = worker.window, seeds = std::move(seeds), status = std::move(status), has_more]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->items = collect_stock_rows(std::move(seeds), state->items);
    state->status = std::move(status);
    state->has_more = has_more;
    state->loading_more = false;
  });
}

void post_stock_loading_more(const StockWorker& worker, bool flag) {
  post(worker, [window = worker.window, flag] {
    const auto state = window.upgrade();
    if (!state) return;
    state->loading_more = flag;
  });
}

std::vector<StockRowSeed> collect_stock_result_rows(const std::vector<cloud::StockItem>& items) {
  std::vector<StockRowSeed> seeds;
  seeds.reserve(items.size());
  for (const cloud::StockItem& item : items) seeds.push_back(stock_result_row(item));
  return seeds;
}

void queue_thumbnails(StockWorker& worker, std::size_t from) {
  for (std::size_t row = from; row < worker.results.size(); ++row)
    worker.thumbnail_queue.push_back({row, worker.results[row]});
}

void run_search(StockWorker& worker, StockRequest::Search search) {
  worker.thumbnail_queue.clear();
  worker.query = std::move(search.query);
  worker.kind = search.kind;
  worker.page = 1;
  post_stock_status(worker, "searching", "");

  auto response = run_stock_search(worker, worker.query, worker.kind, 1);
  if (!response) {
    worker.results.clear();
    post_stock_status(worker, "error", catalogs::catalog_error_message(response.error(), noun, interrupted));
    return;
  }
  worker.results = std::move(response->items);
  post_stock_results(worker, collect_stock_result_rows(worker.results),
                     std::string(catalogs::finished_load_state(!worker.results.empty())), response->has_more);
  queue_thumbnails(worker, 0);
}

void run_load_more(StockWorker& worker) {
  post_stock_loading_more(worker, true);
  const std::uint32_t next = worker.page + 1;
  auto response = run_stock_search(worker, worker.query, worker.kind, next);
  if (!response) {
    log::warn(kLogTarget, fmt::format("stock load-more failed: {}", response.error().message()));
    post_stock_loading_more(worker, false);
    return;
  }
  worker.page = next;
  const std::size_t old_length = worker.results.size();
  for (cloud::StockItem& item : response->items) worker.results.push_back(std::move(item));
  post_stock_results(worker, collect_stock_result_rows(worker.results), "results", response->has_more);
  queue_thumbnails(worker, old_length);
}

// The cached thumbnail's bytes, at most the image decoder's file cap; none
// when it cannot be read or is larger.
std::optional<std::vector<std::uint8_t>> read_thumbnail(const std::filesystem::path& path, const std::string& key) {
  const auto too_large = [&] {
    log::warn(kLogTarget, fmt::format("stock thumbnail too large for {}", key));
    return std::nullopt;
  };
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size > decoder::max_image_file_bytes) return too_large();
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  constexpr std::size_t block = 64 * 1024;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + block);
    in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(block));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
    // The file may have grown since its size was taken.
    if (bytes.size() > decoder::max_image_file_bytes) return too_large();
    if (in.eof()) return bytes;
    if (!in) return std::nullopt;
  }
}

}  // namespace

std::string_view stock_provider_name(cloud::StockProvider provider) {
  switch (provider) {
    case cloud::StockProvider::Pexels: return "Pexels";
    case cloud::StockProvider::Pixabay: return "Pixabay";
    case cloud::StockProvider::Other: return "Other";
  }
  return "Other";
}

std::string stock_key(const cloud::StockItem& item) {
  return models::to_lower(fmt::format("{}:{}", stock_provider_name(item.provider), item.id));
}

StockRowSeed stock_result_row(const cloud::StockItem& item) {
  StockRowSeed seed{stock_key(item), {}, item.attribution};
  if (item.duration_seconds) {
    seed.detail = sfx::clock_duration_text(*item.duration_seconds);
  } else if (item.width != 0 && item.height != 0) {
    seed.detail = fmt::format("{}\u00d7{}", item.width, item.height);
  }
  return seed;
}

StockResultRow merge_stock_row(StockRowSeed seed, const std::vector<StockResultRow>& current) {
  StockResultRow row;
  for (const StockResultRow& old : current) {
    if (old.key != seed.key) continue;
    if (old.has_thumbnail) {
      row.thumbnail = old.thumbnail;
      row.has_thumbnail = true;
      row.download_state = old.download_state;
    }
    break;
  }
  row.key = std::move(seed.key);
  row.detail = std::move(seed.detail);
  row.attribution = std::move(seed.attribution);
  return row;
}

std::vector<StockResultRow> collect_stock_rows(std::vector<StockRowSeed> seeds,
                                               const std::vector<StockResultRow>& current) {
  std::unordered_map<std::string_view, const StockResultRow*> by_key;
  by_key.reserve(current.size());
  for (const StockResultRow& row : current) by_key.try_emplace(row.key, &row);
  std::vector<StockResultRow> rows;
  rows.reserve(seeds.size());
  for (StockRowSeed& seed : seeds) {
    StockResultRow row;
    if (const auto it = by_key.find(seed.key); it != by_key.end() && it->second->has_thumbnail) {
      row.thumbnail = it->second->thumbnail;
      row.has_thumbnail = true;
      row.download_state = it->second->download_state;
    }
    row.key = std::move(seed.key);
    row.detail = std::move(seed.detail);
    row.attribution = std::move(seed.attribution);
    rows.push_back(std::move(row));
  }
  return rows;
}

cloud::StockKind stock_kind_from_text(std::string_view text) {
  if (text == "photo") return cloud::StockKind::Photo;
  if (text == "audio") return cloud::StockKind::Audio;
  return cloud::StockKind::Video;
}

std::optional<std::string> provider_key(const settings::Settings& settings, std::string_view name,
                                        const char* env_name) {
  if (const auto keys = settings::find_provider_settings(settings, name)) {
    if (auto key = settings::resolve_provider_api_key(*keys); key && !key->empty()) return key;
  }
  if (const char* value = std::getenv(env_name); value != nullptr && *value != '\0') return std::string(value);
  return std::nullopt;
}

StockBackend choose_stock_backend(const StockBackendConfig& config, const catalogs::ApiBaseUrlSource& api) {
  const settings::Settings settings = settings::load_settings(config.settings_path).value_or(settings::Settings{});
  auto pexels = provider_key(settings, "pexels", "PEXELS_API_KEY");
  auto pixabay = provider_key(settings, "pixabay", "PIXABAY_API_KEY");
  if (!pexels && !pixabay) return CloudBackend{api.api_base_url()};
  log::info(kLogTarget, "stock search: using BYOK provider keys");
  return DirectBackend{cloud::StockDirectClient::make(std::move(pexels), std::move(pixabay), config.direct)};
}

cloud::CloudResult<cloud::StockSearchResponse> run_stock_search(const StockWorker& worker, std::string_view query,
                                                                cloud::StockKind kind, std::uint32_t page) {
  if (const auto* direct = std::get_if<DirectBackend>(&worker.backend))
    return cloud::search_stock_direct(direct->client, query, kind, page);
  const auto& backend = std::get<CloudBackend>(worker.backend);
  const auto directories = worker.services.storage->read();
  const auto catalog_dir = directories->disk_cache_path(catalogs::catalog_cache_id);
  if (!catalog_dir)
    return std::unexpected(cloud::CloudError::io(models::IoError::other("catalog cache has no disk path")));
  const auto client =
      cloud::CloudClient::without_session(backend.base_url, *catalog_dir, catalogs::client_options(worker.services));
  return cloud::search_stock_cloud(client, query, kind, page);
}

void stock_search_worker(StockWorker& worker, StockRequest request) {
  std::visit(
      [&](auto&& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, StockRequest::Search>) {
          run_search(worker, std::move(payload));
        } else if constexpr (std::is_same_v<T, StockRequest::LoadMore>) {
          run_load_more(worker);
        } else {
          import_stock_item(worker, payload.index);
        }
      },
      std::move(request.value));
}

void fetch_stock_thumbnails(StockWorker& worker, std::size_t row, const cloud::StockItem& item) {
  if (item.thumbnail_url.empty()) return;
  const std::string key = stock_key(item);
  auto operation = cloud::begin_cache_operation(*worker.cache, fmt::format("stock-thumbs/{}.img", key));
  if (!operation) {
    log::warn(kLogTarget, fmt::format("thumb cache path failed: {}", operation.error().message()));
    return;
  }
  const std::filesystem::path path = operation->path();
  if (!catalogs::is_cached_file(path)) {
    if (auto downloaded = cloud::download_to_file(item.thumbnail_url, path, catalogs::cancel_flag(worker.services));
        !downloaded) {
      log::warn(kLogTarget, fmt::format("stock thumbnail download failed: {}", downloaded.error().message()));
      cloud::end_cache_operation(std::move(*operation));
      return;
    }
  }
  auto bytes = read_thumbnail(path, key);
  if (!bytes) {
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  auto image = decoder::decode_image_bytes(std::span<const std::uint8_t>(*bytes));
  if (!image) {
    log::warn(kLogTarget, fmt::format("stock thumbnail decode failed for {}", key));
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  auto shared = std::make_shared<const RgbaImage>(std::move(*image));
  post_row_update(worker, row, key, [shared = std::move(shared)](StockResultRow& r) {
    r.thumbnail = shared;
    r.has_thumbnail = true;
  });
  cloud::end_cache_operation(std::move(*operation));
}

void stock_worker_main(StockWorker& worker, Receiver<StockRequest>& requests, const std::stop_token& stop) {
  // A stop drops what is queued: searches and thumbnails only fill the panel.
  while (!stop.stop_requested()) {
    if (worker.thumbnail_queue.empty()) {
      auto request = requests.recv(stop);
      if (!request || stop.stop_requested()) return;
      stock_search_worker(worker, std::move(*request));
      continue;
    }
    if (auto request = requests.try_recv()) {
      stock_search_worker(worker, std::move(*request));
      continue;
    }
    StockThumbnailJob job = std::move(worker.thumbnail_queue.front());
    worker.thumbnail_queue.pop_front();
    fetch_stock_thumbnails(worker, job.row, job.item);
  }
}

std::expected<catalogs::CatalogWorkerHandle<StockRequest>, std::string> spawn_stock_worker(
    UiHandle<StockSearchState> window, preview_worker::PreviewWorkerHandle preview,
    std::shared_ptr<cloud::DownloadCache> cache, catalogs::CatalogServices services, StockBackendConfig config) {
  return catalogs::spawn_catalog_worker<StockRequest>(
      std::string(thread_name),
      [window = std::move(window), preview = std::move(preview), cache = std::move(cache),
       services = std::move(services),
       config = std::move(config)](Receiver<StockRequest> requests, std::stop_token stop) mutable {
        services.cancel = shared_stop_flag(stop);
        StockBackend backend = choose_stock_backend(config, *services.api);
        StockWorker worker{std::move(services), std::move(window), std::move(preview), std::move(cache),
                           std::move(backend), {}, {}, cloud::StockKind::Video, 1, {}};
        stock_worker_main(worker, requests, stop);
      });
}

std::function<void()> search_handler(Sender<StockRequest> sender, UiHandle<StockSearchState> window) {
  return [sender = std::move(sender), window = std::move(window)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    const std::string_view query = trim_white_space(state->query);
    if (query.empty()) return;
    (void)sender.send(StockRequest{StockRequest::Search{std::string(query), stock_kind_from_text(state->kind)}});
  };
}

std::function<void()> load_more_handler(Sender<StockRequest> sender) {
  return [sender = std::move(sender)]() mutable { (void)sender.send(StockRequest{StockRequest::LoadMore{}}); };
}

std::function<void(std::int32_t)> import_item_handler(Sender<StockRequest> sender) {
  return [sender = std::move(sender)](std::int32_t index) mutable {
    if (index < 0) return;
    (void)sender.send(StockRequest{StockRequest::Import{static_cast<std::size_t>(index)}});
  };
}

void post_stock_row_state(const StockWorker& worker, std::size_t row, std::string key, std::string state) {
  post_row_update(worker, row, std::move(key), [state = std::move(state)](StockResultRow& r) {
    if (state == "downloading") r.progress = 0.0F;
    r.download_state = state;
  });
}

void post_stock_download_progress(const StockWorker& worker, std::size_t row, std::string key, float fraction) {
  post_row_update(worker, row, std::move(key), [fraction](StockResultRow& r) { r.progress = fraction; });
}

}  // namespace morvane::desktop::stock_search
