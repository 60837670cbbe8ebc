#pragma once
// Where the catalogue workers' plain records meet the Qt globals. Each
// catalogue worker (stock search, templates, AI media, text presets, Lottie
// stickers, sound effects, LUTs) writes a record of its own through posted
// closures; its poster runs each closure on the UI thread and then copies
// that record into its global.
//
// A bind copies only the members the worker writes: the members the markup
// writes (the stock query and kind, the template category, the AI media
// mode, prompt and voice text) are never touched. Rows become maps keyed by
// the row's field names; images become `QImage`s and colours `QColor`s. The
// globals' setters skip equal values, so binding an unchanged record
// notifies nothing.
//
// Everything here runs on the UI thread.

#include <QPointer>

#include <memory>

#include "core/ui_poster.hpp"
#include "desktop/ai_media/ai_media.hpp"
#include "desktop/lottie_stickers/lottie_stickers.hpp"
#include "desktop/lut_catalog/lut_catalog.hpp"
#include "desktop/sfx/sfx.hpp"
#include "desktop/stock/stock_worker.hpp"
#include "desktop/templates/templates.hpp"
#include "desktop/text_presets/text_presets.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::app {

// The catalogue workers' plain records of one main window, made on the UI
// thread; the workers hold weak handles to them.
struct CatalogRecords {
  std::shared_ptr<stock_search::StockSearchState> stock = std::make_shared<stock_search::StockSearchState>();
  std::shared_ptr<templates::TemplatesState> templates = std::make_shared<templates::TemplatesState>();
  std::shared_ptr<ai_media::AiMediaState> ai_media = std::make_shared<ai_media::AiMediaState>();
  std::shared_ptr<text_presets::TextPresetsState> text_presets = std::make_shared<text_presets::TextPresetsState>();
  std::shared_ptr<lottie_stickers::LottieStickersState> lottie =
      std::make_shared<lottie_stickers::LottieStickersState>();
  std::shared_ptr<sfx::SoundEffectsState> sound_effects = std::make_shared<sfx::SoundEffectsState>();
  std::shared_ptr<lut_catalog::InspectorLutState> luts = std::make_shared<lut_catalog::InspectorLutState>();
};

// status, message, items, has_more, loading_more (not query or kind).
void bind_stock_search(const stock_search::StockSearchState& record, ui::StockSearchState& global);
// items, status, message (not category).
void bind_templates(const templates::TemplatesState& record, ui::TemplatesState& global);
// generation_enabled, busy, provider_note, media_results, voice_results,
// message (not mode, prompt or voice_text).
void bind_ai_media(const ai_media::AiMediaState& record, ui::AiMediaState& global);
// items, status, message.
void bind_text_presets(const text_presets::TextPresetsState& record, ui::TextPresetsState& global);
void bind_lottie_stickers(const lottie_stickers::LottieStickersState& record, ui::LottieStickersState& global);
void bind_sound_effects(const sfx::SoundEffectsState& record, ui::SoundEffectsState& global);
// lut_items, lut_status, lut_message; the inspector's other members are
// not the LUT worker's.
void bind_luts(const lut_catalog::InspectorLutState& record, ui::InspectorState& global);

// The posters to hand the catalogue workers: each runs its worker's
// closures through `base` and then binds that worker's record alone. A
// poster holds its record weakly, and binds nothing once the record or the
// globals are gone.
struct CatalogPosters {
  std::shared_ptr<UiPoster> stock;
  std::shared_ptr<UiPoster> templates;
  std::shared_ptr<UiPoster> ai_media;
  std::shared_ptr<UiPoster> text_presets;
  std::shared_ptr<UiPoster> lottie;
  std::shared_ptr<UiPoster> sound_effects;
  std::shared_ptr<UiPoster> luts;
};

CatalogPosters catalog_record_posters(const std::shared_ptr<UiPoster>& base, QPointer<ui::UiGlobals> globals,
                                      const CatalogRecords& records);

}  // namespace morvane::desktop::app
