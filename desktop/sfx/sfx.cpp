#include "desktop/sfx/sfx.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "core/log.hpp"

namespace morvane::desktop::sfx {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::sfx";

constexpr std::string_view ui_word = "sfx";
constexpr std::string_view noun = "SFX catalog";

void post(const SfxWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

// Changes row `index` only while it still shows the effect `id`.
template <class Change>
void post_row_update(const SfxWorker& worker, std::size_t index, std::string id, Change change) {
  post(worker, [window = worker.window, index, id = std::move(id), change = std::move(change)]() mutable {
    const auto state = window.upgrade();
    if (!state || index >= state->items.size()) return;
    SoundEffectRow& row = state->items[index];
    if (row.id != id) return;
    change(row);
  });
}

void post_download_state(const SfxWorker& worker, std::size_t index, const std::string& id, std::string word) {
  post_row_update(worker, index, id, [word = std::move(word)](SoundEffectRow& row) {
    if (word == "downloading") row.progress = 0.0F;
    row.download_state = word;
  });
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Protects the verified file and hands it to the preview worker.
void protect_and_import(SfxWorker& worker, std::size_t index, const std::string& id,
                        const std::filesystem::path& path) {
  if (auto protection = cloud::protect_cached_file(*worker.cache, path); !protection) {
    log::warn(kLogTarget, fmt::format("sfx import could not protect its source: {}", protection.error().message()));
    post_download_state(worker, index, id, "failed");
    return;
  }
  worker.preview.import_media(path);
  post_download_state(worker, index, id, "imported");
}

}  // namespace

std::string clock_duration_text(double seconds) {
  const double rounded = std::round(seconds);
  std::int64_t count = 0;
  if (std::isnan(rounded)) {
    count = 0;
  } else if (rounded >= 9223372036854775807.0) {
    count = std::numeric_limits<std::int64_t>::max();
  } else if (rounded <= -9223372036854775808.0) {
    count = std::numeric_limits<std::int64_t>::min();
  } else {
    count = static_cast<std::int64_t>(rounded);
  }
  return fmt::format("{}:{:02}", count / 60, count % 60);
}

SoundEffectTexts sound_effect_row(const cloud::CatalogEntry& entry) {
  SoundEffectTexts texts{entry.id, entry.name, {}, {}};
  if (entry.duration_seconds) texts.duration = clock_duration_text(*entry.duration_seconds);
  if (!entry.license.empty() && !entry.author.empty()) {
    texts.credit = entry.license + " \u00b7 " + entry.author;
  } else {
    texts.credit = entry.license.empty() ? entry.author : entry.license;
  }
  return texts;
}

std::vector<SoundEffectRow> sound_effect_rows(std::vector<SoundEffectTexts> texts) {
  std::vector<SoundEffectRow> rows;
  rows.reserve(texts.size());
  for (SoundEffectTexts& t : texts)
    rows.push_back({std::move(t.id), std::move(t.name), std::move(t.duration), std::move(t.credit), {}, 0.0F});
  return rows;
}

std::string sfx_file_extension(std::string_view file_url) {
  return catalogs::plain_url_extension(file_url).value_or("wav");
}

void post_sfx_status(const SfxWorker& worker, std::string status, std::string message) {
  post(worker, [window = worker.window, status = std::move(status), message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->status = std::move(status);
    state->message = std::move(message);
  });
}

void load_sfx_catalog(SfxWorker& worker) {
  const auto directories = worker.services.storage->read();
  const auto catalog_dir = directories->disk_cache_path(catalogs::catalog_cache_id);
  if (!catalog_dir) {
    post_sfx_status(worker, "error", "catalog cache has no disk path");
    return;
  }
  post_sfx_status(worker, "loading", "");

  const auto client =
      cloud::CloudClient::without_session(worker.base_url, *catalog_dir, catalogs::client_options(worker.services));
  auto catalog = cloud::fetch_sfx_catalog(client);
  if (!catalog) {
    post_sfx_status(worker, "error", catalogs::catalog_error_message(catalog.error(), noun));
    return;
  }
  worker.entries = std::move(catalog->entries);

  std::vector<SoundEffectTexts> texts;
  texts.reserve(worker.entries.size());
  for (const cloud::CatalogEntry& entry : worker.entries) texts.push_back(sound_effect_row(entry));
  const std::string status(catalogs::finished_load_state(!texts.empty()));
  post(worker, [window = worker.window, status, texts = std::move(texts)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->items = sound_effect_rows(std::move(texts));
    state->status = status;
    state->message.clear();
  });
}

void import_sound_effect(SfxWorker& worker, std::size_t row) {
  if (row >= worker.entries.size()) return;
  const cloud::CatalogEntry entry = worker.entries[row];
  const std::string key = fmt::format("sfx/{}.{}", entry.id, sfx_file_extension(entry.file_url));

  auto operation = cloud::begin_cache_operation(*worker.cache, key);
  if (!operation) {
    log::warn(kLogTarget, fmt::format("sfx cache path failed: {}", operation.error().message()));
    return;
  }
  const std::filesystem::path path = operation->path();

  if (catalogs::is_cached_file(path)) {
    if (catalogs::checksum_matches(path, entry.checksum_sha256)) {
      protect_and_import(worker, row, entry.id, path);
      cloud::end_cache_operation(std::move(*operation));
      return;
    }
    remove_quietly(path);
  }

  post_download_state(worker, row, entry.id, "downloading");
  // The download reports a fraction only once it has grown by 0.05 or
  // reached 1.0, and never without a length.
  const cloud::DownloadProgress progress = [&worker, row, &entry](float fraction) {
    post_row_update(worker, row, entry.id, [fraction](SoundEffectRow& r) { r.progress = fraction; });
  };
  if (auto downloaded = cloud::download_to_file(entry.file_url, path, catalogs::cancel_flag(worker.services), progress);
      !downloaded) {
    log::warn(kLogTarget, fmt::format("sfx download failed: {}", downloaded.error().message()));
    post_download_state(worker, row, entry.id, "failed");
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  if (!catalogs::checksum_matches(path, entry.checksum_sha256)) {
    log::warn(kLogTarget, "sfx checksum mismatch", log::kv("asset", entry.id));
    remove_quietly(path);
    post_download_state(worker, row, entry.id, "failed");
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  log::info(kLogTarget, fmt::format("sfx import: {} -> {}", cloud::url_context(entry.file_url), path.string()));

  if (auto protection = cloud::protect_cached_file(*worker.cache, path); !protection) {
    log::warn(kLogTarget, fmt::format("sfx import could not protect its source: {}", protection.error().message()));
    post_download_state(worker, row, entry.id, "failed");
    cloud::end_cache_operation(std::move(*operation));
    return;
  }
  worker.preview.import_media(path);
  post_download_state(worker, row, entry.id, "imported");
  cloud::end_cache_operation(std::move(*operation));
  cloud::evict_download_cache(*worker.cache);
}

std::expected<catalogs::CatalogWorkerHandle<SfxRequest>, std::string> spawn_sfx_worker(
    UiHandle<SoundEffectsState> window, preview_worker::PreviewWorkerHandle preview,
    std::shared_ptr<cloud::DownloadCache> cache, catalogs::CatalogServices services) {
  return catalogs::spawn_catalog_worker<SfxRequest>(
      std::string(thread_name),
      [window = std::move(window), preview = std::move(preview), cache = std::move(cache),
       services = std::move(services)](Receiver<SfxRequest> requests, std::stop_token stop) mutable {
        services.cancel = shared_stop_flag(stop);
        SfxWorker worker{std::move(services), std::move(window), std::move(preview), std::move(cache), {}, {}};
        worker.base_url = worker.services.api->api_base_url();
        catalogs::run_catalog_requests(requests, stop, [&](SfxRequest request) {
          if (const auto* download = std::get_if<SfxRequest::Download>(&request.value)) {
            import_sound_effect(worker, download->index);
          } else {
            load_sfx_catalog(worker);
          }
        });
      });
}

std::function<void()> retry_handler(Sender<SfxRequest> sender) {
  return [sender = std::move(sender)]() mutable { (void)sender.send(SfxRequest{SfxRequest::Load{}}); };
}

std::function<void(std::int32_t)> download_handler(Sender<SfxRequest> sender) {
  return [sender = std::move(sender)](std::int32_t index) mutable {
    if (index < 0) return;
    (void)sender.send(SfxRequest{SfxRequest::Download{static_cast<std::size_t>(index)}});
  };
}

}  // namespace morvane::desktop::sfx
