#pragma once
// Test helpers for schematic diagrams: single pixels as 0xAABBGGRR values and
// text read back from an image by matching 5 x 7 cells against the font.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/image.hpp"
#include "desktop/schematic/schematic_canvas.hpp"

namespace morvane::testing {

inline std::uint32_t pixel_at(const RgbaImage& image, std::int64_t x, std::int64_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return std::uint32_t{image.pixels[at]} | std::uint32_t{image.pixels[at + 1]} << 8 |
         std::uint32_t{image.pixels[at + 2]} << 16 | std::uint32_t{image.pixels[at + 3]} << 24;
}

// The glyph drawn in `colour` in the cell whose top-left corner is (x, y).
inline desktop::SchematicGlyph cell_at(const RgbaImage& image, std::int64_t x, std::int64_t y,
                                       std::uint32_t colour) {
  desktop::SchematicGlyph glyph{};
  for (std::int64_t row = 0; row < 7; ++row)
    for (std::int64_t col = 0; col < 5; ++col)
      if (x + col >= 0 && y + row >= 0 && x + col < image.width && y + row < image.height &&
          pixel_at(image, x + col, y + row) == colour)
        glyph[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(16 >> col);
  return glyph;
}

// `count` characters read from cells 6 pixels apart; capitals for letters,
// '?' for the '?' glyph and '\x7f' for a cell that matches no glyph.
inline std::string read_text(const RgbaImage& image, std::int64_t x, std::int64_t y, std::size_t count,
                             std::uint32_t colour) {
  std::map<desktop::SchematicGlyph, char> by_glyph;
  by_glyph.emplace(desktop::schematic_glyph(U'?'), '?');
  for (char32_t c = 32; c < 127; ++c) by_glyph.emplace(desktop::schematic_glyph(c), static_cast<char>(c));
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    auto found = by_glyph.find(cell_at(image, x + 6 * static_cast<std::int64_t>(i), y, colour));
    text.push_back(found == by_glyph.end() ? '\x7f' : found->second);
  }
  return text;
}

}  // namespace morvane::testing
