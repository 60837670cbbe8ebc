// JPEG stills through libjpeg-turbo.

#include <csetjmp>
#include <cstring>

#include <fmt/format.h>
#include <jpeglib.h>

#include "decoder/image_codecs.hpp"

namespace morvane::decoder {
namespace {

// ---- JPEG --------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_on_message(j_common_ptr) {}

// A progressive file with an absurd number of scans costs a full pass each.
void jpeg_on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > max_jpeg_scans) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", max_jpeg_scans);
    std::longjmp(errors->jump, 1);
  }
}

std::string_view jpeg_color_space_name(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return "Grayscale";
    case JCS_RGB: return "RGB";
    case JCS_YCbCr: return "YCbCr";
    case JCS_CMYK: return "CMYK";
    case JCS_YCCK: return "YCCK";
    default: return "Unknown";
  }
}

// Same long-jump discipline as PngReader.
class JpegReader {
 public:
  JpegReader() {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    std::memset(&errors_, 0, sizeof errors_);
    std::memset(&progress_, 0, sizeof progress_);
  }
  ~JpegReader() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  const char* message() const { return errors_.message; }
  jpeg_decompress_struct& info() { return cinfo_; }

  bool read_header(std::span<const std::uint8_t> bytes) {
    cinfo_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = &jpeg_on_error;
    errors_.manager.output_message = &jpeg_on_message;
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    progress_.progress_monitor = &jpeg_on_progress;
    cinfo_.progress = &progress_;
    jpeg_mem_src(&cinfo_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo_, TRUE);
    return true;
  }

  bool start(J_COLOR_SPACE out) {
    if (setjmp(errors_.jump)) return false;
    cinfo_.out_color_space = out;
    jpeg_start_decompress(&cinfo_);
    return true;
  }

  bool read_rows(std::uint8_t* buffer, std::size_t line_size) {
    if (setjmp(errors_.jump)) return false;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW row = buffer + std::size_t{cinfo_.output_scanline} * line_size;
      jpeg_read_scanlines(&cinfo_, &row, 1);
    }
    return true;
  }

 private:
  jpeg_decompress_struct cinfo_;
  JpegErrors errors_;
  jpeg_progress_mgr progress_;
  bool created_ = false;
};

}  // namespace

namespace detail {

DecodeResult<ImageSize> probe_jpeg(std::span<const std::uint8_t> bytes, std::string_view label) {
  JpegReader reader;
  if (!reader.read_header(bytes)) return std::unexpected(DecodeError::open(fmt::format("{}: {}", label, reader.message())));
  const ImageSize size{reader.info().image_width, reader.info().image_height};
  if (size.width == 0 && size.height == 0) return std::unexpected(DecodeError::open(fmt::format("{}: no dimensions", label)));
  return size;
}

}  // namespace detail

using detail::to_rgba;

DecodeResult<RgbaImage> decode_jpeg_rgba(std::span<const std::uint8_t> bytes, std::string_view label) {
  auto failed = [&](const char* text) { return std::unexpected(DecodeError::decode(fmt::format("{}: {}", label, text))); };
  JpegReader reader;
  if (!reader.read_header(bytes)) return failed(reader.message());
  jpeg_decompress_struct& info = reader.info();
  const std::uint32_t width = info.image_width;
  const std::uint32_t height = info.image_height;
  if (width == 0 || height == 0) return failed("no dimensions");
  if (width > max_jpeg_side || height > max_jpeg_side) {
    return std::unexpected(DecodeError::decode(
        fmt::format("{}: image is {}x{}, larger than the {} px limit", label, width, height, max_jpeg_side)));
  }
  if (std::uint64_t{width} * height * 4 > max_still_bytes) {
    return std::unexpected(DecodeError::decode(
        fmt::format("{}: image is {}x{}, over the {} byte decode limit", label, width, height, max_still_bytes)));
  }
  J_COLOR_SPACE out = JCS_EXT_RGBA;
  int channels = 4;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: out = JCS_GRAYSCALE, channels = 1; break;
    case JCS_YCbCr:
    case JCS_RGB: break;
    default:
      return std::unexpected(DecodeError::unsupported(fmt::format("{}: jpeg decoded to unsupported colorspace {}", label,
                                                                  jpeg_color_space_name(info.jpeg_color_space))));
  }
  if (!reader.start(out)) return failed(reader.message());
  if (info.output_width != width || info.output_height != height || info.output_components != channels) {
    return failed("decoder changed the picture layout");
  }
  const std::size_t line_size = std::size_t{width} * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> buffer(line_size * height, 0);
  if (!reader.read_rows(buffer.data(), line_size)) return failed(reader.message());
  return to_rgba(buffer.data(), width, height, line_size, channels);
}

}  // namespace morvane::decoder
