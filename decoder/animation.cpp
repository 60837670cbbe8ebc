#include "decoder/animation.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "core/error.hpp"
#include "decoder/apng.hpp"
#include "decoder/still_limits.hpp"

namespace morvane::decoder {
namespace {

constexpr std::string_view embedded_label = "embedded image";

std::string label_of(const std::filesystem::path& path) { return path.string(); }

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// ---- files -------------------------------------------------------------------

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct OpenedFile {
  int fd;
  std::uint64_t size;
};

// Opens without blocking (a FIFO would otherwise wait for a writer) and
// accepts only regular files within the size limit.
std::expected<OpenedFile, std::string> open_regular(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) {
    return std::unexpected(fmt::format("file is {} bytes, larger than the {} byte limit", size, max_bytes));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile{fd.release(), size};
}

// ---- byte sources ------------------------------------------------------------

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes; fewer only at the end of the data or on a read failure.
  virtual std::size_t read(std::uint8_t* dst, std::size_t n) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    const std::size_t count = std::min(n, bytes_.size() - pos_);
    if (count > 0) std::memcpy(dst, bytes_.data() + pos_, count);
    pos_ += count;
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A file behind an 8 KiB buffer.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) { std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size()); }
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(std::uint8_t* dst, std::size_t n) override { return std::fread(dst, 1, n, file_); }

 private:
  std::FILE* file_;
  std::array<char, 8192> buffer_{};
};

DecodeResult<std::unique_ptr<FileSource>> open_image_reader(const std::filesystem::path& path) {
  auto opened = open_regular(path, max_image_file_bytes);
  if (!opened) return std::unexpected(DecodeError::io(fmt::format("{}: {}", label_of(path), opened.error())));
  std::FILE* file = ::fdopen(opened->fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(opened->fd);
    return std::unexpected(DecodeError::io(fmt::format("{}: {}", label_of(path), system_text(error))));
  }
  return std::make_unique<FileSource>(file);
}

DecodeResult<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, max_image_file_bytes);
  if (!bytes) return std::unexpected(DecodeError::io(fmt::format("{}: {}", label_of(path), bytes.error())));
  return std::move(*bytes);
}

// ---- pixel conversion --------------------------------------------------------

// `channels` bytes a pixel (grey, grey + alpha, RGB, RGBA), rows `line_size` apart.
RgbaImage to_rgba(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::size_t line_size,
                  int channels) {
  // Callers have checked the size against the decoder's caps.
  RgbaImage image = rgba_image_zeroed(width, height).value();
  std::uint8_t* out = image.pixels.data();
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = data + y * line_size;
    for (std::size_t x = 0; x < width; ++x, out += 4) {
      const std::uint8_t* p = row + x * static_cast<std::size_t>(channels);
      switch (channels) {
        case 1: out[0] = out[1] = out[2] = p[0], out[3] = 255; break;
        case 2: out[0] = out[1] = out[2] = p[0], out[3] = p[1]; break;
        case 3: out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255; break;
        default: std::memcpy(out, p, 4); break;
      }
    }
  }
  return image;
}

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

struct PngFailure {
  bool at_header;  // the file could not be opened as a PNG (as opposed to decoded)
  std::string text;
};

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

DecodeResult<ImageSize> probe_jpeg(std::span<const std::uint8_t> bytes, std::string_view label) {
  JpegReader reader;
  if (!reader.read_header(bytes)) return std::unexpected(DecodeError::open(fmt::format("{}: {}", label, reader.message())));
  const ImageSize size{reader.info().image_width, reader.info().image_height};
  if (size.width == 0 && size.height == 0) return std::unexpected(DecodeError::open(fmt::format("{}: no dimensions", label)));
  return size;
}

// ---- GIF ---------------------------------------------------------------------

struct GifMemory {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* dst, int n) {
  auto* memory = static_cast<GifMemory*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), memory->bytes.size() - memory->pos);
  if (count > 0) std::memcpy(dst, memory->bytes.data() + memory->pos, count);
  memory->pos += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::string gif_text(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : fmt::format("gif error {}", code);
}

FrameDisposal gif_disposal(int mode) {
  switch (mode) {
    case DISPOSE_BACKGROUND: return FrameDisposal::Background;
    case DISPOSE_PREVIOUS: return FrameDisposal::Previous;
    default: return FrameDisposal::None;
  }
}

// Reads the current image's indices (rows in display order) and maps them to RGBA.
std::expected<std::vector<std::uint8_t>, std::string> read_gif_frame(GifFileType* gif, int transparent) {
  const GifImageDesc& desc = gif->Image;
  const auto width = static_cast<std::size_t>(desc.Width);
  const auto height = static_cast<std::size_t>(desc.Height);
  if (width * height * 5 > gif_memory_limit) {
    return std::unexpected(
        fmt::format("frame is {}x{}, over the {} byte memory limit", width, height, gif_memory_limit));
  }
  if (width == 0 || height == 0) {
    // Nothing to draw; the image data still has to be skipped.
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
    while (block != nullptr) {
      if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
    }
    return std::vector<std::uint8_t>{};
  }
  std::vector<GifPixelType> indices(width * height);
  auto read_row = [&](std::size_t y) {
    return DGifGetLine(gif, indices.data() + y * width, static_cast<int>(width)) != GIF_ERROR;
  };
  if (desc.Interlace) {
    constexpr std::size_t start[] = {0, 4, 2, 1};
    constexpr std::size_t step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (std::size_t y = start[pass]; y < height; y += step[pass]) {
        if (!read_row(y)) return std::unexpected(gif_text(gif->Error));
      }
    }
  } else {
    for (std::size_t y = 0; y < height; ++y) {
      if (!read_row(y)) return std::unexpected(gif_text(gif->Error));
    }
  }
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) return std::unexpected(std::string("frame has no color map"));
  std::vector<std::uint8_t> rgba(width * height * 4, 0);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const int index = indices[i];
    if (index == transparent || index >= map->ColorCount) continue;  // stays transparent
    const GifColorType& c = map->Colors[index];
    rgba[4 * i] = c.Red;
    rgba[4 * i + 1] = c.Green;
    rgba[4 * i + 2] = c.Blue;
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

DecodeResult<AnimatedImage> decode_gif(std::span<const std::uint8_t> bytes) {
  GifMemory memory{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&memory, &gif_read, &error));
  if (!gif) return std::unexpected(DecodeError::open(fmt::format("embedded gif: {}", gif_text(error))));

  RgbaImage canvas = MORVANE_TRY(new_animation_canvas(static_cast<std::uint32_t>(std::max(gif->SWidth, 0)),
                                                      static_cast<std::uint32_t>(std::max(gif->SHeight, 0))));
  AnimatedImage animation;
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  auto frame_error = [&](const std::string& text) {
    return std::unexpected(DecodeError::decode(fmt::format("embedded gif frame {}: {}", animation.frames.size(), text)));
  };
  while (animation.frames.size() < max_animation_frames) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return frame_error(gif_text(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return frame_error(gif_text(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return frame_error(gif_text(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return frame_error(gif_text(gif->Error));
    auto pixels = read_gif_frame(gif.get(), control.TransparentColor);
    if (!pixels) return frame_error(pixels.error());
    const GifImageDesc& desc = gif->Image;
    const FrameRect rect{static_cast<std::uint32_t>(std::max(desc.Left, 0)), static_cast<std::uint32_t>(std::max(desc.Top, 0)),
                         static_cast<std::uint32_t>(std::max(desc.Width, 0)),
                         static_cast<std::uint32_t>(std::max(desc.Height, 0))};
    RgbaImage image =
        compose_animation_frame(canvas, rect, *pixels, FrameBlend::Over, gif_disposal(control.DisposalMode));
    const std::uint32_t delay = control.DelayTime > 0 ? static_cast<std::uint32_t>(control.DelayTime) * 10 : 100;
    animation.frames.push_back(AnimationFrame{std::move(image), delay});
    control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  return animation;
}

// ---- animated PNG --------------------------------------------------------------

FrameDisposal apng_disposal(apng::DisposeOp op, std::size_t index) {
  switch (op) {
    case apng::DisposeOp::Background: return FrameDisposal::Background;
    // Nothing precedes the first frame to restore.
    case apng::DisposeOp::Previous: return index == 0 ? FrameDisposal::Background : FrameDisposal::Previous;
    default: return FrameDisposal::None;
  }
}

DecodeResult<AnimatedImage> decode_apng(std::span<const std::uint8_t> bytes) {
  auto layout = apng::split_apng(bytes, max_animation_frames);
  if (!layout) return std::unexpected(DecodeError::open(fmt::format("embedded png: {}", layout.error())));
  if (!layout->animation) {
    RgbaImage still = MORVANE_TRY(decode_embedded_image(bytes, ImageContainer::Png));
    AnimatedImage animation;
    animation.frames.push_back(AnimationFrame{std::move(still), 100});
    return animation;
  }
  RgbaImage canvas = MORVANE_TRY(new_animation_canvas(layout->width, layout->height));
  if (layout->hidden_default_image) {
    MemorySource source(*layout->hidden_default_image);
    auto discarded = decode_png(source);
    if (!discarded) return std::unexpected(DecodeError::decode(fmt::format("embedded png: {}", discarded.error().text)));
  }
  const std::size_t count = std::min<std::size_t>(layout->animation->frame_count, max_animation_frames);
  AnimatedImage animation;
  animation.frames.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= layout->frames.size()) {
      return std::unexpected(DecodeError::decode(fmt::format("embedded png frame {}: missing frame control", i)));
    }
    const apng::Frame& frame = layout->frames[i];
    MemorySource source(frame.png);
    auto pixels = decode_png(source);
    if (!pixels) return std::unexpected(DecodeError::decode(fmt::format("embedded png frame {}: {}", i, pixels.error().text)));
    const apng::FrameControl& fc = frame.control;
    const FrameBlend blend = fc.blend_op == apng::BlendOp::Over ? FrameBlend::Over : FrameBlend::Replace;
    RgbaImage image = compose_animation_frame(canvas, FrameRect{fc.x_offset, fc.y_offset, fc.width, fc.height},
                                              pixels->pixels, blend, apng_disposal(fc.dispose_op, i));
    animation.frames.push_back(AnimationFrame{std::move(image), apng::frame_delay_ms(fc.delay_num, fc.delay_den)});
  }
  return animation;
}

DecodeError unsupported_still(std::string_view label, ImageContainer container) {
  return DecodeError::unsupported(
      fmt::format("{}: no portable decoder for {} stills on this platform", label, image_container_name(container)));
}

}  // namespace

// ---- public ------------------------------------------------------------------

std::string_view image_container_name(ImageContainer container) {
  switch (container) {
    case ImageContainer::Png: return "Png";
    case ImageContainer::Jpeg: return "Jpeg";
    case ImageContainer::WebP: return "WebP";
    case ImageContainer::Heif: return "Heif";
    case ImageContainer::Gif: return "Gif";
    case ImageContainer::Bmp: return "Bmp";
    case ImageContainer::Tiff: return "Tiff";
  }
  return "Unknown";
}

std::optional<ImageContainer> sniff_image_container(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  auto at = [&](std::size_t offset, std::string_view text) {
    return n >= offset + text.size() && std::memcmp(b.data() + offset, text.data(), text.size()) == 0;
  };
  if (at(0, "\x89PNG\r\n\x1a\n")) return ImageContainer::Png;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageContainer::Jpeg;
  if (n >= 12 && at(0, "RIFF") && at(8, "WEBP")) return ImageContainer::WebP;
  if (at(0, "GIF87a") || at(0, "GIF89a")) return ImageContainer::Gif;
  if (at(0, std::string_view("II\x2a\x00", 4)) || at(0, std::string_view("MM\x00\x2a", 4))) return ImageContainer::Tiff;
  if (at(0, "BM")) return ImageContainer::Bmp;
  if (n >= 12 && at(4, "ftyp")) {
    static constexpr std::string_view brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                                  "heis", "mif1", "msf1", "avif", "avis"};
    for (std::string_view brand : brands) {
      if (at(8, brand)) return ImageContainer::Heif;
    }
  }
  return std::nullopt;
}

std::optional<ImageContainer> image_kind_of_path(const std::filesystem::path& path) {
  auto opened = open_regular(path, std::numeric_limits<std::uint64_t>::max());
  if (!opened) return std::nullopt;
  FileDescriptor fd(opened->fd);
  std::array<std::uint8_t, 16> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return sniff_image_container(std::span(head).first(got));
}

std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::uint64_t max_bytes) {
  auto opened = open_regular(path, max_bytes);
  if (!opened) return std::unexpected(opened.error());
  FileDescriptor fd(opened->fd);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened->size));
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) {
      // The file may have grown since it was measured.
      if (bytes.size() >= max_bytes) {
        std::uint8_t probe = 0;
        const ssize_t more = ::read(fd.get(), &probe, 1);
        if (more == 0) break;
        if (more < 0 && errno == EINTR) continue;
        if (more < 0) return std::unexpected(system_text(errno));
        return std::unexpected(fmt::format("file is larger than the {} byte limit", max_bytes));
      }
      bytes.resize(std::min<std::uint64_t>(max_bytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

DecodeResult<ImageSize> probe_image_file(const std::filesystem::path& path, ImageContainer container) {
  const std::string label = label_of(path);
  switch (container) {
    case ImageContainer::Png: {
      auto reader = MORVANE_TRY(open_image_reader(path));
      auto size = probe_png(*reader);
      if (!size) return std::unexpected(png_error(label, size.error()));
      return *size;
    }
    case ImageContainer::Jpeg: {
      const auto bytes = MORVANE_TRY(read_image_file(path));
      return probe_jpeg(bytes, label);
    }
    default: return std::unexpected(unsupported_still(label, container));
  }
}

DecodeResult<ImageSize> probe_still_image(const std::filesystem::path& path) {
  const std::string label = label_of(path);
  const auto container = image_kind_of_path(path);
  if (!container) return std::unexpected(DecodeError::open(fmt::format("{}: not a recognized still image", label)));
  const ImageSize size = MORVANE_TRY(probe_image_file(path, *container));
  if (size.width == 0 || size.height == 0) {
    return std::unexpected(DecodeError::decode(fmt::format("{}: image reports zero dimensions", label)));
  }
  MORVANE_TRY_VOID(check_still_size(*container, size, label));
  return size;
}

DecodeResult<RgbaImage> decode_image_file(const std::filesystem::path& path, ImageContainer container) {
  const std::string label = label_of(path);
  switch (container) {
    case ImageContainer::Png: {
      auto reader = MORVANE_TRY(open_image_reader(path));
      auto image = decode_png(*reader);
      if (!image) return std::unexpected(png_error(label, image.error()));
      return std::move(*image);
    }
    case ImageContainer::Jpeg: {
      const auto bytes = MORVANE_TRY(read_image_file(path));
      return decode_jpeg_rgba(bytes, label);
    }
    default: return std::unexpected(unsupported_still(label, container));
  }
}

DecodeResult<RgbaImage> load_still_image(const std::filesystem::path& path) {
  const std::string label = label_of(path);
  const auto container = image_kind_of_path(path);
  if (!container) return std::unexpected(DecodeError::open(fmt::format("{}: not a recognized still image", label)));
  RgbaImage image = MORVANE_TRY(decode_image_file(path, *container));
  if (image.width == 0 || image.height == 0) {
    return std::unexpected(DecodeError::decode(fmt::format("{}: image decoded to zero pixels", label)));
  }
  return image;
}

DecodeResult<RgbaImage> decode_embedded_image(std::span<const std::uint8_t> bytes, ImageContainer container) {
  switch (container) {
    case ImageContainer::Png: {
      MemorySource source(bytes);
      auto image = decode_png(source);
      if (!image) return std::unexpected(png_error(embedded_label, image.error()));
      return std::move(*image);
    }
    case ImageContainer::Jpeg: return decode_jpeg_rgba(bytes, embedded_label);
    default: return std::unexpected(unsupported_still(embedded_label, container));
  }
}

DecodeResult<RgbaImage> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  const auto container = sniff_image_container(bytes);
  if (!container) return std::unexpected(DecodeError::open("embedded image: not a recognized image container"));
  RgbaImage image = MORVANE_TRY(decode_embedded_image(bytes, *container));
  if (image.width == 0 || image.height == 0) {
    return std::unexpected(DecodeError::decode("embedded image: decoded to zero pixels"));
  }
  return image;
}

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

DecodeResult<RgbaImage> new_animation_canvas(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(DecodeError::decode("embedded image: animation has zero dimensions"));
  if (width > max_animation_side || height > max_animation_side) {
    return std::unexpected(DecodeError::decode(fmt::format("embedded image: animation is {}x{}, larger than the {} px cap",
                                                           width, height, max_animation_side)));
  }
  auto canvas = rgba_image_zeroed(width, height);
  if (!canvas) return std::unexpected(DecodeError::decode("embedded image: " + canvas.error().message()));
  return std::move(*canvas);
}

RgbaImage compose_animation_frame(RgbaImage& canvas, FrameRect rect, std::span<const std::uint8_t> pixels,
                                  FrameBlend blend, FrameDisposal disposal) {
  const std::size_t src_row = std::size_t{rect.width} * 4;
  const std::size_t columns = rect.x < canvas.width ? std::min<std::size_t>(rect.width, canvas.width - rect.x) : 0;
  std::size_t rows = rect.y < canvas.height ? std::min<std::size_t>(rect.height, canvas.height - rect.y) : 0;
  if (src_row > 0) rows = std::min(rows, pixels.size() / src_row);
  if (columns == 0 || canvas.pixels.size() < canvas.byte_size()) rows = 0;  // nothing to touch
  const std::size_t span_bytes = columns * 4;
  auto dst_at = [&](std::size_t i) {
    return canvas.pixels.data() + ((rect.y + i) * std::size_t{canvas.width} + rect.x) * 4;
  };

  std::vector<std::uint8_t> saved;
  if (disposal == FrameDisposal::Previous) {
    saved.resize(rows * span_bytes);
    for (std::size_t i = 0; i < rows; ++i) std::memcpy(saved.data() + i * span_bytes, dst_at(i), span_bytes);
  }

  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint8_t* src = pixels.data() + i * src_row;
    std::uint8_t* dst = dst_at(i);
    if (blend == FrameBlend::Replace) {
      std::memcpy(dst, src, span_bytes);
      continue;
    }
    for (std::size_t x = 0; x < columns; ++x, src += 4, dst += 4) {
      const std::uint32_t sa = src[3];
      if (sa == 0) continue;
      if (sa == 255) {
        std::memcpy(dst, src, 4);
        continue;
      }
      const std::uint32_t ws = sa * 255;
      const std::uint32_t wd = (255 - sa) * dst[3];
      const std::uint32_t e = ws + wd;
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * ws + dst[c] * wd + e / 2) / e);
      dst[3] = static_cast<std::uint8_t>((e + 127) / 255);
    }
  }

  RgbaImage picture = canvas;
  if (disposal == FrameDisposal::Background) {
    for (std::size_t i = 0; i < rows; ++i) std::memset(dst_at(i), 0, span_bytes);
  } else if (disposal == FrameDisposal::Previous) {
    for (std::size_t i = 0; i < rows; ++i) std::memcpy(dst_at(i), saved.data() + i * span_bytes, span_bytes);
  }
  return picture;
}

DecodeResult<AnimatedImage> decode_animation(std::span<const std::uint8_t> bytes) {
  const auto container = sniff_image_container(bytes);
  if (!container) return std::unexpected(DecodeError::open("embedded image: not a recognized image container"));
  AnimatedImage animation;
  if (*container == ImageContainer::Gif) {
    animation = MORVANE_TRY(decode_gif(bytes));
  } else if (*container == ImageContainer::Png) {
    animation = MORVANE_TRY(decode_apng(bytes));
  } else {
    RgbaImage still = MORVANE_TRY(decode_embedded_image(bytes, *container));
    animation.frames.push_back(AnimationFrame{std::move(still), 100});
  }
  if (animation.frames.empty()) {
    return std::unexpected(DecodeError::decode("embedded image: animation decoded to zero frames"));
  }
  return animation;
}

}  // namespace morvane::decoder
