// PNG stills through libpng.

#include <cstring>

#include <fmt/format.h>
#include <png.h>

#include "decoder/image_codecs.hpp"

namespace morvane::decoder::detail {
namespace {

// ---- PNG ---------------------------------------------------------------------

struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = 0;
  int channels = 0;
  std::size_t rowbytes = 0;
  int passes = 1;
};

// libpng reports failures by long-jumping out of its calls; the two methods
// that call it hold no objects with destructors, so the jump skips nothing.
class PngReader {
 public:
  explicit PngReader(ByteSource& source) : source_(source) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::on_error, &PngReader::on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ != nullptr) png_set_read_fn(png_, this, &PngReader::on_read);
  }
  ~PngReader() { png_destroy_read_struct(png_ != nullptr ? &png_ : nullptr, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool created() const { return png_ != nullptr && info_ != nullptr; }
  const char* message() const { return message_; }

  // Reads the header and sets up expansion to 8-bit samples.
  bool read_header(PngInfo& out) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(png_memory_limit));
    png_read_info(png_, info_);
    png_set_expand(png_);
    png_set_strip_16(png_);
    out.passes = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    out.width = png_get_image_width(png_, info_);
    out.height = png_get_image_height(png_, info_);
    out.color_type = png_get_color_type(png_, info_);
    out.channels = png_get_channels(png_, info_);
    out.rowbytes = png_get_rowbytes(png_, info_);
    return true;
  }

  // `buffer` holds rowbytes × height bytes.
  bool read_image(std::uint8_t* buffer, const PngInfo& info) {
    if (setjmp(png_jmpbuf(png_))) return false;
    for (int pass = 0; pass < info.passes; ++pass) {
      for (std::size_t y = 0; y < info.height; ++y) png_read_row(png_, buffer + y * info.rowbytes, nullptr);
    }
    return true;
  }

 private:
  static void on_error(png_structp png, png_const_charp text) {
    auto* self = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(self->message_, sizeof self->message_, "%s", text);
    png_longjmp(png, 1);
  }
  static void on_warning(png_structp, png_const_charp) {}
  static void on_read(png_structp png, png_bytep data, std::size_t length) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (self->source_.read(data, length) != length) png_error(png, "unexpected end of file");
  }

  ByteSource& source_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  char message_[256] = "out of memory";
};

}  // namespace

std::expected<ImageSize, PngFailure> probe_png(ByteSource& source) {
  PngReader reader(source);
  PngInfo info;
  if (!reader.created() || !reader.read_header(info)) return std::unexpected(PngFailure{true, reader.message()});
  return ImageSize{info.width, info.height};
}

std::expected<RgbaImage, PngFailure> decode_png(ByteSource& source) {
  PngReader reader(source);
  PngInfo info;
  if (!reader.created() || !reader.read_header(info)) return std::unexpected(PngFailure{true, reader.message()});
  const std::uint64_t buffer_bytes = std::uint64_t{info.rowbytes} * info.height;
  const std::uint64_t rgba_bytes = std::uint64_t{info.width} * info.height * 4;
  if (buffer_bytes > png_memory_limit || rgba_bytes > png_memory_limit) {
    return std::unexpected(PngFailure{true, fmt::format("image is {}x{}, over the {} byte memory limit", info.width,
                                                        info.height, png_memory_limit)});
  }
  if (info.color_type == PNG_COLOR_TYPE_PALETTE || info.channels < 1 || info.channels > 4) {
    return std::unexpected(PngFailure{false, "palette not expanded"});
  }
  std::vector<std::uint8_t> buffer(buffer_bytes, 0);
  if (!reader.read_image(buffer.data(), info)) return std::unexpected(PngFailure{false, reader.message()});
  return to_rgba(buffer.data(), info.width, info.height, info.rowbytes, info.channels);
}

DecodeError png_error(std::string_view label, const PngFailure& failure) {
  std::string text = fmt::format("{}: {}", label, failure.text);
  return failure.at_header ? DecodeError::open(std::move(text)) : DecodeError::decode(std::move(text));
}

}  // namespace morvane::decoder::detail
