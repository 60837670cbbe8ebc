#include "render/png.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <png.h>

namespace morvane::render {
namespace {

// libpng reports failures by calling back and then jumping to the setjmp of
// the running call; the functions that hold a setjmp below therefore keep no
// object with a destructor of their own and work on caller-owned buffers.

struct ErrorSink {
  char message[256] = {};
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "unknown libpng error");
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

struct ByteReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
  auto* reader = static_cast<ByteReader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->offset) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

// False with the codec's message in `sink` when libpng refused.
bool write_rgba_png(std::uint32_t width, std::uint32_t height, png_bytep* rows, std::vector<std::uint8_t>* out,
                    ErrorSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(sink->message, sizeof sink->message, "could not create the PNG encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (info == nullptr) png_error(png, "could not create the PNG header record");
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

enum class DecodeStage { Done, Header, Bounds, Frame };

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = 0;
  std::size_t row_bytes = 0;
};

bool within_bounds(std::uint32_t width, std::uint32_t height) {
  return width != 0 && height != 0 && width <= kPngMaxSide && height <= kPngMaxSide &&
         static_cast<std::uint64_t>(width) * height <= kPngMaxPixels;
}

DecodeStage read_first_frame(ByteReader* reader, DecodedPng* decoded, std::vector<std::uint8_t>* data,
                             std::vector<png_bytep>* rows, ErrorSink* sink) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(sink->message, sizeof sink->message, "could not create the PNG decoder");
    return DecodeStage::Header;
  }
  png_infop info = png_create_info_struct(png);
  volatile DecodeStage stage = DecodeStage::Header;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return stage;
  }
  if (info == nullptr) png_error(png, "could not create the PNG header record");
  png_set_read_fn(png, reader, read_bytes);
  // The side bound below decides over dimensions, so libpng's own size limits
  // are opened up to the format's; its chunk allocations stay capped.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, kPngDecoderMemoryLimit);
  png_set_expand(png);
  png_set_strip_16(png);
  png_read_info(png, info);
  decoded->width = png_get_image_width(png, info);
  decoded->height = png_get_image_height(png, info);
  if (!within_bounds(decoded->width, decoded->height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeStage::Bounds;
  }

  stage = DecodeStage::Frame;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  decoded->color_type = png_get_color_type(png, info);
  decoded->row_bytes = png_get_rowbytes(png, info);
  // At most 2048 rows of 2048 RGBA pixels after the transformations above.
  if (decoded->row_bytes > static_cast<std::size_t>(kPngMaxSide) * 4) png_error(png, "unexpected PNG row size");
  data->assign(decoded->row_bytes * decoded->height, 0);
  rows->resize(decoded->height);
  for (std::uint32_t y = 0; y < decoded->height; ++y) (*rows)[y] = data->data() + y * decoded->row_bytes;
  png_read_image(png, rows->data());
  png_destroy_read_struct(&png, &info, nullptr);
  return DecodeStage::Done;
}

RenderError unsupported(std::string message) { return RenderError::Unsupported{std::move(message)}; }

}  // namespace

RenderResult<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  const unsigned __int128 expected = static_cast<unsigned __int128>(image.width) * image.height * 4;
  if (expected != image.pixels.size()) {
    return std::unexpected(
        unsupported(fmt::format("RGBA image is {}x{} but carries {} bytes", image.width, image.height,
                                image.pixels.size())));
  }
  std::vector<png_bytep> rows(image.height);
  auto* pixels = const_cast<std::uint8_t*>(image.pixels.data());  // libpng's row type is not const
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = pixels + static_cast<std::size_t>(y) * image.width * 4;
  std::vector<std::uint8_t> out;
  ErrorSink sink;
  if (!write_rgba_png(image.width, image.height, rows.data(), &out, &sink))
    return std::unexpected(RenderError(EncodeError::encode(sink.message)));
  return out;
}

RenderResult<RgbaImage> decode_png_bounded(std::span<const std::uint8_t> bytes) {
  ByteReader reader{bytes.data(), bytes.size(), 0};
  DecodedPng decoded;
  std::vector<std::uint8_t> data;
  std::vector<png_bytep> rows;
  ErrorSink sink;
  switch (read_first_frame(&reader, &decoded, &data, &rows, &sink)) {
    case DecodeStage::Header:
      return std::unexpected(unsupported(fmt::format("invalid PNG header: {}", sink.message)));
    case DecodeStage::Bounds:
      return std::unexpected(unsupported(
          fmt::format("PNG dimensions {}x{} exceed the preview bound", decoded.width, decoded.height)));
    case DecodeStage::Frame:
      return std::unexpected(unsupported(fmt::format("invalid PNG frame: {}", sink.message)));
    case DecodeStage::Done:
      break;
  }

  const std::size_t used = decoded.row_bytes * decoded.height;
  const std::span<const std::uint8_t> samples(data.data(), std::min(used, data.size()));
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
  switch (decoded.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      for (std::uint8_t g : samples) rgba.insert(rgba.end(), {g, g, g, 255});
      break;
    case PNG_COLOR_TYPE_RGB:
      for (std::size_t i = 0; i + 3 <= samples.size(); i += 3)
        rgba.insert(rgba.end(), {samples[i], samples[i + 1], samples[i + 2], 255});
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      for (std::size_t i = 0; i + 2 <= samples.size(); i += 2)
        rgba.insert(rgba.end(), {samples[i], samples[i], samples[i], samples[i + 1]});
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      rgba.assign(samples.begin(), samples.end());
      break;
    case PNG_COLOR_TYPE_PALETTE:
      return std::unexpected(unsupported("indexed PNG was not expanded by the decoder"));
    default:
      return std::unexpected(unsupported(fmt::format("unexpected PNG colour type {}", decoded.color_type)));
  }
  if (rgba.size() != static_cast<std::size_t>(decoded.width) * decoded.height * 4) {
    return std::unexpected(unsupported(fmt::format("decoded PNG is {}x{} but carries {} RGBA bytes", decoded.width,
                                                   decoded.height, rgba.size())));
  }
  return RgbaImage{decoded.width, decoded.height, std::move(rgba)};
}

}  // namespace morvane::render
