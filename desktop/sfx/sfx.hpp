#pragma once
// The sound-effect catalogue's worker ("morvane-sfx"). A load request fetches
// the catalogue and posts its tiles to the sound-effects panel; a download
// request brings one effect into the download cache as "sfx/<id>.<ext>"
// (reusing a cached copy that passes the catalogue's SHA-256), protects the
// file against eviction and hands it to the preview worker for import,
// reporting the tile's state and progress on the way.
//
// The worker thread owns `SfxWorker`; the state record lives on the UI thread
// and is written only by the closures the worker posts. Every single-tile
// closure carries the row index and the effect's id and changes the row only
// while that row still shows that effect. A download holds the worker until
// it ends; requests sent meanwhile wait in the channel.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/cache.hpp"
#include "cloud/catalog.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::sfx {

inline constexpr std::string_view thread_name = "morvane-sfx";

struct SfxRequest {
  struct Load {};
  struct Download {
    std::size_t index = 0;
  };
  std::variant<Load, Download> value;
};

// The four texts of a tile, made on the worker thread.
struct SoundEffectTexts {
  std::string id;
  std::string name;
  std::string duration;
  std::string credit;
  friend bool operator==(const SoundEffectTexts&, const SoundEffectTexts&) = default;
};

struct SoundEffectRow {
  std::string id;
  std::string name;
  std::string duration;
  std::string credit;
  std::string download_state;  // "", "downloading", "imported", "failed"
  float progress = 0.0F;
  friend bool operator==(const SoundEffectRow&, const SoundEffectRow&) = default;
};

// The sound-effects panel's global, on the UI thread.
struct SoundEffectsState {
  std::string status = "idle";
  std::string message;
  std::vector<SoundEffectRow> items;
};

// "m:ss" of a duration rounded to whole seconds (halves away from zero,
// not-a-number as 0, saturating): 65.5 gives "1:06", 4500 gives "75:00".
std::string clock_duration_text(double seconds);

SoundEffectTexts sound_effect_row(const cloud::CatalogEntry& entry);
std::vector<SoundEffectRow> sound_effect_rows(std::vector<SoundEffectTexts> texts);

// The lower-cased text after the last '.' of the URL (cut at its first '?'
// or '#') when it is 1 to 4 ASCII letters or digits, else "wav".
std::string sfx_file_extension(std::string_view file_url);

struct SfxWorker {
  catalogs::CatalogServices services;
  UiHandle<SoundEffectsState> window;
  preview_worker::PreviewWorkerHandle preview;
  std::shared_ptr<cloud::DownloadCache> cache;
  std::string base_url;
  std::vector<cloud::CatalogEntry> entries;
};

void post_sfx_status(const SfxWorker& worker, std::string status, std::string message);
void load_sfx_catalog(SfxWorker& worker);
void import_sound_effect(SfxWorker& worker, std::size_t row);

std::expected<catalogs::CatalogWorkerHandle<SfxRequest>, std::string> spawn_sfx_worker(
    UiHandle<SoundEffectsState> window, preview_worker::PreviewWorkerHandle preview,
    std::shared_ptr<cloud::DownloadCache> cache, catalogs::CatalogServices services);

// The handler of `SoundEffectsState.retry`.
std::function<void()> retry_handler(Sender<SfxRequest> sender);
// The handler of `SoundEffectsState.download`; a negative index sends nothing.
std::function<void(std::int32_t)> download_handler(Sender<SfxRequest> sender);

}  // namespace morvane::desktop::sfx
