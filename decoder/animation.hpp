#pragma once
// Still and animated images: recognising an image container by its first
// bytes, reading a still's size from its header, decoding PNG and JPEG stills
// into straight-alpha RGBA, and decoding GIF and animated PNG files into
// fully composed frames with their display times.
//
// The pixel codecs are libpng, libjpeg-turbo and giflib; animated PNG frames
// are split out by `apng::split_apng` and decoded as ordinary PNGs. WebP,
// HEIF/AVIF, BMP and TIFF are recognised and refused.
//
// Every function is free and keeps no state: any thread may call any of them
// concurrently. Files are read only when they are regular files no larger
// than `max_image_file_bytes`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "decoder/error.hpp"

namespace morvane::decoder {

enum class ImageContainer : std::uint8_t { Png, Jpeg, WebP, Heif, Gif, Bmp, Tiff };

std::string_view image_container_name(ImageContainer container);  // "Png", "Jpeg", "WebP", ...

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

struct AnimationFrame {
  RgbaImage image;  // the whole canvas, composed
  std::uint32_t delay_ms = 100;  // never 0
};

// 1 to 256 frames, all of one size, in display order.
struct AnimatedImage {
  std::vector<AnimationFrame> frames;
};

// What becomes of a frame's area once its composed picture has been taken.
enum class FrameDisposal : std::uint8_t { None, Background, Previous };
// How a frame's pixels meet the canvas: straight-alpha "over", or replacement.
enum class FrameBlend : std::uint8_t { Over, Replace };

struct FrameRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// ---- limits ------------------------------------------------------------------

inline constexpr std::uint32_t max_animation_side = 1024;
inline constexpr std::size_t max_animation_frames = 256;
inline constexpr std::uint64_t gif_memory_limit = 50'000'000;
inline constexpr std::uint64_t png_memory_limit = 64ull << 20;
inline constexpr std::uint32_t max_jpeg_side = 16384;
inline constexpr int max_jpeg_scans = 100;
// The largest RGBA still any decoder here allocates (8192 × 8192).
inline constexpr std::uint64_t max_still_bytes = 256ull << 20;
// Image files larger than this are not read.
inline constexpr std::uint64_t max_image_file_bytes = 64ull << 20;

// ---- recognising -------------------------------------------------------------

// Looks at the first 12 bytes at most.
std::optional<ImageContainer> sniff_image_container(std::span<const std::uint8_t> bytes);
// Reads at most 16 bytes; a file that cannot be read, or is not a regular file, gives none.
std::optional<ImageContainer> image_kind_of_path(const std::filesystem::path& path);

// ---- stills ------------------------------------------------------------------

DecodeResult<ImageSize> probe_still_image(const std::filesystem::path& path);
DecodeResult<RgbaImage> load_still_image(const std::filesystem::path& path);
DecodeResult<RgbaImage> decode_image_bytes(std::span<const std::uint8_t> bytes);

DecodeResult<ImageSize> probe_image_file(const std::filesystem::path& path, ImageContainer container);
DecodeResult<RgbaImage> decode_image_file(const std::filesystem::path& path, ImageContainer container);
DecodeResult<RgbaImage> decode_embedded_image(std::span<const std::uint8_t> bytes, ImageContainer container);
DecodeResult<RgbaImage> decode_jpeg_rgba(std::span<const std::uint8_t> bytes, std::string_view label);

// ---- animations --------------------------------------------------------------

// GIF and animated PNG bytes into composed frames; any other decodable still
// becomes one frame of 100 ms.
DecodeResult<AnimatedImage> decode_animation(std::span<const std::uint8_t> bytes);

// A transparent canvas; refuses a zero side or a side over 1024.
DecodeResult<RgbaImage> new_animation_canvas(std::uint32_t width, std::uint32_t height);

// Draws `pixels` (rect.width × rect.height RGBA) at the rectangle, clipped to
// the canvas, returns a copy of the canvas, then disposes of the area in the
// canvas. Rows missing from `pixels` are not drawn.
RgbaImage compose_animation_frame(RgbaImage& canvas, FrameRect rect, std::span<const std::uint8_t> pixels,
                                  FrameBlend blend, FrameDisposal disposal);

// ---- files -------------------------------------------------------------------

// The whole of a regular file no larger than `max_bytes`. The error is the
// system's text, "not a regular file", or a text naming the size limit.
std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::uint64_t max_bytes);

}  // namespace morvane::decoder
