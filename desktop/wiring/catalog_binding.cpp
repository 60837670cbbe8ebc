#include "desktop/wiring/catalog_binding.hpp"

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <utility>

#include "desktop/wiring/bind_states.hpp"
#include "desktop/wiring/ui_binding.hpp"

namespace morvane::desktop::app {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

template <class Row, class ToMap>
QVariantList rows(const std::vector<Row>& items, ToMap to_map) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(items.size()));
  for (const Row& row : items) out.append(to_map(row));
  return out;
}

QVariantMap stock_row(const stock_search::StockResultRow& row) {
  return {{QStringLiteral("thumbnail"), ui::to_qimage(row.thumbnail)},
          {QStringLiteral("has_thumbnail"), row.has_thumbnail},
          {QStringLiteral("key"), text(row.key)},
          {QStringLiteral("detail"), text(row.detail)},
          {QStringLiteral("attribution"), text(row.attribution)},
          {QStringLiteral("download_state"), text(row.download_state)},
          {QStringLiteral("progress"), row.progress}};
}

QVariantMap template_row(const templates::TemplateCardRow& row) {
  return {{QStringLiteral("preview"), ui::to_qimage(row.preview)},
          {QStringLiteral("has_preview"), row.has_preview},
          {QStringLiteral("id"), text(row.id)},
          {QStringLiteral("name"), text(row.name)},
          {QStringLiteral("author"), text(row.author)},
          {QStringLiteral("category"), text(row.category)},
          {QStringLiteral("subtitle"), text(row.subtitle)},
          {QStringLiteral("install_state"), text(row.install_state)},
          {QStringLiteral("progress"), row.progress}};
}

QVariantMap ai_job_row(const ai_media::AiJobRow& row) {
  return {{QStringLiteral("thumbnail"), ui::to_qimage(row.thumbnail)},
          {QStringLiteral("id"), text(row.id)},
          {QStringLiteral("kind"), text(row.kind)},
          {QStringLiteral("prompt"), text(row.prompt)},
          {QStringLiteral("state"), text(row.state)},
          {QStringLiteral("selected"), row.selected}};
}

QVariantMap text_preset_row(const text_presets::TextPresetRow& row) {
  return {{QStringLiteral("id"), text(row.id)},
          {QStringLiteral("name"), text(row.name)},
          {QStringLiteral("sample"), text(row.sample)},
          {QStringLiteral("fill"), QColor(row.fill[0], row.fill[1], row.fill[2], row.fill[3])},
          {QStringLiteral("animated"), row.animated}};
}

QVariantMap lottie_row(const lottie_stickers::LottieStickerRow& row) {
  return {{QStringLiteral("image"), ui::to_qimage(row.image)},
          {QStringLiteral("id"), text(row.id)},
          {QStringLiteral("name"), text(row.name)}};
}

QVariantMap sound_effect_row(const sfx::SoundEffectRow& row) {
  return {{QStringLiteral("id"), text(row.id)},
          {QStringLiteral("name"), text(row.name)},
          {QStringLiteral("duration"), text(row.duration)},
          {QStringLiteral("credit"), text(row.credit)},
          {QStringLiteral("download_state"), text(row.download_state)},
          {QStringLiteral("progress"), row.progress}};
}

QVariantMap lut_row(const lut_catalog::LutRow& row) {
  return {{QStringLiteral("id"), text(row.id)}, {QStringLiteral("name"), text(row.name)}};
}

// A poster that binds one record into one global after each closure.
template <class Record, class Global>
std::shared_ptr<UiPoster> record_poster(const std::shared_ptr<UiPoster>& base, QPointer<ui::UiGlobals> globals,
                                        const std::shared_ptr<Record>& record, Global& (ui::UiGlobals::*global)(),
                                        void (*bind)(const Record&, Global&)) {
  std::weak_ptr<Record> weak = record;
  return std::make_shared<SyncingPoster>(base, [globals = std::move(globals), weak = std::move(weak), global, bind] {
    ui::UiGlobals* live = globals.data();
    const std::shared_ptr<Record> state = weak.lock();
    if (live == nullptr || !state) return;
    bind(*state, std::invoke(global, *live));
  });
}

}  // namespace

// Lists first, then the texts and flags: a binding that reacts to a status
// finds the rows of that status already in place.

void bind_stock_search(const stock_search::StockSearchState& record, ui::StockSearchState& global) {
  global.set_items(rows(record.items, stock_row));
  global.set_has_more(record.has_more);
  global.set_loading_more(record.loading_more);
  global.set_status(text(record.status));
  global.set_message(text(record.message));
}

void bind_templates(const templates::TemplatesState& record, ui::TemplatesState& global) {
  global.set_items(rows(record.items, template_row));
  global.set_status(text(record.status));
  global.set_message(text(record.message));
}

void bind_ai_media(const ai_media::AiMediaState& record, ui::AiMediaState& global) {
  global.set_media_results(rows(record.media_results, ai_job_row));
  global.set_voice_results(rows(record.voice_results, ai_job_row));
  global.set_generation_enabled(record.generation_enabled);
  global.set_provider_note(text(record.provider_note));
  global.set_busy(record.busy);
  global.set_message(text(record.message));
}

void bind_text_presets(const text_presets::TextPresetsState& record, ui::TextPresetsState& global) {
  global.set_items(rows(record.items, text_preset_row));
  global.set_status(text(record.status));
  global.set_message(text(record.message));
}

void bind_lottie_stickers(const lottie_stickers::LottieStickersState& record, ui::LottieStickersState& global) {
  global.set_items(rows(record.items, lottie_row));
  global.set_status(text(record.status));
  global.set_message(text(record.message));
}

void bind_sound_effects(const sfx::SoundEffectsState& record, ui::SoundEffectsState& global) {
  global.set_items(rows(record.items, sound_effect_row));
  global.set_status(text(record.status));
  global.set_message(text(record.message));
}

void bind_luts(const lut_catalog::InspectorLutState& record, ui::InspectorState& global) {
  global.set_lut_items(rows(record.lut_items, lut_row));
  global.set_lut_status(text(record.lut_status));
  global.set_lut_message(text(record.lut_message));
}

CatalogPosters catalog_record_posters(const std::shared_ptr<UiPoster>& base, QPointer<ui::UiGlobals> globals,
                                      const CatalogRecords& records) {
  using G = ui::UiGlobals;
  return CatalogPosters{
      record_poster(base, globals, records.stock, &G::stock_search, &bind_stock_search),
      record_poster(base, globals, records.templates, &G::templates, &bind_templates),
      record_poster(base, globals, records.ai_media, &G::ai_media, &bind_ai_media),
      record_poster(base, globals, records.text_presets, &G::text_presets, &bind_text_presets),
      record_poster(base, globals, records.lottie, &G::lottie_stickers, &bind_lottie_stickers),
      record_poster(base, globals, records.sound_effects, &G::sound_effects, &bind_sound_effects),
      record_poster(base, globals, records.luts, &G::inspector, &bind_luts),
  };
}

}  // namespace morvane::desktop::app
