#pragma once
// The text renderer's thin layer over Pango (with HarfBuzz, FreeType and
// fontconfig underneath): a font system over the installed fonts, shaping of
// a text into laid-out lines of positioned glyphs, and a cache of rasterised
// glyph images. Internal to the text library; nothing here is locked, so each
// FontSystem and GlyphCache belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/blend.hpp"
#include "text/error.hpp"

using PangoFont = struct _PangoFont;
using PangoContext = struct _PangoContext;
using PangoFontMap = struct _PangoFontMap;

namespace morvane::text::detail {

// A font of the font system, held by reference count.
class FontRef {
 public:
  FontRef() = default;
  explicit FontRef(PangoFont* font);  // takes a new reference
  FontRef(const FontRef& other);
  FontRef(FontRef&& other) noexcept;
  FontRef& operator=(FontRef other) noexcept;
  ~FontRef();

  PangoFont* get() const { return font_; }
  friend bool operator==(const FontRef& a, const FontRef& b) { return a.font_ == b.font_; }

 private:
  PangoFont* font_ = nullptr;
};

// One glyph of one font at one size; glyphs are drawn at whole-pixel positions,
// so the key needs no subpixel offset.
struct GlyphKey {
  FontRef font;
  std::uint32_t glyph = 0;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const noexcept;
};

// A glyph laid out on a line: x from the line's start and y from its baseline,
// in pixels; [start, end) is the byte range of its cluster in the whole text.
struct ShapedGlyph {
  GlyphKey key;
  double x = 0.0;
  double y = 0.0;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct ShapedLine {
  double width = 0.0;  // logical width in pixels
  std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
};

struct ShapeRequest {
  std::string_view text;
  std::string family;  // handed to fontconfig
  double size = 1.0;   // pixels
  std::optional<double> wrap_width;  // pixels; absent: no wrapping
};

// The font map and context over every installed font and the system locale.
class FontSystem {
 public:
  FontSystem();
  ~FontSystem();
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  // Itemises, shapes (bidi, fallback, complex scripts) and breaks the text
  // into lines; every paragraph starts a new line. Text that is not valid
  // UTF-8 has its bad sequences replaced first (byte ranges then refer to
  // the repaired text).
  std::vector<ShapedLine> shape(const ShapeRequest& request);

 private:
  PangoFontMap* font_map_ = nullptr;
  PangoContext* context_ = nullptr;
};

// A rasterised glyph: its pixel rectangle relative to the glyph origin on the
// baseline (top < 0 above the baseline), cropped to its non-zero pixels.
struct GlyphImage {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GlyphContent content = GlyphContent::AlphaMask;
  std::vector<std::uint8_t> data;  // 1 byte a pixel for masks, 4 for colour

  std::size_t bytes_per_pixel() const { return content == GlyphContent::AlphaMask ? 1 : 4; }
};

// Rasterised glyphs by key. Colour glyphs (emoji bitmaps, colour layers)
// keep their colours; every other glyph becomes an 8-bit coverage mask.
class GlyphCache {
 public:
  // The glyph's image, or null when it has no pixels. Fails only for a glyph
  // larger than the size limit, before rasterising it.
  TextResult<std::shared_ptr<const GlyphImage>> image(const GlyphKey& key);
  std::size_t size() const { return images_.size(); }

 private:
  std::unordered_map<GlyphKey, std::shared_ptr<const GlyphImage>, GlyphKeyHash> images_;
};

// Family names of the installed fonts from a fresh fontconfig configuration:
// the first name of every face, sorted by bytes, without duplicates.
std::vector<std::string> installed_font_families();

}  // namespace morvane::text::detail
