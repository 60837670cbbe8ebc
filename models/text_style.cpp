#include "models/text_style.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "models/debug_text.hpp"
#include "models/unicode_text.hpp"

namespace morvane::models {

std::string_view to_string(TextAlignH align) { return text_align_h_names[static_cast<std::size_t>(align)]; }
std::string_view to_string(TextAlignV align) { return text_align_v_names[static_cast<std::size_t>(align)]; }
std::string_view to_string(TextCase text_case) { return text_case_names[static_cast<std::size_t>(text_case)]; }

std::string apply(TextCase text_case, std::string_view text) {
  switch (text_case) {
    case TextCase::Normal: return std::string(text);
    case TextCase::Upper: return to_upper(text);
    case TextCase::Lower: return to_lower(text);
    case TextCase::Title: break;
  }
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar c = decode_utf8(text, i);
    const std::string_view one = text.substr(i, c.length);
    i += c.length;
    if (is_white_space(c.value)) {
      out += one;
      word_start = true;
      continue;
    }
    // Each character mapped by itself, so no final-sigma context applies.
    out += word_start ? to_upper(one) : to_lower(one);
    word_start = false;
  }
  return out;
}

json::Result<TextAlignH> text_align_h_from_json(const json::Value& node) {
  return static_cast<TextAlignH>(MORVANE_TRY(json::read_unit_variant(node, "TextAlignH", text_align_h_names)));
}
json::Result<TextAlignV> text_align_v_from_json(const json::Value& node) {
  return static_cast<TextAlignV>(MORVANE_TRY(json::read_unit_variant(node, "TextAlignV", text_align_v_names)));
}
json::Result<TextCase> text_case_from_json(const json::Value& node) {
  return static_cast<TextCase>(MORVANE_TRY(json::read_unit_variant(node, "TextCase", text_case_names)));
}

namespace {

// Reads a record whose fields are all required, given as an object (entries
// visited in key order, then the missing keys in declaration order) or as an
// array of exactly its fields. `read_field(index, node)` stores one field.
template <std::size_t N, class F>
json::Result<void> read_required_record(const json::Value& node, std::string_view name,
                                        const std::array<std::string_view, N>& keys, F&& read_field) {
  if (node.is_array()) {
    // Element by element: a bad element is reported ahead of a short or long array.
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= node.size())
        return std::unexpected(json::invalid_length(i, fmt::format("struct {} with {} elements", name, N)));
      MORVANE_TRY_VOID(read_field(i, node[i]));
    }
    if (node.size() > N) return std::unexpected(json::invalid_length(node.size(), "fewer elements in array"));
    return {};
  }
  if (!node.is_object()) return std::unexpected(json::invalid_type(node, fmt::format("struct {}", name)));
  std::array<bool, N> seen{};
  for (auto it = node.begin(); it != node.end(); ++it) {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] != it.key()) continue;
      MORVANE_TRY_VOID(read_field(i, it.value()));
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!seen[i]) return std::unexpected(json::missing_field(keys[i]));
  return {};
}

template <class T>
json::Result<void> store(T& field, json::Result<T> value) {
  if (!value) return std::unexpected(std::move(value).error());
  field = std::move(*value);
  return {};
}

template <class T>
json::Result<void> store_optional(std::optional<T>& field, const json::Value& node,
                                  json::Result<T> (*read)(const json::Value&)) {
  if (node.is_null()) {
    field.reset();
    return {};
  }
  auto value = read(node);
  if (!value) return std::unexpected(std::move(value).error());
  field = std::move(*value);
  return {};
}

void write_optional_record(json::Writer& w, std::string_view key, const auto& value) {
  w.key(key);
  if (value) value->write_json(w);
  else w.null();
}

}  // namespace

// ---- stroke, background, shadow ---------------------------------------------------

void TextStroke::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("rgba");
  w.rgba(rgba);
  w.key("width");
  w.f32(width);
  w.end_object();
}

json::Result<TextStroke> TextStroke::from_json(const json::Value& node) {
  static constexpr std::array<std::string_view, 2> keys = {"rgba", "width"};
  TextStroke out;
  MORVANE_TRY_VOID(read_required_record(node, "TextStroke", keys, [&](std::size_t i, const json::Value& v) {
    return i == 0 ? store(out.rgba, json::read_rgba(v)) : store(out.width, json::read_f32(v));
  }));
  return out;
}

std::string TextStroke::debug_string() const {
  return fmt::format("TextStroke {{ rgba: {}, width: {} }}", debug::rgba(rgba), debug::f32(width));
}

void TextBackground::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("rgba");
  w.rgba(rgba);
  w.key("radius");
  w.f32(radius);
  w.end_object();
}

json::Result<TextBackground> TextBackground::from_json(const json::Value& node) {
  static constexpr std::array<std::string_view, 2> keys = {"rgba", "radius"};
  TextBackground out;
  MORVANE_TRY_VOID(read_required_record(node, "TextBackground", keys, [&](std::size_t i, const json::Value& v) {
    return i == 0 ? store(out.rgba, json::read_rgba(v)) : store(out.radius, json::read_f32(v));
  }));
  return out;
}

std::string TextBackground::debug_string() const {
  return fmt::format("TextBackground {{ rgba: {}, radius: {} }}", debug::rgba(rgba), debug::f32(radius));
}

void TextShadow::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("rgba");
  w.rgba(rgba);
  w.key("blur");
  w.f32(blur);
  w.key("distance");
  w.f32(distance);
  w.end_object();
}

json::Result<TextShadow> TextShadow::from_json(const json::Value& node) {
  static constexpr std::array<std::string_view, 3> keys = {"rgba", "blur", "distance"};
  TextShadow out;
  MORVANE_TRY_VOID(read_required_record(node, "TextShadow", keys, [&](std::size_t i, const json::Value& v) {
    if (i == 0) return store(out.rgba, json::read_rgba(v));
    return store(i == 1 ? out.blur : out.distance, json::read_f32(v));
  }));
  return out;
}

std::string TextShadow::debug_string() const {
  return fmt::format("TextShadow {{ rgba: {}, blur: {}, distance: {} }}", debug::rgba(rgba), debug::f32(blur),
                     debug::f32(distance));
}

// ---- the style ------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, TextStyle::field_count> style_keys = {
    "font",          "size",    "bold",   "italic", "underline",  "case",   "fill",       "letter_spacing",
    "line_spacing",  "align_h", "align_v", "wrap",  "stroke", "background", "shadow", "effect_preset"};

json::Result<void> read_style_field(TextStyle& s, std::size_t index, const json::Value& v) {
  switch (index) {
    case 0: return store(s.font, json::read_string(v));
    case 1: return store(s.size, json::read_f32(v));
    case 2: return store(s.bold, json::read_bool(v));
    case 3: return store(s.italic, json::read_bool(v));
    case 4: return store(s.underline, json::read_bool(v));
    case 5: return store(s.text_case, text_case_from_json(v));
    case 6: return store(s.fill, json::read_rgba(v));
    case 7: return store(s.letter_spacing, json::read_f32(v));
    case 8: return store(s.line_spacing, json::read_f32(v));
    case 9: return store(s.align_h, text_align_h_from_json(v));
    case 10: return store(s.align_v, text_align_v_from_json(v));
    case 11: return store(s.wrap, json::read_bool(v));
    case 12: return store_optional(s.stroke, v, &TextStroke::from_json);
    case 13: return store_optional(s.background, v, &TextBackground::from_json);
    case 14: return store_optional(s.shadow, v, &TextShadow::from_json);
    default: return store(s.effect_preset, json::read_opt_string(v));
  }
}
}  // namespace

std::optional<std::size_t> TextStyle::field_index(std::string_view key) noexcept {
  for (std::size_t i = 0; i < style_keys.size(); ++i)
    if (style_keys[i] == key) return i;
  return std::nullopt;
}

void TextStyle::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("font");
  w.string(font);
  w.key("size");
  w.f32(size);
  w.key("bold");
  w.boolean(bold);
  w.key("italic");
  w.boolean(italic);
  w.key("underline");
  w.boolean(underline);
  w.key("case");
  w.string(to_string(text_case));
  w.key("fill");
  w.rgba(fill);
  w.key("letter_spacing");
  w.f32(letter_spacing);
  w.key("line_spacing");
  w.f32(line_spacing);
  w.key("align_h");
  w.string(to_string(align_h));
  w.key("align_v");
  w.string(to_string(align_v));
  w.key("wrap");
  w.boolean(wrap);
  write_optional_record(w, "stroke", stroke);
  write_optional_record(w, "background", background);
  write_optional_record(w, "shadow", shadow);
  if (effect_preset) {
    w.key("effect_preset");
    w.string(*effect_preset);
  }
  w.end_object();
}

json::Result<TextStyle> TextStyle::from_json(const json::Value& node) {
  TextStyle out;
  if (node.is_array()) {
    for (std::size_t i = 0; i < node.size() && i < field_count; ++i)
      MORVANE_TRY_VOID(read_style_field(out, i, node[i]));
    if (node.size() > field_count)
      return std::unexpected(json::invalid_length(node.size(), "fewer elements in array"));
    return out;
  }
  if (!node.is_object()) return std::unexpected(json::invalid_type(node, "struct TextStyle"));
  for (auto it = node.begin(); it != node.end(); ++it) {
    if (auto index = field_index(it.key())) MORVANE_TRY_VOID(read_style_field(out, *index, it.value()));
  }
  return out;
}

std::string TextStyle::debug_string() const {
  auto show = [](const auto& record) { return record.debug_string(); };
  return fmt::format(
      "TextStyle {{ font: {}, size: {}, bold: {}, italic: {}, underline: {}, case: {}, fill: {}, "
      "letter_spacing: {}, line_spacing: {}, align_h: {}, align_v: {}, wrap: {}, stroke: {}, background: {}, "
      "shadow: {}, effect_preset: {} }}",
      debug::str(font), debug::f32(size), bold, italic, underline, to_string(text_case), debug::rgba(fill),
      debug::f32(letter_spacing), debug::f32(line_spacing), to_string(align_h), to_string(align_v), wrap,
      debug::opt(stroke, show), debug::opt(background, show), debug::opt(shadow, show),
      debug::opt(effect_preset, [](const std::string& s) { return debug::str(s); }));
}

}  // namespace morvane::models
