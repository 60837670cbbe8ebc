#pragma once
// Record-to-row adapters: the conversions between the program's records
// (text presets, stock results, template cards, the built-in stickers,
// selection entries, transcript entries) and the rows of the UI's panels.
// Pure functions; the merges read the panel's current model and build a new
// one, keeping what the UI already fetched for records it showed before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/stock.hpp"
#include "desktop/timeline/rows.hpp"
#include "models/generator.hpp"
#include "models/text_style.hpp"

namespace morvane::desktop::library_rows {

using timeline::UiImage;

// ---- text presets ----------------------------------------------------------
// `Preset` is the text preset record: `id`, `name`, `sample_text`,
// `font_family`, `font_size`, `fill` and the optional `animation_in`,
// `animation_out` and `animation_combo` ids.

template <class Preset>
models::Generator text_preset_generator(const Preset& preset) {
  models::TextStyle style;
  style.font = preset.font_family;
  style.size = preset.font_size;
  style.fill = preset.fill;
  style.letter_spacing = 0.0F;
  style.line_spacing = 1.2F;
  style.bold = false;
  style.italic = false;
  style.underline = false;
  style.wrap = true;
  style.align_h = models::TextAlignH::Center;
  style.align_v = models::TextAlignV::Middle;
  style.text_case = models::TextCase::Normal;
  std::string content = preset.sample_text.empty() ? std::string("Title") : std::string(preset.sample_text);
  return models::Generator::Text{std::move(content), std::move(style)};
}

// (slot, id) when the id is present and not empty.
std::optional<std::pair<std::string, std::string>> preset_animation_pair(std::string_view slot,
                                                                        const std::optional<std::string>& id);

struct TextPresetRow {
  std::string id;
  std::string name;
  std::string label;  // the sample text, else the name
  models::Rgba fill{};
  bool animated = false;
  friend bool operator==(const TextPresetRow&, const TextPresetRow&) = default;
};

template <class Preset>
TextPresetRow text_preset_row(const Preset& preset) {
  return {preset.id,
          preset.name,
          preset.sample_text.empty() ? preset.name : preset.sample_text,
          preset.fill,
          preset.animation_in.has_value() || preset.animation_out.has_value() || preset.animation_combo.has_value()};
}

// ---- stock results ---------------------------------------------------------

struct StockRowTexts {
  std::string key;   // "pexels:12345"
  std::string meta;  // "1:15", "1920×1080" or empty
  std::string thumbnail_url;
  friend bool operator==(const StockRowTexts&, const StockRowTexts&) = default;
};

StockRowTexts stock_result_row(const cloud::StockItem& item);

struct StockResultRow {
  UiImage thumbnail;
  std::string image_url;
  std::string key;
  std::string meta;
  std::string state;  // download state
  std::int32_t extra = 0;
  bool carried = false;
};

std::vector<StockResultRow> merge_stock_rows(std::span<const cloud::StockItem> items,
                                             std::span<const StockResultRow> current);

// ---- template cards ----------------------------------------------------------

// What a template card shows: its key, four display texts in the card
// builder's order, and whether this build cannot use the template.
struct TemplateCardRecord {
  std::string key;
  std::array<std::string, 4> texts;
  bool unsupported = false;
};

struct TemplateCardRow {
  UiImage preview;
  std::string key;
  std::array<std::string, 4> texts;
  std::string state;  // "unsupported" or empty
  std::int32_t extra = 0;
  bool carried = false;
};

std::vector<TemplateCardRow> merge_template_rows(std::span<const TemplateCardRecord> cards,
                                                 std::span<const TemplateCardRow> current);

// ---- stickers ----------------------------------------------------------------

struct StickerRow {
  UiImage preview;  // null when the embedded picture does not decode
  std::string unused_a;
  std::string unused_b;
  std::string id;
  std::string name;
};

// One row per built-in sticker, in catalogue order.
std::vector<StickerRow> builtin_sticker_rows();

// ---- lookups -----------------------------------------------------------------

// Whether any text of the model equals `id` byte for byte.
bool row_in_model(std::span<const std::string> model, std::string_view id);

struct SelectionEntry {
  std::string id;
  std::int64_t first_key = 0;
  std::int64_t second_key = 0;
};

// Among the entries whose id is selected, the one with the smallest keys
// (first, then second); ties keep the earlier best. `best` seeds the search.
const SelectionEntry* find_first_selected_row(std::span<const SelectionEntry> entries,
                                              std::span<const std::string> selected, const SelectionEntry* best);

// ---- transcripts -------------------------------------------------------------

struct PersistedTranscriptEntry {
  std::string kind;
  std::string text;
  friend bool operator==(const PersistedTranscriptEntry&, const PersistedTranscriptEntry&) = default;
};

// The entries after the first `skip`, kind and text copied in order.
template <class Entry>
std::vector<PersistedTranscriptEntry> persisted_transcript_entries(std::span<const Entry> entries, std::size_t skip) {
  std::vector<PersistedTranscriptEntry> out;
  for (std::size_t i = skip; i < entries.size(); ++i)
    out.push_back({std::string(entries[i].kind), std::string(entries[i].text)});
  return out;
}

}  // namespace morvane::desktop::library_rows
