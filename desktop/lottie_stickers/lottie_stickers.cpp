#include "desktop/lottie_stickers/lottie_stickers.hpp"

#include <atomic>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "cloud/catalog.hpp"
#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "core/log.hpp"
#include "decoder/lottie.hpp"

namespace morvane::desktop::lottie_stickers {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::lottie_stickers";

constexpr std::string_view ui_word = "lottie";
constexpr std::string_view noun = "animation catalog";

void post(const LottieWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

void post_results(const LottieWorker& worker, std::vector<LottieStickerItem> items) {
  const std::string status(catalogs::finished_load_state(!items.empty()));
  post(worker, [window = worker.window, status, items = std::move(items)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->items = lottie_sticker_rows(std::move(items));
    state->status = status;
    state->message.clear();
  });
}

// The sticker's card and registry value, or nothing when it is skipped.
std::optional<std::pair<LottieStickerItem, LottieAsset>> load_sticker(const cloud::CatalogEntry& entry,
                                                                      const std::filesystem::path& lottie_dir,
                                                                      const std::atomic<bool>& cancel) {
  const auto file_name = catalogs::catalog_file_name(entry.id, ".json");
  if (!file_name) {
    log::warn(kLogTarget, "lottie id is not a plain file name; skipped", log::kv("asset", entry.id));
    return std::nullopt;
  }
  const std::filesystem::path target = lottie_dir / *file_name;
  if (!catalogs::is_cached_file(target)) {
    if (auto downloaded = cloud::download_to_file(entry.file_url, target, cancel); !downloaded) {
      log::warn(kLogTarget, fmt::format("lottie download skipped: {}", downloaded.error().message()),
                log::kv("asset", entry.id));
      return std::nullopt;
    }
  }
  auto player = decoder::read_lottie_file(target);
  if (!player) {
    log::warn(kLogTarget, fmt::format("lottie asset skipped: {}", player.error().message()), log::kv("asset", entry.id));
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return std::nullopt;
  }
  LottieStickerItem item{entry.id, entry.name, std::nullopt};
  if (auto frame = decoder::render_lottie_frame(*player, 0))
    item.thumbnail = std::move(*frame);
  else
    log::warn(kLogTarget, fmt::format("lottie thumbnail failed: {}", frame.error().message()),
              log::kv("asset", entry.id));
  return std::pair{std::move(item), LottieAsset{target, player->composition_width(), player->composition_height()}};
}

}  // namespace

std::vector<LottieStickerRow> lottie_sticker_rows(std::vector<LottieStickerItem> items) {
  std::vector<LottieStickerRow> rows;
  rows.reserve(items.size());
  for (LottieStickerItem& item : items)
    rows.push_back({item.thumbnail ? std::move(*item.thumbnail) : RgbaImage{}, std::move(item.id), std::move(item.name)});
  return rows;
}

void post_lottie_status(const LottieWorker& worker, std::string status, std::string message) {
  post(worker, [window = worker.window, status = std::move(status), message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->status = std::move(status);
    state->message = std::move(message);
  });
}

void load_lottie_catalog(const LottieWorker& worker) {
  const auto directories = worker.services.storage->read();
  const auto catalog_dir = directories->disk_cache_path(catalogs::catalog_cache_id);
  if (!catalog_dir) {
    post_lottie_status(worker, "error", "catalog cache has no disk path");
    return;
  }
  const auto lottie_dir = directories->disk_cache_path(catalogs::lottie_cache_id);
  if (!lottie_dir) {
    post_lottie_status(worker, "error", "Lottie cache has no disk path");
    return;
  }
  post_lottie_status(worker, "loading", "");

  const auto client =
      cloud::CloudClient::without_session(worker.base_url, *catalog_dir, catalogs::client_options(worker.services));
  auto catalog = cloud::fetch_lottie_catalog(client);
  if (!catalog) {
    post_lottie_status(worker, "error", catalogs::catalog_error_message(catalog.error(), noun));
    return;
  }

  std::map<std::string, LottieAsset> entries;
  std::vector<LottieStickerItem> items;
  for (const cloud::CatalogEntry& entry : catalog->entries) {
    auto sticker = load_sticker(entry, *lottie_dir, catalogs::cancel_flag(worker.services));
    if (!sticker) continue;
    entries.insert_or_assign(entry.id, std::move(sticker->second));
    items.push_back(std::move(sticker->first));
  }
  worker.registry.replace(std::move(entries));
  post_results(worker, std::move(items));
}

std::expected<catalogs::CatalogWorkerHandle<catalogs::CatalogLoadRequest>, std::string> spawn_lottie_worker(
    UiHandle<LottieStickersState> window, LottieRegistry registry, catalogs::CatalogServices services) {
  return catalogs::spawn_catalog_worker<catalogs::CatalogLoadRequest>(
      std::string(thread_name),
      [window = std::move(window), registry = std::move(registry),
       services = std::move(services)](Receiver<catalogs::CatalogLoadRequest> requests, std::stop_token stop) mutable {
        services.cancel = shared_stop_flag(stop);
        LottieWorker worker{std::move(services), std::move(window), std::move(registry), {}};
        worker.base_url = worker.services.api->api_base_url();
        catalogs::run_catalog_requests(requests, stop,
                                       [&](catalogs::CatalogLoadRequest) { load_lottie_catalog(worker); });
      });
}

}  // namespace morvane::desktop::lottie_stickers
