// A picked stock result brought into the open project.

#include <utility>

#include <fmt/format.h>

#include "cloud/download.hpp"
#include "core/log.hpp"
#include "desktop/stock/stock_worker.hpp"

namespace morvane::desktop::stock_search {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::cloud";

// Protects the file and hands it to the preview worker; false when the file
// could not be protected (it is then not imported).
bool protect_and_import(StockWorker& worker, std::size_t row, const std::string& key,
                        const std::filesystem::path& path) {
  if (auto protection = cloud::protect_cached_file(*worker.cache, path); !protection) {
    log::warn(kLogTarget, fmt::format("stock import could not protect its source: {}", protection.error().message()));
    post_stock_row_state(worker, row, key, "failed");
    return false;
  }
  worker.preview.import_media(path);
  post_stock_row_state(worker, row, key, "imported");
  return true;
}

}  // namespace

std::string stock_file_extension(const cloud::StockFile& file, cloud::StockKind kind) {
  if (file.content_type == "video/mp4") return "mp4";
  if (file.content_type == "video/quicktime") return "mov";
  if (file.content_type == "image/jpeg") return "jpg";
  if (file.content_type == "image/png") return "png";

  if (auto extension = catalogs::plain_url_extension(file.url)) return *extension;
  switch (kind) {
    case cloud::StockKind::Video: return "mp4";
    case cloud::StockKind::Photo: return "jpg";
    case cloud::StockKind::Audio: break;
  }
  return "mp3";
}

void import_stock_item(StockWorker& worker, std::size_t row) {
  if (row >= worker.results.size()) return;
  const cloud::StockItem item = worker.results[row];
  if (item.files.empty()) {
    log::warn(kLogTarget, fmt::format("stock item {} has no files", item.id));
    return;
  }
  const cloud::StockFile& file = item.files.front();
  const std::string key = stock_key(item);
  auto operation =
      cloud::begin_cache_operation(*worker.cache, fmt::format("stock/{}.{}", key, stock_file_extension(file, item.kind)));
  if (!operation) {
    log::warn(kLogTarget, fmt::format("stock cache path failed: {}", operation.error().message()));
    return;
  }
  const std::filesystem::path path = operation->path();

  if (catalogs::is_cached_file(path)) {
    (void)protect_and_import(worker, row, key, path);
    cloud::end_cache_operation(std::move(*operation));
    return;
  }

  post_stock_row_state(worker, row, key, "downloading");
  // The download reports a fraction only once it has grown by 0.05 or
  // reached 1.0, and never without a usable length.
  const cloud::DownloadProgress progress = [&worker, row, &key](float fraction) {
    post_stock_download_progress(worker, row, key, fraction);
  };
  if (auto downloaded = cloud::download_to_file(file.url, path, catalogs::cancel_flag(worker.services), progress); !downloaded) {
    log::warn(kLogTarget, fmt::format("stock download failed: {}", downloaded.error().message()));
    post_stock_row_state(worker, row, key, "failed");
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  log::info(kLogTarget, fmt::format("stock import: {} -> {}", cloud::url_context(file.url), path.string()));
  if (!protect_and_import(worker, row, key, path)) {
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  cloud::end_cache_operation(std::move(*operation));
  cloud::evict_download_cache(*worker.cache);
}

}  // namespace morvane::desktop::stock_search
