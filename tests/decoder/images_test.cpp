#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "decoder/animation.hpp"
#include "decoder/apng.hpp"
#include "decoder/media_probe.hpp"

namespace morvane::decoder {
namespace testing {

using Bytes = std::vector<std::uint8_t>;

// `data` holds rows of width × channels samples (16-bit samples big-endian).
struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = 6;  // PNG_COLOR_TYPE_RGBA
  int bit_depth = 8;
  bool interlaced = false;
  Bytes data;
  std::vector<std::array<std::uint8_t, 3>> palette;
  Bytes trns_alpha;           // palette alphas
  int trns_gray = -1;         // transparent grey level, or -1
};
Bytes png_bytes(const PngSpec& spec);

// A solid RGBA picture.
Bytes solid_rgba(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba);

struct ApngFrameSpec {
  std::uint32_t x = 0, y = 0, width = 1, height = 1;
  std::uint16_t delay_num = 1, delay_den = 10;
  std::uint8_t dispose_op = 0, blend_op = 0;
  Bytes rgba;
};
// An RGBA8 animated PNG. With `hidden_default`, a separate default image
// (solid green) precedes the first frame control and is not part of the
// animation; otherwise frame 0 is the default image and must cover the canvas.
Bytes apng_bytes(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrameSpec>& frames,
                 bool hidden_default = false, int declared_frames = -1);

struct GifFrameSpec {
  int left = 0, top = 0, width = 1, height = 1;
  int delay = 0;     // hundredths of a second
  int disposal = 0;  // 0 unspecified, 1 keep, 2 background, 3 previous
  int transparent = -1;
  bool interlaced = false;
  Bytes indices;     // width × height palette indices
};
// Palette: 0 black, 1 red, 2 green, 3 blue.
Bytes gif_bytes(int width, int height, const std::vector<GifFrameSpec>& frames);

// components 1 (grey), 3 (RGB) or 4 (CMYK).
Bytes jpeg_bytes(int width, int height, int components, const Bytes& samples, bool progressive = false);

void write_file(const std::filesystem::path& path, const Bytes& bytes);

using ::morvane::testing::TempDir;

namespace {

void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put32(out, static_cast<std::uint32_t>(crc));
}

// The concatenated IDAT payloads of a PNG file.
Bytes idat_payload(const Bytes& png) {
  Bytes out;
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t length = be32(png.data() + pos);
    if (std::memcmp(png.data() + pos + 4, "IDAT", 4) == 0) {
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                 png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    }
    pos += length + 12;
  }
  return out;
}

Bytes rgba_png(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  return png_bytes(PngSpec{w, h, PNG_COLOR_TYPE_RGBA, 8, false, rgba, {}, {}, -1});
}

int append_gif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

}  // namespace

Bytes png_bytes(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &append_png, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& c : spec.palette) palette.push_back(png_color{c[0], c[1], c[2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_color_16 gray{};
  if (spec.trns_gray >= 0) {
    gray.gray = static_cast<png_uint_16>(spec.trns_gray);
    png_set_tRNS(png, info, nullptr, 0, &gray);
  } else if (!spec.trns_alpha.empty()) {
    png_set_tRNS(png, info, spec.trns_alpha.data(), static_cast<int>(spec.trns_alpha.size()), nullptr);
  }
  png_write_info(png, info);
  const std::size_t row = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(spec.height);
  Bytes data = spec.data;
  for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = data.data() + y * row;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes solid_rgba(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  Bytes out;
  for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

Bytes apng_bytes(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrameSpec>& frames,
                 bool hidden_default, int declared_frames) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  Bytes actl;
  put32(actl, declared_frames >= 0 ? static_cast<std::uint32_t>(declared_frames) : static_cast<std::uint32_t>(frames.size()));
  put32(actl, 0);
  put_chunk(out, "acTL", actl);
  std::uint32_t sequence = 0;
  if (hidden_default) put_chunk(out, "IDAT", idat_payload(rgba_png(width, height, solid_rgba(width, height, {0, 255, 0, 255}))));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ApngFrameSpec& f = frames[i];
    Bytes fctl;
    put32(fctl, sequence++);
    for (std::uint32_t v : {f.width, f.height, f.x, f.y}) put32(fctl, v);
    fctl.insert(fctl.end(), {static_cast<std::uint8_t>(f.delay_num >> 8), static_cast<std::uint8_t>(f.delay_num),
                             static_cast<std::uint8_t>(f.delay_den >> 8), static_cast<std::uint8_t>(f.delay_den),
                             f.dispose_op, f.blend_op});
    put_chunk(out, "fcTL", fctl);
    const Bytes payload = idat_payload(rgba_png(f.width, f.height, f.rgba));
    if (i == 0 && !hidden_default) {
      put_chunk(out, "IDAT", payload);
    } else {
      Bytes fdat;
      put32(fdat, sequence++);
      fdat.insert(fdat.end(), payload.begin(), payload.end());
      put_chunk(out, "fdAT", fdat);
    }
  }
  put_chunk(out, "IEND", {});
  return out;
}

Bytes gif_bytes(int width, int height, const std::vector<GifFrameSpec>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &append_gif, &error);
  EGifSetGifVersion(gif, true);
  const GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  for (const GifFrameSpec& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
    Bytes indices = f.indices;
    if (f.interlaced) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.height; y += step[pass]) EGifPutLine(gif, indices.data() + y * f.width, f.width);
      }
    } else {
      for (int y = 0; y < f.height; ++y) EGifPutLine(gif, indices.data() + y * f.width, f.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes jpeg_bytes(int width, int height, int components, const Bytes& samples, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t{cinfo.next_scanline} * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


}  // namespace testing
namespace {
using namespace morvane::decoder::testing;

std::span<const std::uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

using Px = std::array<std::uint8_t, 4>;
constexpr Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};

TEST(SniffImageContainer, RecognisesLeadingBytes) {
  struct Case {
    std::string bytes;
    std::optional<ImageContainer> expected;
    const char* why;
  };
  using std::string_literals::operator""s;
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n"s, ImageContainer::Png, "the signature alone"},
      {"\x89PNG\r\n\x1a"s, std::nullopt, "seven signature bytes are not a PNG"},
      {"\xff\xd8\xff"s, ImageContainer::Jpeg, ""},
      {"RIFF\x10\0\0\0WEBPVP8 "s, ImageContainer::WebP, ""},
      {"RIFF\x10\0\0\0WAVE"s, std::nullopt, "a RIFF file of another form"},
      {"GIF89a"s, ImageContainer::Gif, ""},
      {"GIF87a"s, ImageContainer::Gif, ""},
      {"II*\0"s, ImageContainer::Tiff, ""},
      {"MM\0*"s, ImageContainer::Tiff, ""},
      {"BM"s, ImageContainer::Bmp, "two bytes are enough"},
      {"\0\0\0\x18" "ftypavif"s, ImageContainer::Heif, ""},
      {"\0\0\0\x18" "ftypheic"s, ImageContainer::Heif, ""},
      {"\0\0\0\x18" "ftypmp42"s, std::nullopt, "an ordinary MP4"},
      {"B"s, std::nullopt, "fewer than 2 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_image_container(text_bytes(c.bytes)), c.expected) << c.why;
}

TEST(ComposeAnimationFrame, BlendsStraightAlphaOverTheCanvas) {
  const Bytes half_red = solid_rgba(1, 1, {255, 0, 0, 128});
  RgbaImage empty = rgba_image_zeroed(1, 1).value();
  EXPECT_EQ(pixel(compose_animation_frame(empty, {0, 0, 1, 1}, half_red, FrameBlend::Over, FrameDisposal::None), 0, 0),
            (Px{255, 0, 0, 128}));
  RgbaImage opaque_blue{1, 1, Bytes(blue.begin(), blue.end())};
  EXPECT_EQ(pixel(compose_animation_frame(opaque_blue, {0, 0, 1, 1}, half_red, FrameBlend::Over, FrameDisposal::None), 0, 0),
            (Px{128, 0, 127, 255}));
  RgbaImage replaced{1, 1, Bytes(blue.begin(), blue.end())};
  EXPECT_EQ(pixel(compose_animation_frame(replaced, {0, 0, 1, 1}, half_red, FrameBlend::Replace, FrameDisposal::None), 0, 0),
            (Px{255, 0, 0, 128}));
  const Bytes invisible = solid_rgba(1, 1, {9, 9, 9, 0});
  EXPECT_EQ(pixel(compose_animation_frame(replaced, {0, 0, 1, 1}, invisible, FrameBlend::Over, FrameDisposal::None), 0, 0),
            (Px{255, 0, 0, 128}))
      << "a transparent source pixel leaves the canvas as it was";
}

TEST(ComposeAnimationFrame, ClipsToTheCanvasAndDisposesAfterTheCopy) {
  RgbaImage canvas = rgba_image_zeroed(4, 4).value();
  const Bytes patch = solid_rgba(3, 3, red);
  // Extends past the right and bottom edges: only the 2 x 2 inside is drawn.
  RgbaImage shown = compose_animation_frame(canvas, {2, 2, 3, 3}, patch, FrameBlend::Over, FrameDisposal::Background);
  EXPECT_EQ(pixel(shown, 3, 3), red);
  EXPECT_EQ(pixel(shown, 1, 1), clear);
  EXPECT_EQ(canvas, rgba_image_zeroed(4, 4).value()) << "background disposal clears the area afterwards";

  const RgbaImage before = canvas;
  EXPECT_EQ(compose_animation_frame(canvas, {4, 0, 3, 3}, patch, FrameBlend::Over, FrameDisposal::None), before)
      << "a rectangle starting past the canvas draws nothing";
  EXPECT_EQ(compose_animation_frame(canvas, {4, 0, 3, 3}, patch, FrameBlend::Over, FrameDisposal::Previous), before)
      << "nor saves or restores anything";

  canvas = RgbaImage{4, 4, solid_rgba(4, 4, blue)};
  shown = compose_animation_frame(canvas, {0, 0, 2, 2}, patch, FrameBlend::Replace, FrameDisposal::Previous);
  EXPECT_EQ(pixel(shown, 0, 0), red);
  EXPECT_EQ(canvas, (RgbaImage{4, 4, solid_rgba(4, 4, blue)})) << "previous disposal restores the area";

  // Pixels shorter than the rectangle: the missing rows are not read.
  const Bytes one_row = solid_rgba(2, 1, green);
  shown = compose_animation_frame(canvas, {0, 0, 2, 2}, one_row, FrameBlend::Replace, FrameDisposal::None);
  EXPECT_EQ(pixel(shown, 1, 0), green);
  EXPECT_EQ(pixel(shown, 1, 1), blue);
}

TEST(AnimationCanvas, RefusesZeroAndOversizedSides) {
  EXPECT_TRUE(new_animation_canvas(1024, 1024).has_value());
  EXPECT_EQ(new_animation_canvas(1025, 10).error().message(),
            "decode failed: embedded image: animation is 1025x10, larger than the 1024 px cap");
  EXPECT_EQ(new_animation_canvas(0, 10).error().message(), "decode failed: embedded image: animation has zero dimensions");
}

TEST(ApngDelay, RoundsToMilliseconds) {
  struct Case {
    std::uint16_t num, den;
    std::uint32_t ms;
  };
  const Case cases[] = {{1, 30, 33}, {1, 20, 50}, {1, 3, 333}, {0, 0, 100}, {0, 7, 100}, {1, 65535, 100}, {5, 0, 50}};
  for (const Case& c : cases) EXPECT_EQ(apng::frame_delay_ms(c.num, c.den), c.ms) << c.num << "/" << c.den;
}

TEST(StillImages, PngLayoutsDecodeToStraightRgba) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<Px> expected;  // row-major pixels
  };
  const Case cases[] = {
      {"rgba", {2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {255, 0, 0, 255, 0, 0, 255, 77}, {}, {}, -1},
       {red, {0, 0, 255, 77}}},
      {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {10, 200}, {}, {}, -1}, {{10, 10, 10, 255}, {200, 200, 200, 255}}},
      {"grey+alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {90, 30}, {}, {}, -1}, {{90, 90, 90, 30}}},
      {"rgb", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}, -1}, {{1, 2, 3, 255}}},
      // 16-bit grey with a transparent level: 8-bit RGBA, that level at alpha 0.
      {"grey16 trns", {2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x12, 0x34, 0xff, 0xff}, {}, {}, 0x1234},
       {{0x12, 0x12, 0x12, 0}, {255, 255, 255, 255}}},
      {"palette trns", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, {{{255, 0, 0}}, {{0, 0, 255}}}, {128}, -1},
       {{255, 0, 0, 128}, blue}},
      {"interlaced", {3, 3, PNG_COLOR_TYPE_GRAY, 8, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, -1},
       {{0, 0, 0, 255}, {1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}, {5, 5, 5, 255},
        {6, 6, 6, 255}, {7, 7, 7, 255}, {8, 8, 8, 255}}},
  };
  for (const Case& c : cases) {
    auto image = decode_image_bytes(png_bytes(c.spec));
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message();
    ASSERT_EQ(image->width, c.spec.width) << c.name;
    ASSERT_EQ(image->height, c.spec.height) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(pixel(*image, static_cast<std::uint32_t>(i % c.spec.width), static_cast<std::uint32_t>(i / c.spec.width)),
                c.expected[i])
          << c.name << " pixel " << i;
    }
  }
}

TEST(StillImages, FilesAreProbedAndLoaded) {
  TempDir dir;
  write_file(dir.file("a.png"), png_bytes({3, 2, PNG_COLOR_TYPE_RGBA, 8, false, solid_rgba(3, 2, green), {}, {}, -1}));
  Bytes rgb;
  for (int i = 0; i < 16 * 8; ++i) rgb.insert(rgb.end(), {255, 0, 0});
  write_file(dir.file("b.jpg"), jpeg_bytes(16, 8, 3, rgb));
  write_file(dir.file("grey.jpg"), jpeg_bytes(8, 8, 1, Bytes(64, 100), true));

  EXPECT_EQ(probe_still_image(dir.file("a.png")), (ImageSize{3, 2}));
  EXPECT_EQ(probe_still_image(dir.file("b.jpg")), (ImageSize{16, 8}));
  auto png = load_still_image(dir.file("a.png"));
  ASSERT_TRUE(png.has_value()) << png.error().message();
  EXPECT_EQ(png->pixels, solid_rgba(3, 2, green));

  auto jpeg = load_still_image(dir.file("b.jpg"));
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message();
  ASSERT_EQ(jpeg->width, 16u);
  const Px centre = pixel(*jpeg, 8, 4);
  EXPECT_NEAR(centre[0], 255, 6);
  EXPECT_NEAR(centre[1], 0, 6);
  EXPECT_NEAR(centre[2], 0, 6);
  EXPECT_EQ(centre[3], 255);

  auto grey = load_still_image(dir.file("grey.jpg"));
  ASSERT_TRUE(grey.has_value()) << grey.error().message();
  const Px g = pixel(*grey, 3, 3);
  EXPECT_NEAR(g[0], 100, 2);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);
  EXPECT_EQ(g[3], 255) << "a greyscale JPEG is opaque grey";
}

TEST(StillImages, RefusalsCarryTheirMessages) {
  TempDir dir;
  const std::string gif_path = dir.file("anim.gif").string();
  write_file(gif_path, gif_bytes(2, 2, {{0, 0, 2, 2, 0, 0, -1, false, {1, 1, 1, 1}}}));
  write_file(dir.file("cmyk.jpg"), jpeg_bytes(8, 8, 4, Bytes(8 * 8 * 4, 50)));
  write_file(dir.file("text.txt"), Bytes{'h', 'e', 'l', 'l', 'o'});
  write_file(dir.file("broken.png"), Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});

  struct Case {
    std::string path;
    DecodeError::Kind kind;
    std::string message;
  };
  const std::string missing = dir.file("missing.png").string();
  const std::string text = dir.file("text.txt").string();
  const std::string folder = dir.file("").string();
  const Case cases[] = {
      {gif_path, DecodeError::Kind::Unsupported, gif_path + ": no portable decoder for Gif stills on this platform"},
      {dir.file("cmyk.jpg").string(), DecodeError::Kind::Unsupported,
       dir.file("cmyk.jpg").string() + ": jpeg decoded to unsupported colorspace CMYK"},
      // The container test reads the file first: a missing file is not recognised.
      {missing, DecodeError::Kind::Open, missing + ": not a recognized still image"},
      {text, DecodeError::Kind::Open, text + ": not a recognized still image"},
      {folder, DecodeError::Kind::Open, folder + ": not a recognized still image"},
  };
  for (const Case& c : cases) {
    auto image = load_still_image(c.path);
    ASSERT_FALSE(image.has_value()) << c.path;
    EXPECT_EQ(image.error().kind(), c.kind) << c.message;
    EXPECT_EQ(image.error().text(), c.message);
  }
  auto broken = load_still_image(dir.file("broken.png"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), DecodeError::Kind::Open) << broken.error().message();
  EXPECT_TRUE(decode_animation(read_regular_file(gif_path, 1 << 20).value()).has_value())
      << "the GIF that is no still is an animation";

  const std::pair<std::string, std::string> refused[] = {
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "WebP"},
      {std::string("\0\0\0\x18" "ftypheic....", 16), "Heif"},
      {std::string("BM\0\0\0\0\0\0\0\0", 10), "Bmp"},
      {std::string("II*\0\0\0\0\0", 8), "Tiff"},
  };
  for (const auto& [bytes, name] : refused) {
    const std::string expected = "unsupported: embedded image: no portable decoder for " + name + " stills on this platform";
    EXPECT_EQ(decode_image_bytes(text_bytes(bytes)).error().message(), expected);
    EXPECT_EQ(decode_animation(text_bytes(bytes)).error().message(), expected);
  }
  EXPECT_EQ(decode_image_bytes(text_bytes("hello")).error().message(),
            "failed to open source: embedded image: not a recognized image container");
}

TEST(StillImages, FilesAreReadOnlyWhenRegularAndWithinTheLimit) {
  TempDir dir;
  // A sparse file well over the cap, with a PNG signature at its start.
  const auto big = dir.file("big.png");
  write_file(big, Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  std::filesystem::resize_file(big, max_image_file_bytes + 1);
  auto loaded = load_still_image(big);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "source i/o error: " + big.string() + ": file is " +
                                          std::to_string(max_image_file_bytes + 1) + " bytes, larger than the " +
                                          std::to_string(max_image_file_bytes) + " byte limit");

  // A FIFO would block a reader forever; it is not even looked at.
  const auto fifo = dir.file("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(image_kind_of_path(fifo), std::nullopt);
  EXPECT_EQ(read_regular_file(fifo, 1024).error(), "not a regular file");
  EXPECT_EQ(load_still_image(fifo).error().kind(), DecodeError::Kind::Open);
}

TEST(StillImages, HostileHeadersAreRefusedBeforeAllocating) {
  // A PNG claiming 100000 x 100000 pixels: 40 GB of RGBA.
  Bytes huge = png_bytes({1, 1, PNG_COLOR_TYPE_RGBA, 8, false, {0, 0, 0, 0}, {}, {}, -1});
  {
    const std::uint8_t dims[] = {0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0};
    std::copy(std::begin(dims), std::end(dims), huge.begin() + 16);
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  auto png = decode_image_bytes(huge);
  ASSERT_FALSE(png.has_value());
  EXPECT_EQ(png.error().message(), "failed to open source: embedded image: image is 100000x100000, over the 67108864 "
                                   "byte memory limit");

  // A JPEG whose frame header claims more than the side limit, and one within
  // it but over the decode budget.
  const Bytes small = jpeg_bytes(8, 8, 1, Bytes(64, 0));
  auto with_size = [&](std::uint16_t w, std::uint16_t h) {
    Bytes b = small;
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
      if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
        b[i + 5] = static_cast<std::uint8_t>(h >> 8), b[i + 6] = static_cast<std::uint8_t>(h);
        b[i + 7] = static_cast<std::uint8_t>(w >> 8), b[i + 8] = static_cast<std::uint8_t>(w);
        break;
      }
    }
    return b;
  };
  EXPECT_EQ(decode_image_bytes(with_size(20000, 8)).error().message(),
            "decode failed: embedded image: image is 20000x8, larger than the 16384 px limit");
  EXPECT_EQ(decode_image_bytes(with_size(16000, 16000)).error().message(),
            "decode failed: embedded image: image is 16000x16000, over the 268435456 byte decode limit");
  EXPECT_EQ(decode_image_bytes(with_size(8, 8)).has_value(), true);

  // A GIF frame far larger than its screen.
  GifFrameSpec frame{0, 0, 1, 1, 0, 0, -1, false, {1}};
  Bytes gif = gif_bytes(4, 4, {frame});
  for (std::size_t i = 0; i + 9 < gif.size(); ++i) {
    if (gif[i] == 0x2C) {  // image descriptor: width and height at +5 and +7
      gif[i + 5] = gif[i + 6] = gif[i + 7] = gif[i + 8] = 0xFF;
      break;
    }
  }
  EXPECT_EQ(decode_animation(gif).error().message(),
            "decode failed: embedded gif frame 0: frame is 65535x65535, over the 50000000 byte memory limit");
}

// A still the decoder will never draw is refused when it is imported, from
// its header alone, with the decoder's own text naming the file.
TEST(StillImages, ImportRefusesStillsOverTheDecodeCapsFromTheHeader) {
  TempDir dir;
  auto png_claiming = [](std::uint32_t w, std::uint32_t h) {
    Bytes b = png_bytes({1, 1, PNG_COLOR_TYPE_RGBA, 8, false, {0, 0, 0, 0}, {}, {}, -1});
    for (int i = 0; i < 4; ++i) {
      b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, b.data() + 12, 17);
    for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return b;
  };
  auto jpeg_claiming = [](std::uint16_t w, std::uint16_t h) {
    Bytes b = jpeg_bytes(8, 8, 1, Bytes(64, 0));
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {
        b[i + 5] = static_cast<std::uint8_t>(h >> 8), b[i + 6] = static_cast<std::uint8_t>(h);
        b[i + 7] = static_cast<std::uint8_t>(w >> 8), b[i + 8] = static_cast<std::uint8_t>(w);
        break;
      }
    }
    return b;
  };
  struct Case {
    const char* file;
    Bytes bytes;
    const char* refusal;  // after "<path>: "; null when the size is within the caps
  };
  const Case cases[] = {
      {"huge.png", png_claiming(40000, 40000), "image is 40000x40000, over the 67108864 byte memory limit"},
      {"wide.png", png_claiming(4097, 4096), "image is 4097x4096, over the 67108864 byte memory limit"},
      {"largest.png", png_claiming(4096, 4096), nullptr},
      {"huge.jpg", jpeg_claiming(65500, 65500), "image is 65500x65500, larger than the 16384 px limit"},
      {"heavy.jpg", jpeg_claiming(16000, 16000), "image is 16000x16000, over the 268435456 byte decode limit"},
      {"fine.jpg", jpeg_claiming(16384, 4096), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir.file(c.file);
    write_file(path, c.bytes);
    auto probed = probe_media(path.string());
    if (c.refusal == nullptr) {
      EXPECT_TRUE(probed.has_value()) << probed.error().message();
      continue;
    }
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error().text(), path.string() + ": " + c.refusal);
    auto loaded = load_still_image(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), probed.error()) << "the same cap as drawing it";
  }
}

TEST(Animations, GifFramesAreComposedWithDelaysAndDisposal) {
  const std::vector<GifFrameSpec> frames = {
      {0, 0, 2, 2, 0, 1, -1, false, {1, 1, 1, 1}},   // red everywhere, kept; delay 0 -> 100 ms
      {1, 0, 1, 2, 7, 2, -1, false, {3, 3}},         // blue right column, then cleared; 70 ms
      {0, 0, 2, 2, 5, 3, 0, true, {0, 2, 0, 0}},     // index 0 transparent: only (1,0) turns green; restored
      {0, 1, 1, 1, 5, 1, -1, false, {3}},            // blue at (0,1)
  };
  auto animation = decode_animation(gif_bytes(2, 2, frames));
  ASSERT_TRUE(animation.has_value()) << animation.error().message();
  ASSERT_EQ(animation->frames.size(), 4u);
  EXPECT_EQ(animation->frames[0].delay_ms, 100u);
  EXPECT_EQ(animation->frames[1].delay_ms, 70u);
  EXPECT_EQ(animation->frames[2].delay_ms, 50u);
  EXPECT_EQ(animation->frames[0].image.pixels, solid_rgba(2, 2, red));
  EXPECT_EQ(pixel(animation->frames[1].image, 0, 0), red);
  EXPECT_EQ(pixel(animation->frames[1].image, 1, 1), blue);
  const RgbaImage& last = animation->frames[2].image;
  EXPECT_EQ(pixel(last, 0, 0), red);
  EXPECT_EQ(pixel(last, 1, 0), green);
  EXPECT_EQ(pixel(last, 1, 1), clear) << "the blue column was disposed to the background";
  const RgbaImage& after = animation->frames[3].image;
  EXPECT_EQ(pixel(after, 1, 0), clear) << "the green pixel's frame restored what it covered";
  EXPECT_EQ(pixel(after, 0, 0), red);
  EXPECT_EQ(pixel(after, 0, 1), blue);
}

TEST(Animations, GifFramesStopAtTheFrameLimit) {
  std::vector<GifFrameSpec> frames(300, GifFrameSpec{0, 0, 1, 1, 2, 0, -1, false, {2}});
  auto animation = decode_animation(gif_bytes(1, 1, frames));
  ASSERT_TRUE(animation.has_value()) << animation.error().message();
  EXPECT_EQ(animation->frames.size(), 256u);

  auto wide = decode_animation(gif_bytes(1025, 10, {frames[0]}));
  EXPECT_EQ(wide.error().message(), "decode failed: embedded image: animation is 1025x10, larger than the 1024 px cap");
  auto largest = decode_animation(gif_bytes(1024, 1024, {frames[0]}));
  EXPECT_TRUE(largest.has_value());

  EXPECT_EQ(decode_animation(gif_bytes(2, 2, {})).error().message(),
            "decode failed: embedded image: animation decoded to zero frames");
  EXPECT_EQ(decode_animation(text_bytes("GIF89a")).error().kind(), DecodeError::Kind::Open);
}

TEST(Animations, ApngFramesAreComposedPerDisposeAndBlendOps) {
  const std::vector<ApngFrameSpec> frames = {
      // Frame 0 covers the canvas; dispose op Previous on frame 0 acts as Background.
      {0, 0, 3, 2, 1, 30, 2, 0, solid_rgba(3, 2, red)},
      // Blue square at (1,0), blended over a cleared canvas, kept.
      {1, 0, 2, 2, 1, 3, 0, 1, solid_rgba(2, 2, blue)},
      // Half-transparent green replaces its pixel; then restored (Previous).
      {0, 1, 1, 1, 0, 0, 2, 0, solid_rgba(1, 1, {0, 255, 0, 128})},
      {2, 1, 1, 1, 1, 65535, 0, 1, solid_rgba(1, 1, {0, 0, 0, 0})},
  };
  auto animation = decode_animation(apng_bytes(3, 2, frames));
  ASSERT_TRUE(animation.has_value()) << animation.error().message();
  ASSERT_EQ(animation->frames.size(), 4u);
  EXPECT_EQ(animation->frames[0].delay_ms, 33u);
  EXPECT_EQ(animation->frames[1].delay_ms, 333u);
  EXPECT_EQ(animation->frames[2].delay_ms, 100u);
  EXPECT_EQ(animation->frames[3].delay_ms, 100u);
  EXPECT_EQ(animation->frames[0].image.pixels, solid_rgba(3, 2, red));
  EXPECT_EQ(pixel(animation->frames[1].image, 0, 0), clear) << "frame 0 was disposed to the background";
  EXPECT_EQ(pixel(animation->frames[1].image, 2, 1), blue);
  EXPECT_EQ(pixel(animation->frames[2].image, 0, 1), (Px{0, 255, 0, 128}));
  EXPECT_EQ(pixel(animation->frames[3].image, 0, 1), clear) << "frame 2 restored what was under it";
  EXPECT_EQ(pixel(animation->frames[3].image, 1, 1), blue);
}

TEST(Animations, ApngHiddenDefaultImagesAndMissingFrames) {
  const std::vector<ApngFrameSpec> frames = {{0, 0, 2, 2, 1, 10, 0, 0, solid_rgba(2, 2, blue)}};
  auto hidden = decode_animation(apng_bytes(2, 2, frames, true));
  ASSERT_TRUE(hidden.has_value()) << hidden.error().message();
  ASSERT_EQ(hidden->frames.size(), 1u);
  EXPECT_EQ(hidden->frames[0].image.pixels, solid_rgba(2, 2, blue)) << "the green default image is not shown";

  auto short_file = decode_animation(apng_bytes(2, 2, frames, false, 3));
  EXPECT_EQ(short_file.error().message(), "decode failed: embedded png frame 1: missing frame control");

  EXPECT_EQ(decode_animation(apng_bytes(2, 2, frames, false, 0)).error().message(),
            "decode failed: embedded image: animation decoded to zero frames");

  Bytes corrupt = apng_bytes(2, 2, {frames[0], frames[0]});
  corrupt[corrupt.size() - 20] ^= 0xff;  // inside the fdAT payload
  EXPECT_EQ(decode_animation(corrupt).error().message(), "failed to open source: embedded png: chunk fdAT has a bad checksum");

  // A still PNG through the animation entry point: one frame of 100 ms, no size cap.
  auto still = decode_animation(png_bytes({1100, 1, PNG_COLOR_TYPE_GRAY, 8, false, Bytes(1100, 7), {}, {}, -1}));
  ASSERT_TRUE(still.has_value()) << still.error().message();
  ASSERT_EQ(still->frames.size(), 1u);
  EXPECT_EQ(still->frames[0].delay_ms, 100u);
  EXPECT_EQ(still->frames[0].image.width, 1100u);

  Bytes rgb;
  for (int i = 0; i < 64; ++i) rgb.insert(rgb.end(), {0, 0, 255});
  auto jpeg = decode_animation(jpeg_bytes(8, 8, 3, rgb));
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->frames.size(), 1u);
}
}  // namespace
}  // namespace morvane::decoder
