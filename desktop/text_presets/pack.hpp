#pragma once
// The text preset pack: one JSON object whose `presets` array holds the ready-
// made text styles of one catalogue entry. Read strictly, by the persisted-
// record rules: a key given twice, a required key missing, a value of the
// wrong type or anything but white space after the document fails the whole
// pack, and the failure's text names the key or the position. Unknown keys
// are skipped whatever they hold.
//
// Stateless; any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/persisted_record.hpp"

namespace morvane::desktop::text_presets {

struct TextPreset {
  std::string id;
  std::string name;
  std::string category;
  std::string font_family;
  float font_size = 0;
  std::array<std::uint8_t, 4> fill{};  // red, green, blue, alpha
  std::optional<std::string> animation_in;
  std::optional<std::string> animation_out;
  std::optional<std::string> animation_combo;
  std::string sample_text;
  friend bool operator==(const TextPreset&, const TextPreset&) = default;
};

struct TextPresetCatalog {
  std::vector<TextPreset> presets;
  friend bool operator==(const TextPresetCatalog&, const TextPresetCatalog&) = default;
};

// One preset object (or its array form, fields in declaration order).
storage::RecordResult<TextPreset> read_text_preset(const storage::RecordNode& node);

// A whole pack document; the error text carries line and column.
std::expected<TextPresetCatalog, std::string> read_text_preset_catalog(std::string_view text);

}  // namespace morvane::desktop::text_presets
