#include "desktop/schematic/schematic_canvas.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/utf8.hpp"

namespace morvane::desktop {

namespace {

constexpr SchematicGlyph kQuestion = {14, 17, 1, 2, 4, 0, 4};

// Codes 32 to 126. '$', '`' and the lower-case slots hold the '?' glyph:
// lower case is drawn with the capitals and never reaches its own slot.
constexpr std::array<SchematicGlyph, 95> kGlyphs = {{
    {0, 0, 0, 0, 0, 0, 0},          // space
    {4, 4, 4, 4, 4, 0, 4},          // !
    {10, 10, 0, 0, 0, 0, 0},        // "
    {10, 31, 10, 10, 31, 10, 0},    // #
    kQuestion,                      // $
    {24, 25, 2, 4, 8, 19, 3},       // %
    {12, 18, 20, 8, 21, 18, 13},    // &
    {4, 4, 0, 0, 0, 0, 0},          // '
    {2, 4, 8, 8, 8, 4, 2},          // (
    {8, 4, 2, 2, 2, 4, 8},          // )
    {0, 4, 21, 14, 21, 4, 0},       // *
    {0, 4, 4, 31, 4, 4, 0},         // +
    {0, 0, 0, 0, 12, 4, 8},         // ,
    {0, 0, 0, 31, 0, 0, 0},         // -
    {0, 0, 0, 0, 0, 12, 12},        // .
    {0, 1, 2, 4, 8, 16, 0},         // /
    {14, 17, 19, 21, 25, 17, 14},   // 0
    {4, 12, 4, 4, 4, 4, 14},        // 1
    {14, 17, 1, 2, 4, 8, 31},       // 2
    {31, 2, 4, 2, 1, 17, 14},       // 3
    {2, 6, 10, 18, 31, 2, 2},       // 4
    {31, 16, 30, 1, 1, 17, 14},     // 5
    {6, 8, 16, 30, 17, 17, 14},     // 6
    {31, 1, 2, 4, 8, 8, 8},         // 7
    {14, 17, 17, 14, 17, 17, 14},   // 8
    {14, 17, 17, 15, 1, 2, 12},     // 9
    {0, 12, 12, 0, 12, 12, 0},      // :
    {0, 12, 12, 0, 12, 4, 8},       // ;
    {2, 4, 8, 16, 8, 4, 2},         // <
    {0, 0, 31, 0, 31, 0, 0},        // =
    {8, 4, 2, 1, 2, 4, 8},          // >
    kQuestion,                      // ?
    {14, 17, 23, 21, 23, 16, 14},   // @
    {14, 17, 17, 31, 17, 17, 17},   // A
    {30, 17, 17, 30, 17, 17, 30},   // B
    {14, 17, 16, 16, 16, 17, 14},   // C
    {28, 18, 17, 17, 17, 18, 28},   // D
    {31, 16, 16, 30, 16, 16, 31},   // E
    {31, 16, 16, 30, 16, 16, 16},   // F
    {14, 17, 16, 23, 17, 17, 15},   // G
    {17, 17, 17, 31, 17, 17, 17},   // H
    {14, 4, 4, 4, 4, 4, 14},        // I
    {7, 2, 2, 2, 2, 18, 12},        // J
    {17, 18, 20, 24, 20, 18, 17},   // K
    {16, 16, 16, 16, 16, 16, 31},   // L
    {17, 27, 21, 21, 17, 17, 17},   // M
    {17, 17, 25, 21, 19, 17, 17},   // N
    {14, 17, 17, 17, 17, 17, 14},   // O
    {30, 17, 17, 30, 16, 16, 16},   // P
    {14, 17, 17, 17, 21, 18, 13},   // Q
    {30, 17, 17, 30, 20, 18, 17},   // R
    {15, 16, 16, 14, 1, 1, 30},     // S
    {31, 4, 4, 4, 4, 4, 4},         // T
    {17, 17, 17, 17, 17, 17, 14},   // U
    {17, 17, 17, 17, 17, 10, 4},    // V
    {17, 17, 17, 21, 21, 21, 10},   // W
    {17, 17, 10, 4, 10, 17, 17},    // X
    {17, 17, 17, 10, 4, 4, 4},      // Y
    {31, 1, 2, 4, 8, 16, 31},       // Z
    {14, 8, 8, 8, 8, 8, 14},        // [
    {0, 16, 8, 4, 2, 1, 0},         // backslash
    {14, 2, 2, 2, 2, 2, 14},        // ]
    {4, 10, 17, 0, 0, 0, 0},        // ^
    {0, 0, 0, 0, 0, 0, 31},         // _
    kQuestion,                      // `
    kQuestion, kQuestion, kQuestion, kQuestion, kQuestion, kQuestion, kQuestion,  // a-g
    kQuestion, kQuestion, kQuestion, kQuestion, kQuestion, kQuestion, kQuestion,  // h-n
    kQuestion, kQuestion, kQuestion, kQuestion, kQuestion, kQuestion, kQuestion,  // o-u
    kQuestion, kQuestion, kQuestion, kQuestion, kQuestion,                        // v-z
    {2, 4, 4, 8, 4, 4, 2},          // {
    {4, 4, 4, 4, 4, 4, 4},          // |
    {8, 4, 4, 2, 4, 4, 8},          // }
    {0, 0, 8, 21, 2, 0, 0},         // ~
}};

// The most cells a line can hold: fit and limit never exceed this.
constexpr std::size_t kMaxCells = kSchematicMaxWidth / 6 + 4;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

const SchematicGlyph& schematic_glyph(char32_t character) noexcept {
  if (character >= U'a' && character <= U'z') character -= U'a' - U'A';
  if (character < 32 || character > 126) return kGlyphs[U'?' - 32];
  return kGlyphs[character - 32];
}

std::expected<SchematicCanvas, std::string> SchematicCanvas::make(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t background) {
  if (width == 0 || width > kSchematicMaxWidth || height == 0 || height > kSchematicMaxHeight)
    return std::unexpected(std::string("invalid schematic-canvas dimensions"));
  RgbaImage image{width, height, {}};
  try {
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("unable to allocate schematic-canvas pixels"));
  } catch (const std::length_error&) {
    return std::unexpected(std::string("unable to allocate schematic-canvas pixels"));
  }
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(background), static_cast<std::uint8_t>(background >> 8),
                                 static_cast<std::uint8_t>(background >> 16),
                                 static_cast<std::uint8_t>(background >> 24)};
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::size_t at = 0; at < stride; at += 4) std::memcpy(image.pixels.data() + at, bytes, 4);
  for (std::size_t at = stride; at < image.pixels.size(); at += stride)
    std::memcpy(image.pixels.data() + at, image.pixels.data(), stride);
  return SchematicCanvas(std::move(image));
}

void SchematicCanvas::blend_span(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                                 std::uint32_t colour) noexcept {
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, image_.width);
  y1 = std::min<std::int64_t>(y1, image_.height);
  if (x0 >= x1 || y0 >= y1) return;

  const std::uint32_t a = colour >> 24;
  if (a == 0) return;
  const std::size_t stride = static_cast<std::size_t>(image_.width) * 4;
  const auto columns = static_cast<std::size_t>(x1 - x0);
  std::uint8_t* first = image_.pixels.data() + static_cast<std::size_t>(y0) * stride + static_cast<std::size_t>(x0) * 4;

  if (a == 255) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                   static_cast<std::uint8_t>(colour >> 16), 255};
    for (std::int64_t row = y0; row < y1; ++row, first += stride)
      for (std::size_t col = 0; col < columns; ++col) std::memcpy(first + col * 4, bytes, 4);
    return;
  }

  const std::uint32_t c[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
  const std::uint32_t m = a * 255;
  for (std::int64_t row = y0; row < y1; ++row, first += stride) {
    std::uint8_t* p = first;
    for (std::size_t col = 0; col < columns; ++col, p += 4) {
      const std::uint32_t r = p[3] * (255 - a);
      const std::uint32_t t = m + r;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((c[k] * m + p[k] * r + t / 2) / t);
      p[3] = static_cast<std::uint8_t>((t + 127) / 255);
    }
  }
}

void SchematicCanvas::fill_rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::uint32_t colour) noexcept {
  if (width <= 0 || height <= 0) return;
  blend_span(x, y, std::int64_t{x} + width, std::int64_t{y} + height, colour);
}

// The line drawn is the text itself when it has at most `limit` characters.
// A longer text keeps its first limit - 3 characters and ends in "..." when
// at least four cells fit, and becomes `limit` dots when fewer fit; only the
// first limit + 1 characters are read.
void SchematicCanvas::draw_text(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t max_width,
                                std::int32_t max_height, std::uint32_t colour, std::uint32_t scale) noexcept {
  if (max_width <= 0 || max_height <= 0 || scale == 0) return;
  const std::int64_t unit = std::min<std::int64_t>(scale, kInt32Max);
  const std::int64_t advance = std::min<std::int64_t>(6 * unit, kInt32Max);
  if (advance > max_width) return;
  const std::int64_t fit = max_width / advance;
  const auto limit = static_cast<std::size_t>(std::min<std::int64_t>(fit, image_.width / advance + 4));

  std::array<char32_t, kMaxCells + 1> line{};
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count <= limit;) line[count++] = next_char(text, pos);
  if (count > limit) {
    const std::size_t kept = fit >= 4 ? limit - 3 : 0;
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(kept), line.begin() + static_cast<std::ptrdiff_t>(limit),
              U'.');
    count = limit;
  }

  const std::int64_t box_x1 = std::int64_t{x} + max_width;
  const std::int64_t box_y1 = std::int64_t{y} + max_height;
  for (std::size_t i = 0; i < count; ++i) {
    const SchematicGlyph& glyph = schematic_glyph(line[i]);
    const std::int64_t cell_x = x + static_cast<std::int64_t>(i) * advance;
    for (std::int64_t row = 0; row < 7; ++row) {
      const std::uint8_t bits = glyph[static_cast<std::size_t>(row)];
      if (bits == 0) continue;
      const std::int64_t top = y + row * unit;
      for (std::int64_t col = 0; col < 5; ++col) {
        if ((bits & (16 >> col)) == 0) continue;
        const std::int64_t left = cell_x + col * unit;
        blend_span(std::max<std::int64_t>(left, x), std::max<std::int64_t>(top, y),
                   std::min(left + unit, box_x1), std::min(top + unit, box_y1), colour);
      }
    }
  }
}

}  // namespace morvane::desktop
