#include "desktop/wiring/wire_catalogs.hpp"

#include <string>
#include <utility>

#include "core/white_space.hpp"
#include "desktop/lottie_stickers/lottie_stickers.hpp"
#include "desktop/lut_catalog/lut_catalog.hpp"
#include "desktop/text_presets/text_presets.hpp"

namespace morvane::desktop::wire_catalogs {
namespace {

std::function<void()> account_request(Sender<account::AccountRequest> sender, account::AccountRequest request) {
  return [sender = std::move(sender), request]() mutable { (void)sender.send(request); };
}

}  // namespace

std::function<void()> stock_search_handler(Sender<stock_search::StockRequest> sender, GlobalsRef globals) {
  return [sender = std::move(sender), globals = std::move(globals)]() mutable {
    ui::UiGlobals* live = globals.upgrade();
    if (live == nullptr) return;
    const std::string query = live->stock_search().query().toStdString();
    const std::string kind = live->stock_search().kind().toStdString();
    const std::string_view trimmed = trim_white_space(query);
    if (trimmed.empty()) return;
    (void)sender.send(stock_search::StockRequest{
        stock_search::StockRequest::Search{std::string(trimmed), stock_search::stock_kind_from_text(kind)}});
  };
}

void install_account_handlers(ui::AccountState& state, const Sender<account::AccountRequest>& sender) {
  using R = account::AccountRequest;
  state.on_sign_in(account_request(sender, R::SignIn));
  state.on_sign_out(account_request(sender, R::SignOut));
  state.on_refresh(account_request(sender, R::Refresh));
  state.on_open_account_page(account_request(sender, R::OpenAccountPage));
  state.on_open_update_page(account_request(sender, R::OpenUpdatePage));
}

void install_catalog_handlers(ui::UiGlobals& globals, const CatalogSenders& senders) {
  if (senders.stock) {
    ui::StockSearchState& stock = globals.stock_search();
    stock.on_search(stock_search_handler(*senders.stock, GlobalsRef(globals)));
    stock.on_load_more(stock_search::load_more_handler(*senders.stock));
    stock.on_import_item(stock_search::import_item_handler(*senders.stock));
  }
  if (senders.templates) {
    ui::TemplatesState& state = globals.templates();
    state.on_load([load = templates::load_handler(*senders.templates)](const QString& category) {
      load(category.toStdString());
    });
    state.on_use_template(templates::use_template_handler(*senders.templates));
  }
  if (senders.ai_media) {
    ui::AiMediaState& state = globals.ai_media();
    state.on_generate([generate = ai_media::ai_generate_handler(*senders.ai_media)](const QString& kind,
                                                                                   const QString& prompt) {
      generate(kind.toStdString(), prompt.toStdString());
    });
    state.on_import_result([import_result = ai_media::ai_import_handler(*senders.ai_media)](const QString& kind,
                                                                                          int index) {
      import_result(kind.toStdString(), index);
    });
    state.on_refresh_provider(ai_media::ai_refresh_provider_handler(*senders.ai_media));
  }
  if (senders.account) install_account_handlers(globals.account(), *senders.account);
  if (senders.text_presets) {
    globals.text_presets().on_retry(text_presets::text_presets_retry_handler(*senders.text_presets));
  }
  if (senders.lottie_stickers) {
    globals.lottie_stickers().on_retry(lottie_stickers::lottie_retry_handler(*senders.lottie_stickers));
  }
  if (senders.sound_effects) {
    ui::SoundEffectsState& state = globals.sound_effects();
    state.on_retry(sfx::retry_handler(*senders.sound_effects));
    state.on_download(sfx::download_handler(*senders.sound_effects));
  }
  if (senders.luts) globals.inspector().on_load_luts(lut_catalog::load_luts_handler(*senders.luts));
}

}  // namespace morvane::desktop::wire_catalogs
