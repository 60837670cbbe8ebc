// Images the assistant shows in its transcript: the label and the bounded
// decode. Called on the agent worker thread.

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <jpeglib.h>

#include "core/text_cut.hpp"
#include "core/utf8.hpp"
#include "desktop/agent/transcript.hpp"
#include "render/png.hpp"

namespace morvane::desktop::agent {
namespace {

std::string dimensions_error(std::uint32_t width, std::uint32_t height) {
  return fmt::format("transcript image dimensions {}x{} exceed the display bound", width, height);
}

bool within_display_bound(std::uint32_t width, std::uint32_t height) {
  return width >= 1 && width <= kTranscriptImageMaxSide && height >= 1 && height <= kTranscriptImageMaxSide &&
         std::uint64_t{width} * height <= kTranscriptImageMaxPixels;
}

std::uint32_t big_endian_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 24 && std::memcmp(bytes.data(), signature, 8) == 0 &&
      std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint32_t width = big_endian_u32(bytes.data() + 16);
    const std::uint32_t height = big_endian_u32(bytes.data() + 20);
    if (!within_display_bound(width, height)) return std::unexpected(dimensions_error(width, height));
  }
  auto image = render::decode_png_bounded(bytes);
  if (!image) return std::unexpected(image.error().message());
  return std::move(*image);
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_jpeg_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void on_jpeg_message(j_common_ptr) {}

// Everything libjpeg touches lives in this plain struct, so the long jump
// skips no destructor.
struct JpegDecode {
  jpeg_decompress_struct info;
  JpegErrors errors;
  bool created = false;
  ~JpegDecode() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Returns false with `decode.errors.message` set on a codec error; the
// header is read before the size check and the pixels only after it.
// Why a header that decoded was refused; the texts are made after the long
// jump's scope, so no string lives across it.
enum class JpegRefusal { None, TooLarge, Cmyk, Layout };

bool run_jpeg(JpegDecode& decode, std::span<const std::uint8_t> bytes, JpegRefusal& refusal, RgbaImage& out) {
  std::memset(&decode.info, 0, sizeof decode.info);
  decode.info.err = jpeg_std_error(&decode.errors.manager);
  decode.errors.manager.error_exit = on_jpeg_error;
  decode.errors.manager.output_message = on_jpeg_message;
  if (setjmp(decode.errors.jump) != 0) return false;
  jpeg_create_decompress(&decode.info);
  decode.created = true;
  jpeg_mem_src(&decode.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&decode.info, TRUE);
  const std::uint32_t width = decode.info.image_width;
  const std::uint32_t height = decode.info.image_height;
  out.width = width;
  out.height = height;
  if (!within_display_bound(width, height)) {
    refusal = JpegRefusal::TooLarge;
    return true;
  }
  if (decode.info.jpeg_color_space == JCS_CMYK || decode.info.jpeg_color_space == JCS_YCCK) {
    refusal = JpegRefusal::Cmyk;
    return true;
  }
  decode.info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&decode.info);
  if (decode.info.output_width != width || decode.info.output_height != height ||
      decode.info.output_components != 4) {
    refusal = JpegRefusal::Layout;
    return true;
  }
  out.pixels.resize(std::size_t{width} * height * 4);
  while (decode.info.output_scanline < decode.info.output_height) {
    JSAMPROW row = out.pixels.data() + std::size_t{decode.info.output_scanline} * width * 4;
    jpeg_read_scanlines(&decode.info, &row, 1);
  }
  jpeg_finish_decompress(&decode.info);
  return true;
}

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(std::string("empty JPEG data"));
  JpegDecode decode;
  JpegRefusal refusal = JpegRefusal::None;
  RgbaImage image;
  if (!run_jpeg(decode, bytes, refusal, image)) return std::unexpected(std::string(decode.errors.message));
  switch (refusal) {
    case JpegRefusal::None: return image;
    case JpegRefusal::TooLarge: return std::unexpected(dimensions_error(image.width, image.height));
    case JpegRefusal::Cmyk: return std::unexpected(std::string("unsupported JPEG colour space (CMYK)"));
    case JpegRefusal::Layout: return std::unexpected(std::string("the JPEG decoder changed the picture layout"));
  }
  return std::unexpected(std::string("the JPEG decoder changed the picture layout"));
}

}  // namespace

std::string transcript_image_label(std::string_view label) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < label.size() && chars < kTranscriptLabelMaxChars) {
    const Utf8Scalar c = decode_utf8(label, i);
    const bool control = c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F);
    if (control || !c.valid)
      append_utf8(out, kReplacementCharacter);
    else
      out.append(label.substr(i, c.length));
    i += c.length;
    ++chars;
  }
  if (i < label.size()) out += kEllipsis;
  if (out.empty()) return "Agent image";
  return out;
}

std::expected<RgbaImage, std::string> decode_transcript_pixels(std::string_view mime_type,
                                                               std::span<const std::uint8_t> bytes) {
  std::expected<RgbaImage, std::string> image;
  if (mime_type == "image/jpeg")
    image = decode_jpeg(bytes);
  else if (mime_type == "image/png")
    image = decode_png(bytes);
  else
    return std::unexpected(fmt::format("unsupported transcript image type '{}'", mime_type));
  if (!image) return image;
  if (!within_display_bound(image->width, image->height))
    return std::unexpected(dimensions_error(image->width, image->height));
  if (!image->is_well_formed()) return std::unexpected(std::string("transcript image has a malformed RGBA buffer"));
  return image;
}

}  // namespace morvane::desktop::agent
