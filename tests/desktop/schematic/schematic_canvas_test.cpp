#include "desktop/schematic/schematic_canvas.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/desktop/schematic/schematic_reader.hpp"

namespace morvane::desktop {
namespace {

using testing::cell_at;
using testing::pixel_at;

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

SchematicCanvas canvas(std::uint32_t width, std::uint32_t height, std::uint32_t background = kBlack) {
  auto made = SchematicCanvas::make(width, height, background);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

TEST(SchematicCanvas, SizeLimits) {
  struct Case {
    std::uint32_t width, height;
    bool ok;
  };
  const Case cases[] = {{1024, 768, true}, {1, 1, true},      {0, 10, false},
                        {1025, 10, false}, {10, 0, false},    {10, 769, false}};
  for (const Case& c : cases) {
    auto made = SchematicCanvas::make(c.width, c.height, kBlack);
    ASSERT_EQ(made.has_value(), c.ok) << c.width << "x" << c.height;
    if (c.ok) {
      EXPECT_EQ(made->image().width, c.width);
      EXPECT_EQ(made->image().height, c.height);
      EXPECT_TRUE(made->image().is_well_formed());
    } else {
      EXPECT_EQ(made.error(), "invalid schematic-canvas dimensions");
    }
  }
}

TEST(SchematicCanvas, BackgroundIsStoredAsGivenNotBlended) {
  SchematicCanvas c = canvas(3, 2, 0x80112233);
  for (std::size_t i = 0; i < c.image().pixels.size(); i += 4) {
    EXPECT_EQ(c.image().pixels[i], 0x33);
    EXPECT_EQ(c.image().pixels[i + 1], 0x22);
    EXPECT_EQ(c.image().pixels[i + 2], 0x11);
    EXPECT_EQ(c.image().pixels[i + 3], 0x80);
  }
  RgbaImage taken = c.take_image();
  EXPECT_EQ(taken.width, 3u);
  EXPECT_EQ(pixel_at(taken, 2, 1), 0x80112233u);
}

TEST(SchematicCanvas, BlendsInIntegers) {
  struct Case {
    std::uint32_t background, colour, expected;
    const char* why;
  };
  const Case cases[] = {
      {0xC8643264, 0x00FFFFFF, 0xC8643264, "alpha 0 leaves the pixel"},
      {0x10203040, 0xFF0A141E, 0xFF0A141E, "alpha 255 replaces, alpha included"},
      // m = 32640, r = 32385, t = 65025: (255 * 32640 + 32512) / 65025 = 128.
      {0xFF000000, 0x80FFFFFF, 0xFF808080, "half over opaque black rounds to 128 and stays opaque"},
      // m = 15300, r = 19500, t = 34800: R 2120400 / 34800, G 1298400 / 34800,
      // B 4376400 / 34800, A (34800 + 127) / 255.
      {0x64C83264, 0x3C1E140A, 0x887D253C, "both translucent: every division truncates"},
      // r = 0, so each channel is the colour and alpha (m + 127) / 255.
      {0x00FFFFFF, 0x4B0A141E, 0x4B0A141E, "over a transparent pixel the colour keeps its alpha"},
  };
  for (const Case& c : cases) {
    SchematicCanvas target = canvas(2, 2, c.background);
    target.fill_rect(0, 0, 1, 1, c.colour);
    EXPECT_EQ(pixel_at(target.image(), 0, 0), c.expected) << c.why;
    EXPECT_EQ(pixel_at(target.image(), 1, 1), c.background) << c.why;
  }
}

TEST(SchematicCanvas, RectanglesAreClippedToTheCanvas) {
  SchematicCanvas c = canvas(4, 4);
  c.fill_rect(-2, -3, 5, 5, kWhite);  // covers x 0..2, y 0..1 on the canvas
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pixel_at(c.image(), x, y), (x < 3 && y < 2) ? kWhite : kBlack) << x << "," << y;

  const RgbaImage before = c.image();
  c.fill_rect(0, 0, 0, 4, kWhite);
  c.fill_rect(0, 0, 4, -1, kWhite);
  c.fill_rect(4, 0, 3, 3, kWhite);
  c.fill_rect(2147483647, 2147483647, 2147483647, 2147483647, kWhite);
  c.fill_rect(-2147483647 - 1, 0, 2147483647, 4, kWhite);
  EXPECT_EQ(c.image(), before);
}

TEST(SchematicFont, GivenRowsAreKept) {
  struct Case {
    char32_t character;
    SchematicGlyph rows;
  };
  const Case cases[] = {
      {U' ', {0, 0, 0, 0, 0, 0, 0}},         {U'!', {4, 4, 4, 4, 4, 0, 4}},
      {U'#', {10, 31, 10, 10, 31, 10, 0}},   {U'0', {14, 17, 19, 21, 25, 17, 14}},
      {U'1', {4, 12, 4, 4, 4, 4, 14}},       {U'?', {14, 17, 1, 2, 4, 0, 4}},
      {U'A', {14, 17, 17, 31, 17, 17, 17}},  {U'M', {17, 27, 21, 21, 17, 17, 17}},
      {U'_', {0, 0, 0, 0, 0, 0, 31}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(schematic_glyph(c.character), c.rows) << static_cast<int>(c.character);
    // And drawn, the pixels show exactly those rows.
    SchematicCanvas target = canvas(12, 9);
    target.draw_text(std::string(1, static_cast<char>(c.character)), 1, 1, 6, 7, kWhite, 1);
    EXPECT_EQ(cell_at(target.image(), 1, 1, kWhite), c.rows) << static_cast<int>(c.character);
  }
}

TEST(SchematicFont, EveryShownCharacterHasItsOwnGlyph) {
  std::set<SchematicGlyph> seen;
  const SchematicGlyph& question = schematic_glyph(U'?');
  for (char32_t c = 32; c < 127; ++c) {
    if (c == U'$' || c == U'`') {
      EXPECT_EQ(schematic_glyph(c), question) << static_cast<int>(c);
      continue;
    }
    if (c >= U'a' && c <= U'z') {
      EXPECT_EQ(schematic_glyph(c), schematic_glyph(c - 32)) << static_cast<int>(c);
      continue;
    }
    for (std::uint8_t row : schematic_glyph(c)) EXPECT_LT(row, 32) << static_cast<int>(c);
    EXPECT_TRUE(seen.insert(schematic_glyph(c)).second) << "glyph of " << static_cast<char>(c) << " repeats another";
  }
  EXPECT_EQ(seen.size(), 95u - 28u);
}

// Draws `text` on a fresh 400 x 12 canvas at (2, 2).
RgbaImage drawn(std::string_view text, std::int32_t max_width, std::uint32_t scale = 1, std::int32_t x = 2,
                std::int32_t max_height = 9) {
  SchematicCanvas c = canvas(400, 20);
  c.draw_text(text, x, 2, max_width, max_height, kWhite, scale);
  return c.take_image();
}

TEST(SchematicText, FitAndDots) {
  struct Case {
    std::string text;
    std::int32_t max_width;
    std::string shown;  // drawn without a limit, the same pixels
    const char* why;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNO", 60, "ABCDEFG...", "ten cells fit: seven characters and three dots"},
      {"ABCDEFGHIJ", 60, "ABCDEFGHIJ", "exactly ten characters draw whole"},
      {"ABCD", 20, "...", "three cells fit: three dots"},
      {"ABC", 20, "ABC", "three characters fit three cells"},
      {"ABCD", 12, "..", "two cells: two dots"},
      {"ABCD", 6, ".", "one cell: one dot"},
      {"ABCD", 5, "", "less than one advance: nothing"},
      {"ABCD", 0, "", "no width"},
      {"ABCDEFGHIJKLMNO", 61, "ABCDEFG...", "a spare pixel adds no cell"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawn(c.text, c.max_width), drawn(c.shown, 1000)) << c.why;
  }
}

TEST(SchematicText, CharacterMapping) {
  struct Case {
    std::string text;
    std::string same_as;
    const char* why;
  };
  const Case cases[] = {
      {"abc", "ABC", "lower case draws as capitals"},
      {"$`", "??", "dollar and grave accent hold the question mark"},
      {"\t\x7f", "??", "control characters"},
      {"\xc3\xa9", "?", "an accented letter is one character"},
      {"\xff" "A", "?A", "a stray byte is one unknown character"},
      {"\xf0\x9f\x98\x80!", "?!", "a four-byte character is one cell"},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.text, 1000), drawn(c.same_as, 1000)) << c.why;

  EXPECT_NE(drawn("A", 1000), drawn("?", 1000));
}

TEST(SchematicText, ClipsToBoxAndCanvas) {
  // Only the top three rows of the glyph fall inside a box 3 pixels high.
  const RgbaImage cut = drawn("0", 6, 1, 2, 3);
  EXPECT_EQ(cell_at(cut, 2, 2, kWhite), (SchematicGlyph{14, 17, 19, 0, 0, 0, 0}));

  // A text starting left of the canvas keeps its visible columns in place.
  const RgbaImage shifted = drawn("M", 60, 1, -2);
  EXPECT_EQ(cell_at(shifted, -2, 2, kWhite), (SchematicGlyph{1, 3, 5, 5, 1, 1, 1}));
}

TEST(SchematicText, LongTextsAreCutNearTheCanvasWidth) {
  // 400 / 6 + 4 = 70 cells at most, whatever the box: from x -30 the
  // characters 67 to 69 fall on the canvas and are the dots.
  const std::string long_text(80, 'W');
  const RgbaImage cut = drawn(long_text, 1000, 1, -30);
  EXPECT_EQ(cut, drawn(std::string(67, 'W') + "...", 1000, 1, -30));
  EXPECT_EQ(cell_at(cut, -30 + 6 * 67, 2, kWhite), schematic_glyph(U'.'));
}

TEST(SchematicText, ScaleEnlargesEachDot) {
  const RgbaImage big = drawn("1", 12, 2);
  // '1' row 0 is ..#.. : columns 4 and 5 at scale 2, rows 0 and 1.
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 12; ++x) EXPECT_EQ(pixel_at(big, x, y), (x == 6 || x == 7) ? kWhite : kBlack) << x;
  EXPECT_EQ(drawn("1", 11, 2), drawn("", 100)) << "an advance of 12 does not fit 11 pixels";
  EXPECT_EQ(drawn("1", 12, 0), drawn("", 100)) << "scale 0 draws nothing";
}

}  // namespace
}  // namespace morvane::desktop
