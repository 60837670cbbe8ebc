#pragma once
// TextLayerStyle: the style of one text item as the text renderer draws it,
// already scaled to the output canvas. A plain value owned by its caller;
// scene resolution fills it from a text clip's TextStyle.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "models/param.hpp"
#include "models/text_style.hpp"

namespace morvane::text {

// The generic families, or a family by name. A name that is not installed
// resolves through fontconfig's matching like any other.
class FontFamily {
 public:
  struct SansSerif {
    friend bool operator==(const SansSerif&, const SansSerif&) = default;
  };
  struct Serif {
    friend bool operator==(const Serif&, const Serif&) = default;
  };
  struct Monospace {
    friend bool operator==(const Monospace&, const Monospace&) = default;
  };
  struct Named {
    std::string name;
    friend bool operator==(const Named&, const Named&) = default;
  };
  using Variant = std::variant<SansSerif, Serif, Monospace, Named>;

  FontFamily() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  FontFamily(T&& family) : value_(std::forward<T>(family)) {}  // NOLINT: implicit by design

  static FontFamily named(std::string name) { return Named{std::move(name)}; }

  const Variant& variant() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  // The family name handed to fontconfig ("sans-serif", "serif", "monospace" or the name).
  std::string fontconfig_name() const;

  friend bool operator==(const FontFamily&, const FontFamily&) = default;

 private:
  Variant value_;
};

// Horizontal alignment of lines against each other (the model's values and order).
using TextAlign = models::TextAlignH;

struct TextLayerStyle {
  float size = 0.0f;         // font size in pixels
  float line_height = 0.0f;  // distance between baselines in pixels
  models::Rgba color{};       // straight alpha; A scales every glyph's coverage
  FontFamily family;
  TextAlign align = TextAlign::Left;
  std::optional<float> wrap_width;  // absent: lines never wrap
  std::uint32_t padding = 0;        // transparent margin on every side of the image

  // Sans-serif, no wrap width, line height 1.25 × size, no padding, Left.
  static TextLayerStyle make(float size, models::Rgba color);
  TextLayerStyle with_family(FontFamily replacement) const;
};

}  // namespace morvane::text
