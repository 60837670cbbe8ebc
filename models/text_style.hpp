#pragma once
// The style of a text clip: font, size, emphasis, letter case, fill colour,
// spacing, alignment, wrapping, and an optional outline, background box, drop
// shadow and text effect preset. The model stores and copies styles; the text
// renderer gives the numbers their visual meaning. Nothing here is validated.
//
// Plain values with their JSON form; any thread may use its own copies.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "models/param.hpp"

namespace morvane::models {

enum class TextAlignH : std::uint8_t { Left, Center, Right };
enum class TextAlignV : std::uint8_t { Top, Middle, Bottom };
enum class TextCase : std::uint8_t { Normal, Upper, Lower, Title };

inline constexpr std::array<std::string_view, 3> text_align_h_names = {"Left", "Center", "Right"};
inline constexpr std::array<std::string_view, 3> text_align_v_names = {"Top", "Middle", "Bottom"};
inline constexpr std::array<std::string_view, 4> text_case_names = {"Normal", "Upper", "Lower", "Title"};

std::string_view to_string(TextAlignH align);
std::string_view to_string(TextAlignV align);
std::string_view to_string(TextCase text_case);

// The text to lay out for `text` in this letter case (full Unicode mappings;
// Title upper-cases the first character after white space and lower-cases the
// rest, each character by itself).
std::string apply(TextCase text_case, std::string_view text);

json::Result<TextAlignH> text_align_h_from_json(const json::Value& node);
json::Result<TextAlignV> text_align_v_from_json(const json::Value& node);
json::Result<TextCase> text_case_from_json(const json::Value& node);

// Outline around the glyphs.
struct TextStroke {
  Rgba rgba{};
  float width = 0;

  friend constexpr bool operator==(const TextStroke&, const TextStroke&) = default;

  void write_json(json::Writer& w) const;
  // Object or [rgba, width]; both fields required.
  static json::Result<TextStroke> from_json(const json::Value& node);
  std::string debug_string() const;
};

// Box behind the text.
struct TextBackground {
  Rgba rgba{};
  float radius = 0;  // corner radius of the box

  friend constexpr bool operator==(const TextBackground&, const TextBackground&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<TextBackground> from_json(const json::Value& node);
  std::string debug_string() const;
};

// Drop shadow.
struct TextShadow {
  Rgba rgba{};
  float blur = 0;
  float distance = 0;

  friend constexpr bool operator==(const TextShadow&, const TextShadow&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<TextShadow> from_json(const json::Value& node);
  std::string debug_string() const;
};

struct TextStyle {
  std::string font;    // family name; empty lets the renderer choose
  float size = 90.0f;  // reference pixels: pixels of a canvas 1080 pixels tall
  bool bold = false;
  bool italic = false;
  bool underline = false;
  TextCase text_case = TextCase::Normal;  // JSON key "case"
  Rgba fill{255, 255, 255, 255};
  float letter_spacing = 0.0f;
  float line_spacing = 1.2f;  // line height as a multiple of the size
  TextAlignH align_h = TextAlignH::Center;
  TextAlignV align_v = TextAlignV::Middle;
  bool wrap = true;
  std::optional<TextStroke> stroke;
  std::optional<TextBackground> background;
  std::optional<TextShadow> shadow;
  std::optional<std::string> effect_preset;  // id of the text effect catalogue

  friend bool operator==(const TextStyle&, const TextStyle&) = default;

  static constexpr std::size_t field_count = 16;
  // The field a JSON key names (declaration order), or nothing.
  static std::optional<std::size_t> field_index(std::string_view key) noexcept;

  // Every key but `effect_preset`, which is written only when present.
  void write_json(json::Writer& w) const;
  // Object (unknown keys skipped, missing keys defaulted) or an array of up
  // to sixteen fields in declaration order.
  static json::Result<TextStyle> from_json(const json::Value& node);
  std::string debug_string() const;
};

}  // namespace morvane::models
