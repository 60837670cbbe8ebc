#include "desktop/wiring/library_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "desktop/wiring/wiring_values.hpp"
#include "models/catalog.hpp"

namespace morvane::desktop::library_rows {

namespace {

std::string_view provider_name(cloud::StockProvider provider) {
  switch (provider) {
    case cloud::StockProvider::Pexels: return "Pexels";
    case cloud::StockProvider::Pixabay: return "Pixabay";
    case cloud::StockProvider::Other: return "Other";
  }
  return "Other";
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Whole seconds, halves away from zero; NaN, negative and huge values held
// inside 0 .. 2^53.
std::uint64_t whole_seconds(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  const double rounded = std::round(seconds);
  return rounded >= 9007199254740992.0 ? 9007199254740992ULL : static_cast<std::uint64_t>(rounded);
}

// The first row with the key decides; none when no row has it.
template <class Row>
const Row* row_with_key(std::span<const Row> rows, const std::string& key) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.key == key; });
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> preset_animation_pair(std::string_view slot,
                                                                        const std::optional<std::string>& id) {
  if (!id || id->empty()) return std::nullopt;
  return std::pair(std::string(slot), *id);
}

StockRowTexts stock_result_row(const cloud::StockItem& item) {
  StockRowTexts out;
  out.key = ascii_lower(fmt::format("{}:{}", provider_name(item.provider), item.id));
  if (item.duration_seconds) {
    const std::uint64_t total = whole_seconds(*item.duration_seconds);
    out.meta = fmt::format("{}:{:02}", total / 60, total % 60);
  } else if (item.width != 0 && item.height != 0) {
    out.meta = fmt::format("{}\u00d7{}", item.width, item.height);
  }
  out.thumbnail_url = item.thumbnail_url;
  return out;
}

std::vector<StockResultRow> merge_stock_rows(std::span<const cloud::StockItem> items,
                                             std::span<const StockResultRow> current) {
  std::vector<StockResultRow> out;
  out.reserve(items.size());
  for (const cloud::StockItem& item : items) {
    StockRowTexts texts = stock_result_row(item);
    StockResultRow row;
    if (const StockResultRow* old = row_with_key(current, texts.key); old != nullptr && old->carried) {
      row.thumbnail = old->thumbnail;
      row.state = old->state;
      row.carried = true;
    }
    row.key = std::move(texts.key);
    row.meta = std::move(texts.meta);
    row.image_url = std::move(texts.thumbnail_url);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<TemplateCardRow> merge_template_rows(std::span<const TemplateCardRecord> cards,
                                                 std::span<const TemplateCardRow> current) {
  std::vector<TemplateCardRow> out;
  out.reserve(cards.size());
  for (const TemplateCardRecord& card : cards) {
    TemplateCardRow row;
    if (const TemplateCardRow* old = row_with_key(current, card.key); old != nullptr && old->carried) {
      row.preview = old->preview;
      row.carried = true;
    }
    row.key = card.key;
    row.texts = card.texts;
    row.state = card.unsupported ? "unsupported" : "";
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<StickerRow> builtin_sticker_rows() {
  std::vector<StickerRow> rows;
  for (const models::StickerPreset& sticker : models::sticker_catalog()) {
    StickerRow row;
    row.preview = decode_preview_image(sticker.image);
    row.id = std::string(sticker.id);
    row.name = std::string(sticker.display_name);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool row_in_model(std::span<const std::string> model, std::string_view id) {
  return std::any_of(model.begin(), model.end(), [&](const std::string& text) { return text == id; });
}

const SelectionEntry* find_first_selected_row(std::span<const SelectionEntry> entries,
                                              std::span<const std::string> selected, const SelectionEntry* best) {
  for (const SelectionEntry& entry : entries) {
    if (!row_in_model(selected, entry.id)) continue;
    if (best == nullptr || entry.first_key < best->first_key ||
        (entry.first_key == best->first_key && entry.second_key < best->second_key))
      best = &entry;
  }
  return best;
}

}  // namespace morvane::desktop::library_rows
