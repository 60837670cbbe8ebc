#pragma once
// TextRenderer: lays out a text in one style over the installed system fonts,
// rasterises its glyphs and returns a straight-alpha image cropped to the ink
// of the glyphs, plus an optional transparent margin.
//
// Owned by a render context, one per context. Thread-compatible: used by one
// thread at a time; nothing in it is locked. Creating one loads the system
// fonts, which is slow, so a context keeps its renderer for its whole life.
// `list_font_families` touches no shared state and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "text/error.hpp"
#include "text/layer_style.hpp"

namespace morvane::text {

// The key of the layout and image caches: the text and every style field.
// Floats compare by bit pattern, so 0.0 and -0.0 differ and a NaN matches itself.
struct TextLayoutKey {
  std::string text;
  float size = 0.0f;
  float line_height = 0.0f;
  models::Rgba color{};
  FontFamily family;
  TextAlign align = TextAlign::Left;
  std::optional<float> wrap_width;
  std::uint32_t padding = 0;

  static TextLayoutKey of(std::string_view text, const TextLayerStyle& style);
  friend bool operator==(const TextLayoutKey& a, const TextLayoutKey& b);
};

struct TextLayoutKeyHash {
  std::size_t operator()(const TextLayoutKey& key) const noexcept;
};

struct TextOffset {
  float x = 0.0f;
  float y = 0.0f;
};

// One glyph cluster (a base character with its marks, a ligature, an emoji sequence).
struct TextCluster {
  RgbaImage image;        // its glyphs in the fill colour, cropped; 0 × 0 without pixels
  std::size_t start = 0;  // byte range of the cluster in the whole text
  std::size_t end = 0;
  std::size_t line = 0;   // laid-out line, counting wrapped lines of every paragraph
  TextOffset offset;      // top-left of `image` relative to the ink box
};

struct TextLayout {
  std::vector<TextCluster> clusters;  // sorted by (line, start)
  std::uint32_t width = 0;            // the ink box: union of every glyph's pixels
  std::uint32_t height = 0;
};

class TextRenderer {
 public:
  TextRenderer();
  ~TextRenderer();
  TextRenderer(TextRenderer&&) noexcept;
  TextRenderer& operator=(TextRenderer&&) noexcept;
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Each cache holds at most this many entries; the insertion that finds it
  // full empties it first.
  static constexpr std::size_t cache_capacity = 64;

  std::size_t layout_cache_size() const;
  std::size_t image_cache_size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend TextResult<TextLayout> layout_text_layer(TextRenderer&, std::string_view, const TextLayerStyle&);
  friend TextResult<RgbaImage> render_text_image(TextRenderer&, std::string_view, const TextLayerStyle&);
};

// The laid-out and rasterised clusters of a text. A size or line height
// below 1 (or NaN) counts as 1. Fails only when a glyph or the ink box would
// exceed the size limit.
TextResult<TextLayout> layout_text_layer(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style);

// The text drawn in the style: its ink box plus `padding` on every side; 0 × 0
// when nothing has ink (callers skip such items). Fails only past the size limit.
TextResult<RgbaImage> render_text_image(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style);

// Family names of the installed fonts, sorted by bytes, without duplicates.
std::vector<std::string> list_font_families();

}  // namespace morvane::text
