#pragma once
// SchematicCanvas: the bounded RGBA drawing surface of the assistant's
// diagrams (the media pool sheet and the timeline map). It fills rectangles
// and writes single lines of text in a built-in 5 x 7 bitmap font, so the
// diagrams need no font files, no GPU and no shaping, and come out
// byte-identical on every machine. Images are placed with
// `RgbaImage::blit_centered_over` on `image()`.
//
// Colours are 32-bit values whose bytes from the least significant are red,
// green, blue and alpha (written 0xAABBGGRR); pixels hold straight alpha.
// Every drawing operation blends source-over in integer arithmetic and clips
// to the canvas; nothing here fails once the canvas exists.
//
// Plain value type, thread-compatible: one thread draws on a canvas at a time.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/image.hpp"

namespace morvane::desktop {

inline constexpr std::uint32_t kSchematicMaxWidth = 1024;
inline constexpr std::uint32_t kSchematicMaxHeight = 768;

// Seven rows, top first; the low five bits of a row are its columns, bit 4
// the leftmost.
using SchematicGlyph = std::array<std::uint8_t, 7>;

// The glyph `draw_text` uses for a character: lower-case ASCII letters take
// their capital's, codes 32 to 126 their own, everything else the '?' glyph.
const SchematicGlyph& schematic_glyph(char32_t character) noexcept;

class SchematicCanvas {
 public:
  // Every pixel set to `background` as it is (not blended). Fails with
  // "invalid schematic-canvas dimensions" outside 1..=1024 x 1..=768 and with
  // "unable to allocate schematic-canvas pixels" when memory runs out.
  static std::expected<SchematicCanvas, std::string> make(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t background);

  std::uint32_t width() const noexcept { return image_.width; }
  std::uint32_t height() const noexcept { return image_.height; }

  // Blends `colour` into [x, x + width) x [y, y + height) on the canvas;
  // an empty or negative size draws nothing.
  void fill_rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                 std::uint32_t colour) noexcept;

  // One line of text from (x, y), kept inside [x, x + max_width) x
  // [y, y + max_height). Cells advance 6 x scale pixels; a text with more
  // characters than fit ends in dots (see the .cpp). Invalid UTF-8 draws '?'.
  void draw_text(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t max_width,
                 std::int32_t max_height, std::uint32_t colour, std::uint32_t scale) noexcept;

  const RgbaImage& image() const noexcept { return image_; }
  RgbaImage& image() noexcept { return image_; }
  // Hands the finished image over; the canvas is left empty.
  RgbaImage take_image() noexcept { return std::move(image_); }

 private:
  explicit SchematicCanvas(RgbaImage image) : image_(std::move(image)) {}

  // Blends `colour` into [x0, x1) x [y0, y1) intersected with the canvas.
  void blend_span(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::uint32_t colour) noexcept;

  RgbaImage image_;
};

}  // namespace morvane::desktop
