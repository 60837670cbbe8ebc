#include "desktop/text_presets/pack.hpp"

#include <functional>
#include <span>

#include <fmt/format.h>

namespace morvane::desktop::text_presets {
namespace {

using storage::RecordError;
using storage::RecordNode;
using storage::RecordResult;

// A declared key; an optional one keeps its default when missing.
struct PresetField {
  std::string_view key;
  bool required;
  std::function<RecordResult<void>(const RecordNode&)> read;
};

RecordError error_at(std::string message, std::size_t offset) { return RecordError{std::move(message), offset, 0, 0}; }

RecordResult<void> read_fields(const RecordNode& node, std::string_view name, std::span<const PresetField> fields) {
  if (node.type == RecordNode::Type::Array) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= node.items.size()) {
        if (!fields[i].required) continue;
        return std::unexpected(error_at(
            fmt::format("invalid length {}, expected {} with {} elements", i, name, fields.size()), node.offset));
      }
      if (auto read = fields[i].read(node.items[i]); !read) return read;
    }
    if (node.items.size() > fields.size())
      return std::unexpected(error_at("trailing characters", node.items[fields.size()].offset));
    return {};
  }
  if (node.type != RecordNode::Type::Object) return std::unexpected(storage::record_type_error(node, name));
  std::vector<bool> seen(fields.size(), false);
  for (std::size_t m = 0; m < node.keys.size(); ++m) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != node.keys[m]) continue;
      if (seen[i])
        return std::unexpected(error_at(fmt::format("duplicate field `{}`", node.keys[m]), node.items[m].offset));
      seen[i] = true;
      if (auto read = fields[i].read(node.items[m]); !read) return read;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required)
      return std::unexpected(error_at(fmt::format("missing field `{}`", fields[i].key), node.offset));
  }
  return {};
}

template <class T, class Reader>
std::function<RecordResult<void>(const RecordNode&)> into(T& slot, Reader reader) {
  return [&slot, reader](const RecordNode& node) -> RecordResult<void> {
    auto value = reader(node);
    if (!value) return std::unexpected(std::move(value).error());
    slot = std::move(*value);
    return {};
  };
}

}  // namespace

RecordResult<TextPreset> read_text_preset(const RecordNode& node) {
  TextPreset preset;
  const PresetField fields[] = {
      {"id", true, into(preset.id, storage::read_record_text)},
      {"name", true, into(preset.name, storage::read_record_text)},
      {"category", false, into(preset.category, storage::read_record_text)},
      {"font_family", false, into(preset.font_family, storage::read_record_text)},
      {"font_size", true, into(preset.font_size, storage::read_record_f32)},
      {"fill", true, into(preset.fill, storage::read_record_colour)},
      {"animation_in", false, into(preset.animation_in, storage::read_record_optional_text)},
      {"animation_out", false, into(preset.animation_out, storage::read_record_optional_text)},
      {"animation_combo", false, into(preset.animation_combo, storage::read_record_optional_text)},
      {"sample_text", false, into(preset.sample_text, storage::read_record_text)},
  };
  if (auto read = read_fields(node, "struct TextPreset", fields); !read) return std::unexpected(std::move(read).error());
  return preset;
}

std::expected<TextPresetCatalog, std::string> read_text_preset_catalog(std::string_view text) {
  TextPresetCatalog catalog;
  const PresetField fields[] = {
      {"presets", true,
       into(catalog.presets, [](const RecordNode& node) { return storage::read_record_array(node, read_text_preset); })},
  };
  auto read = storage::read_record_document(
      text, [&](const RecordNode& node) { return read_fields(node, "struct TextPresetCatalog", fields); });
  if (!read) return std::unexpected(read.error().text());
  return catalog;
}

}  // namespace morvane::desktop::text_presets
