#pragma once
// The handlers of the library catalogues, the stock search, the AI media
// generator and the account page: each turns one callback of its UI global
// into one request on its worker's channel and returns. None waits for the
// worker; a request to a worker that has ended is dropped silently.
//
// Everything here runs on the UI thread. The stock search is the only
// handler that reads the UI; it does so only on the thread that wired it
// and while the globals live.

#include <QPointer>

#include <optional>
#include <thread>

#include "core/channel.hpp"
#include "desktop/account/worker.hpp"
#include "desktop/ai_media/ai_media.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/sfx/sfx.hpp"
#include "desktop/stock/stock_worker.hpp"
#include "desktop/templates/templates.hpp"
#include "desktop/wiring/globals_ref.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {


namespace wire_catalogs {

// The workers' request channels. A worker that is not running has no
// sender, and its global's callbacks keep no handler.
struct CatalogSenders {
  std::optional<Sender<stock_search::StockRequest>> stock;
  std::optional<Sender<templates::TemplatesRequest>> templates;
  std::optional<Sender<ai_media::AiMediaRequest>> ai_media;
  std::optional<Sender<account::AccountRequest>> account;
  std::optional<Sender<catalogs::CatalogLoadRequest>> text_presets;
  std::optional<Sender<catalogs::CatalogLoadRequest>> lottie_stickers;
  std::optional<Sender<sfx::SfxRequest>> sound_effects;
  std::optional<Sender<catalogs::CatalogLoadRequest>> luts;
};

// `StockSearchState.search`: on the UI thread with the globals alive, the
// query trimmed of Unicode white space; nothing when it is empty. The kind
// is exactly "photo" for photos, "audio" for audio, anything else video.
std::function<void()> stock_search_handler(Sender<stock_search::StockRequest> sender, GlobalsRef globals);

// `AccountState`'s five buttons: one request each.
void install_account_handlers(ui::AccountState& state, const Sender<account::AccountRequest>& sender);

// Installs the handlers of every worker that has a sender, in the order of
// the engine wiring: stock search, templates, AI media, account, text
// presets, Lottie stickers, sound effects, LUTs.
void install_catalog_handlers(ui::UiGlobals& globals, const CatalogSenders& senders);

}  // namespace wire_catalogs
}  // namespace morvane::desktop
