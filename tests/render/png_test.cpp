#include "render/png.hpp"

#include <csetjmp>
#include <cstring>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace morvane::render {
namespace {

// A PNG in any layout libpng can write, for decoding tests.
struct PngSpec {
  std::uint32_t width;
  std::uint32_t height;
  int color_type;
  int bit_depth;
  int interlace = PNG_INTERLACE_NONE;
  std::vector<png_color> palette = {};
  std::vector<std::uint8_t> transparency = {};  // tRNS alpha per palette entry
};

void append(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

bool write_png(const PngSpec* spec, png_bytep* rows, std::vector<std::uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append, nullptr);
  png_set_IHDR(png, info, spec->width, spec->height, spec->bit_depth, spec->color_type, spec->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec->palette.empty()) png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
  if (!spec->transparency.empty())
    png_set_tRNS(png, info, spec->transparency.data(), static_cast<int>(spec->transparency.size()), nullptr);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// `packed` holds the rows back to back, each `packed.size() / height` bytes.
std::vector<std::uint8_t> make_png(const PngSpec& spec, std::vector<std::uint8_t> packed) {
  const std::size_t row_bytes = packed.size() / spec.height;
  std::vector<png_bytep> rows(spec.height);
  for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = packed.data() + y * row_bytes;
  std::vector<std::uint8_t> out;
  if (!write_png(&spec, rows.data(), &out)) ADD_FAILURE() << "test PNG could not be written";
  return out;
}

RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
  RgbaImage image = rgba_image_zeroed(width, height).value();
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 4);
  return image;
}

// Rewrites the width and height in the header chunk (and its checksum).
std::vector<std::uint8_t> with_claimed_size(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

TEST(Png, EncodeThenDecodeGivesTheSameImage) {
  for (auto [w, h] : {std::pair{1u, 1u}, {7u, 5u}, {64u, 3u}}) {
    const RgbaImage image = gradient(w, h);
    auto bytes = encode_png(image);
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto decoded = decode_png_bounded(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, image);
  }
}

TEST(Png, DecodeBounds) {
  auto largest = encode_png(rgba_image_zeroed(2048, 2048).value());
  ASSERT_TRUE(largest);
  auto decoded = decode_png_bounded(*largest);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->width, 2048u);
  EXPECT_EQ(decoded->pixels.size(), 2048u * 2048u * 4u);

  struct Case {
    std::uint32_t width, height;
    bool encode_for_real;  // false: a 1x1 PNG whose header claims the size
  };
  const Case refused[] = {
      {2049, 1, true}, {1, 2049, true}, {100000, 100000, false}, {0x7fffffff, 0x7fffffff, false}};
  for (const auto& c : refused) {
    SCOPED_TRACE(fmt::format("{}x{}", c.width, c.height));
    auto bytes = c.encode_for_real ? encode_png(rgba_image_zeroed(c.width, c.height).value())
                                   : encode_png(rgba_image_zeroed(1, 1).value());
    ASSERT_TRUE(bytes);
    const auto png = c.encode_for_real ? *bytes : with_claimed_size(*bytes, c.width, c.height);
    auto result = decode_png_bounded(png);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              fmt::format("unsupported: PNG dimensions {}x{} exceed the preview bound", c.width, c.height));
  }
}

TEST(Png, DecodesEveryLayoutToRgba) {
  struct Case {
    const char* why;
    PngSpec spec;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {"palette with transparency takes the palette's alpha",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, {{10, 20, 30}, {200, 100, 50}}, {128}},
       {0, 1},
       {10, 20, 30, 128, 200, 100, 50, 255}},
      {"1-bit grey becomes 8-bit grey, opaque",
       {3, 1, PNG_COLOR_TYPE_GRAY, 1},
       {0b10100000},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"8-bit grey", {1, 2, PNG_COLOR_TYPE_GRAY, 8}, {7, 9}, {7, 7, 7, 255, 9, 9, 9, 255}},
      {"grey with alpha (g, a) becomes (g, g, g, a)", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {90, 40}, {90, 90, 90, 40}},
      {"RGB gains an opaque alpha", {2, 1, PNG_COLOR_TYPE_RGB, 8}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"16-bit RGBA keeps the high bytes",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16},
       {0xAB, 0x12, 0xCD, 0xFF, 0x01, 0x80, 0xFF, 0xFF},
       {0xAB, 0xCD, 0x01, 0xFF}},
      {"interlaced RGB",
       {3, 3, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27},
       {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255, 10, 11, 12, 255, 13, 14,
        15, 255, 16, 17, 18, 255, 19, 20, 21, 255, 22, 23, 24, 255, 25, 26, 27, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto decoded = decode_png_bounded(make_png(c.spec, c.rows));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->width, c.spec.width);
    EXPECT_EQ(decoded->height, c.spec.height);
    EXPECT_EQ(decoded->pixels, c.rgba);
  }
}

TEST(Png, RefusesBrokenInput) {
  auto good = encode_png(gradient(32, 32));
  ASSERT_TRUE(good);
  const std::vector<std::uint8_t> truncated(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(good->size() / 2));
  const std::vector<std::uint8_t> header_only(good->begin(), good->begin() + 33);
  const std::string text = "GIF89a is not a PNG";
  struct Case {
    const char* why;
    std::vector<std::uint8_t> bytes;
    std::string prefix;
  };
  const Case cases[] = {
      {"not a PNG", {text.begin(), text.end()}, "unsupported: invalid PNG header: "},
      {"empty", {}, "unsupported: invalid PNG header: "},
      {"body cut in half", truncated, "unsupported: invalid PNG frame: "},
      {"header but no image data", header_only, "unsupported: invalid PNG header: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto result = decode_png_bounded(c.bytes);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<RenderError::Unsupported>());
    EXPECT_TRUE(result.error().message().starts_with(c.prefix)) << result.error().message();
    EXPECT_GT(result.error().message().size(), c.prefix.size());
  }
}

TEST(Png, EncodeRefusals) {
  RgbaImage short_image = rgba_image_zeroed(3, 2).value();
  short_image.pixels.pop_back();
  auto inconsistent = encode_png(short_image);
  ASSERT_FALSE(inconsistent);
  EXPECT_EQ(inconsistent.error().message(), "unsupported: RGBA image is 3x2 but carries 23 bytes");

  // The codec itself refuses an empty picture: an encoder failure.
  auto empty = encode_png(rgba_image_zeroed(0, 0).value());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is<RenderError::Encode>());
  EXPECT_TRUE(empty.error().message().starts_with("encode error: encode failed: ")) << empty.error().message();
}

}  // namespace
}  // namespace morvane::render
