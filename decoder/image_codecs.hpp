#pragma once
// Internal to the decoder: what the per-format image files share. The byte
// sources the PNG reader pulls from, the RGBA conversion of decoded rows, and
// the format readers the still and animation entry points dispatch to. Not
// for use outside decoder/.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "decoder/animation.hpp"
#include "decoder/error.hpp"

namespace morvane::decoder::detail {

inline constexpr std::string_view embedded_label = "embedded image";

std::string label_of(const std::filesystem::path& path);
std::string system_text(int error);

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

DecodeResult<std::unique_ptr<FileSource>> open_image_reader(const std::filesystem::path& path);
DecodeResult<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path);

// `channels` bytes a pixel (grey, grey + alpha, RGB, RGBA), rows `line_size` apart.
RgbaImage to_rgba(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::size_t line_size,
                  int channels);

struct PngFailure {
  bool at_header;  // the file could not be opened as a PNG (as opposed to decoded)
  std::string text;
};

std::expected<ImageSize, PngFailure> probe_png(ByteSource& source);
std::expected<RgbaImage, PngFailure> decode_png(ByteSource& source);
DecodeError png_error(std::string_view label, const PngFailure& failure);

DecodeResult<ImageSize> probe_jpeg(std::span<const std::uint8_t> bytes, std::string_view label);

DecodeResult<AnimatedImage> decode_gif(std::span<const std::uint8_t> bytes);
DecodeResult<AnimatedImage> decode_apng(std::span<const std::uint8_t> bytes);

}  // namespace morvane::decoder::detail
