#include "desktop/text_presets/text_presets.hpp"

#include <atomic>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "cloud/catalog.hpp"
#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "core/bounded_file.hpp"
#include "core/log.hpp"

namespace morvane::desktop::text_presets {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::text_presets";

constexpr std::string_view ui_word = "text presets";
constexpr std::string_view noun = "preset catalog";

void post(const TextPresetsWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

void post_results(const TextPresetsWorker& worker, std::vector<TextPresetItem> items) {
  const std::string status(catalogs::finished_load_state(!items.empty()));
  post(worker, [window = worker.window, status, items = std::move(items)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->items = text_preset_rows(std::move(items));
    state->status = status;
    state->message.clear();
  });
}

// Downloads and reads one pack; the error is the text of the warning's slot.
std::expected<TextPresetCatalog, std::string> fetch_pack(const cloud::CatalogEntry& entry,
                                                         const std::filesystem::path& target,
                                                         const std::atomic<bool>& cancel) {
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  if (auto downloaded = cloud::download_to_file(entry.file_url, target, cancel); !downloaded)
    return std::unexpected(downloaded.error().message());
  auto text = read_bounded_file(target, max_pack_bytes);
  if (!text) return std::unexpected(text.error().message());
  return read_text_preset_catalog(*text);
}

}  // namespace

TextPresetItem text_preset_row(const TextPreset& preset) {
  return TextPresetItem{
      .id = preset.id,
      .name = preset.name,
      .sample = preset.sample_text.empty() ? preset.name : preset.sample_text,
      .fill = preset.fill,
      .animated = preset.animation_in || preset.animation_out || preset.animation_combo,
  };
}

std::vector<TextPresetRow> text_preset_rows(std::vector<TextPresetItem> items) {
  std::vector<TextPresetRow> rows;
  rows.reserve(items.size());
  for (TextPresetItem& item : items)
    rows.push_back({std::move(item.id), std::move(item.name), std::move(item.sample), item.fill, item.animated});
  return rows;
}

void apply_font_fallback(std::vector<TextPreset>& presets) {
  for (TextPreset& preset : presets) {
    if (preset.font_family.empty()) continue;
    log::warn(kLogTarget, "preset font is not bundled with Morvane; falling back to the default sans",
              log::kv("preset", preset.id), log::kv("font", preset.font_family));
    preset.font_family.clear();
  }
}

void post_text_presets_status(const TextPresetsWorker& worker, std::string status, std::string message) {
  post(worker, [window = worker.window, status = std::move(status), message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->status = std::move(status);
    state->message = std::move(message);
  });
}

void load_text_preset_catalog(const TextPresetsWorker& worker) {
  const auto directories = worker.services.storage->read();
  const auto catalog_dir = directories->disk_cache_path(catalogs::catalog_cache_id);
  if (!catalog_dir) {
    post_text_presets_status(worker, "error", "catalog cache has no disk path");
    return;
  }
  post_text_presets_status(worker, "loading", "");

  const auto client =
      cloud::CloudClient::without_session(worker.base_url, *catalog_dir, catalogs::client_options(worker.services));
  auto catalog = cloud::fetch_text_presets_catalog(client);
  if (!catalog) {
    post_text_presets_status(worker, "error", catalogs::catalog_error_message(catalog.error(), noun));
    return;
  }

  const std::filesystem::path target = *catalog_dir / pack_file_name;
  std::vector<TextPreset> presets;
  for (const cloud::CatalogEntry& entry : catalog->entries) {
    auto pack = fetch_pack(entry, target, catalogs::cancel_flag(worker.services));
    if (!pack) {
      log::warn(kLogTarget, fmt::format("text preset pack skipped: {}", pack.error()), log::kv("pack", entry.id));
      continue;
    }
    for (TextPreset& preset : pack->presets) presets.push_back(std::move(preset));
  }
  apply_font_fallback(presets);

  std::map<std::string, TextPreset> entries;
  for (const TextPreset& preset : presets) entries.insert_or_assign(preset.id, preset);
  worker.registry.replace(std::move(entries));

  std::vector<TextPresetItem> items;
  items.reserve(presets.size());
  for (const TextPreset& preset : presets) items.push_back(text_preset_row(preset));
  post_results(worker, std::move(items));
}

std::expected<catalogs::CatalogWorkerHandle<catalogs::CatalogLoadRequest>, std::string> spawn_text_presets_worker(
    UiHandle<TextPresetsState> window, PresetRegistry registry, catalogs::CatalogServices services) {
  return catalogs::spawn_catalog_worker<catalogs::CatalogLoadRequest>(
      std::string(thread_name),
      [window = std::move(window), registry = std::move(registry),
       services = std::move(services)](Receiver<catalogs::CatalogLoadRequest> requests, std::stop_token stop) mutable {
        services.cancel = shared_stop_flag(stop);
        TextPresetsWorker worker{std::move(services), std::move(window), std::move(registry), {}};
        worker.base_url = worker.services.api->api_base_url();
        catalogs::run_catalog_requests(requests, stop,
                                       [&](catalogs::CatalogLoadRequest) { load_text_preset_catalog(worker); });
      });
}

}  // namespace morvane::desktop::text_presets
