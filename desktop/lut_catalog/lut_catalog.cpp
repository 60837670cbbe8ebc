#include "desktop/lut_catalog/lut_catalog.hpp"

#include <atomic>
#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "cloud/catalog.hpp"
#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "core/log.hpp"

namespace morvane::desktop::lut_catalog {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::lut_catalog";

constexpr std::string_view ui_word = "LUT";
constexpr std::string_view noun = "LUT catalog";

void post(const LutWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

// The verified file of one entry, or nothing when the entry is skipped.
std::optional<std::filesystem::path> ensure_lut_file(const cloud::CatalogEntry& entry,
                                                     const std::filesystem::path& luts_dir,
                                                     const std::atomic<bool>& cancel) {
  const auto file_name = catalogs::catalog_file_name(entry.id, ".cube");
  if (!file_name) {
    log::warn(kLogTarget, "LUT id is not a plain file name; skipped", log::kv("asset", entry.id));
    return std::nullopt;
  }
  std::filesystem::path path = luts_dir / *file_name;
  if (catalogs::is_cached_file(path) && catalogs::checksum_matches(path, entry.checksum_sha256)) return path;

  if (auto downloaded = cloud::download_to_file(entry.file_url, path, cancel); !downloaded) {
    log::warn(kLogTarget, fmt::format("LUT download skipped: {}", downloaded.error().message()),
              log::kv("asset", entry.id));
    return std::nullopt;
  }
  if (!catalogs::checksum_matches(path, entry.checksum_sha256)) {
    log::warn(kLogTarget, "LUT checksum mismatch, skipped", log::kv("asset", entry.id));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::vector<LutRow> collect_lut_rows(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<LutRow> rows;
  rows.reserve(pairs.size());
  for (auto& [id, name] : pairs) rows.push_back({std::move(id), std::move(name)});
  return rows;
}

void post_lut_status(const LutWorker& worker, std::string status, std::string message) {
  post(worker, [window = worker.window, status = std::move(status), message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->lut_status = std::move(status);
    state->lut_message = std::move(message);
  });
}

void load_lut_catalog(const LutWorker& worker) {
  const auto directories = worker.services.storage->read();
  const auto catalog_dir = directories->disk_cache_path(catalogs::catalog_cache_id);
  if (!catalog_dir) {
    post_lut_status(worker, "error", "catalog cache has no disk path");
    return;
  }
  const auto luts_dir = directories->disk_cache_path(catalogs::luts_cache_id);
  if (!luts_dir) {
    post_lut_status(worker, "error", "LUT cache has no disk path");
    return;
  }
  post_lut_status(worker, "loading", "");

  const auto client =
      cloud::CloudClient::without_session(worker.base_url, *catalog_dir, catalogs::client_options(worker.services));
  auto catalog = cloud::fetch_lut_catalog(client);
  if (!catalog) {
    post_lut_status(worker, "error", catalogs::catalog_error_message(catalog.error(), noun));
    return;
  }

  std::map<std::string, std::filesystem::path> entries;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const cloud::CatalogEntry& entry : catalog->entries) {
    auto path = ensure_lut_file(entry, *luts_dir, catalogs::cancel_flag(worker.services));
    if (!path) continue;
    entries.insert_or_assign(entry.id, std::move(*path));
    pairs.emplace_back(entry.id, entry.name);
  }
  worker.registry.replace(std::move(entries));

  const std::string status(catalogs::finished_load_state(!pairs.empty()));
  post(worker, [window = worker.window, status, pairs = std::move(pairs)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->lut_items = collect_lut_rows(std::move(pairs));
    state->lut_status = status;
    state->lut_message.clear();
  });
}

std::expected<catalogs::CatalogWorkerHandle<catalogs::CatalogLoadRequest>, std::string> spawn_lut_worker(
    UiHandle<InspectorLutState> window, LutRegistry registry, catalogs::CatalogServices services) {
  return catalogs::spawn_catalog_worker<catalogs::CatalogLoadRequest>(
      std::string(thread_name),
      [window = std::move(window), registry = std::move(registry),
       services = std::move(services)](Receiver<catalogs::CatalogLoadRequest> requests, std::stop_token stop) mutable {
        services.cancel = shared_stop_flag(stop);
        LutWorker worker{std::move(services), std::move(window), std::move(registry), {}};
        worker.base_url = worker.services.api->api_base_url();
        catalogs::run_catalog_requests(requests, stop, [&](catalogs::CatalogLoadRequest) { load_lut_catalog(worker); });
      });
}

}  // namespace morvane::desktop::lut_catalog
