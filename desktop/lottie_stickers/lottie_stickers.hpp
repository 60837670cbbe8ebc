#pragma once
// The Lottie sticker catalogue's worker ("morvane-lottie"). Each load request
// fetches the catalogue, keeps one copy of every sticker in the `lottie` cache
// as "<id>.json" (downloading only what is missing), checks that each file
// loads, renders its first frame as the card's thumbnail, swaps the whole
// `LottieRegistry` that the timeline's drop handling reads and posts one card
// row per sticker to `LottieStickersState`.
//
// The worker thread owns everything below except the registry, which it
// shares with the UI thread and locks only to swap in a finished map, and the
// state record, which lives on the UI thread and is written only by the
// closures the worker posts. The storage layout's read side is held for the
// whole load, posting included.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"

namespace morvane::desktop::lottie_stickers {

inline constexpr std::string_view thread_name = "morvane-lottie";

// What a sticker id resolves to: its cached file and the composition's size
// as the file declares it.
struct LottieAsset {
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const LottieAsset&, const LottieAsset&) = default;
};

using LottieRegistry = catalogs::CatalogRegistry<LottieAsset>;

// The worker's side of one card.
struct LottieStickerItem {
  std::string id;
  std::string name;
  std::optional<RgbaImage> thumbnail;
};

// The UI's row of one card; `image` is empty (0 x 0) without a thumbnail.
struct LottieStickerRow {
  RgbaImage image;
  std::string id;
  std::string name;
  friend bool operator==(const LottieStickerRow&, const LottieStickerRow&) = default;
};

// The catalogue's UI global, on the UI thread.
struct LottieStickersState {
  std::string status = "idle";
  std::string message;
  std::vector<LottieStickerRow> items;
};

std::vector<LottieStickerRow> lottie_sticker_rows(std::vector<LottieStickerItem> items);

struct LottieWorker {
  catalogs::CatalogServices services;
  UiHandle<LottieStickersState> window;
  LottieRegistry registry;
  std::string base_url;
};

void post_lottie_status(const LottieWorker& worker, std::string status, std::string message);
void load_lottie_catalog(const LottieWorker& worker);

std::expected<catalogs::CatalogWorkerHandle<catalogs::CatalogLoadRequest>, std::string> spawn_lottie_worker(
    UiHandle<LottieStickersState> window, LottieRegistry registry, catalogs::CatalogServices services);

// The handler of `LottieStickersState.retry`.
inline std::function<void()> lottie_retry_handler(Sender<catalogs::CatalogLoadRequest> sender) {
  return catalogs::catalog_load_handler(std::move(sender));
}

}  // namespace morvane::desktop::lottie_stickers
