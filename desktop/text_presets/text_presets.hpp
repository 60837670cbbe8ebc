#pragma once
// The text preset catalogue's worker ("morvane-text-presets"). Each load
// request fetches the catalogue, downloads every pack it lists into the
// catalogue cache (one file name for all, each download replacing the last),
// reads the presets out of it, replaces the `PresetRegistry` that the timeline's
// drop handling reads and posts one card row per preset to `TextPresetsState`.
//
// The worker thread owns everything below except the registry, which it
// shares with the UI thread and locks only to swap in a finished map, and the
// state record, which lives on the UI thread and is written only by the
// closures the worker posts. The storage layout's read side is held for the
// whole load, posting included.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/text_presets/pack.hpp"

namespace morvane::desktop::text_presets {

inline constexpr std::string_view pack_file_name = "text-preset-pack.json";
inline constexpr std::string_view thread_name = "morvane-text-presets";
// Packs larger than this are not read.
inline constexpr std::uint64_t max_pack_bytes = 16ull << 20;

using PresetRegistry = catalogs::CatalogRegistry<TextPreset>;

// The worker's side of one card.
struct TextPresetItem {
  std::string id;
  std::string name;
  std::string sample;  // the sample text, else the name
  std::array<std::uint8_t, 4> fill{};
  bool animated = false;
  friend bool operator==(const TextPresetItem&, const TextPresetItem&) = default;
};

// The UI's row of one card.
struct TextPresetRow {
  std::string id;
  std::string name;
  std::string sample;
  std::array<std::uint8_t, 4> fill{};  // RGBA, alpha included
  bool animated = false;
  friend bool operator==(const TextPresetRow&, const TextPresetRow&) = default;
};

// The catalogue's UI global, on the UI thread.
struct TextPresetsState {
  std::string status = "idle";
  std::string message;
  std::vector<TextPresetRow> items;
};

TextPresetItem text_preset_row(const TextPreset& preset);
std::vector<TextPresetRow> text_preset_rows(std::vector<TextPresetItem> items);

struct TextPresetsWorker {
  catalogs::CatalogServices services;
  UiHandle<TextPresetsState> window;
  PresetRegistry registry;
  std::string base_url;
};

// Empties every preset's font family, warning once per preset that named one.
void apply_font_fallback(std::vector<TextPreset>& presets);

void post_text_presets_status(const TextPresetsWorker& worker, std::string status, std::string message);
void load_text_preset_catalog(const TextPresetsWorker& worker);

std::expected<catalogs::CatalogWorkerHandle<catalogs::CatalogLoadRequest>, std::string> spawn_text_presets_worker(
    UiHandle<TextPresetsState> window, PresetRegistry registry, catalogs::CatalogServices services);

// The handler of `TextPresetsState.retry`.
inline std::function<void()> text_presets_retry_handler(Sender<catalogs::CatalogLoadRequest> sender) {
  return catalogs::catalog_load_handler(std::move(sender));
}

}  // namespace morvane::desktop::text_presets
