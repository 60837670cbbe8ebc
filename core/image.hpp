#pragma once
// RgbaImage: an 8-bit RGBA image, 4 bytes a pixel in the order R, G, B, A,
// rows top first, packed without gaps. Images from decoders and rasterisers
// carry straight alpha; frames read back from the compositor are premultiplied.
//
// Plain value type; no shared state. The helpers below never produce an image
// whose byte list differs from width x height x 4: a size whose byte count
// cannot be represented is refused with an ImageError.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

struct ImageError {
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const ImageError&, const ImageError&) = default;
};

// width x height x 4, or nothing when that does not fit in std::size_t.
std::optional<std::size_t> rgba_byte_count(std::uint32_t width, std::uint32_t height) noexcept;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // The byte count a well-formed image holds. Saturates instead of wrapping,
  // so a buffer sized from it can never come out short.
  std::size_t byte_size() const noexcept {
    return rgba_byte_count(width, height).value_or(std::numeric_limits<std::size_t>::max());
  }
  bool is_well_formed() const noexcept {
    auto count = rgba_byte_count(width, height);
    return count && *count == pixels.size();
  }

  // Draws `source` centred in the box (x, y, box_width, box_height) of this
  // image, cropped around its centre when larger than the box, never scaled,
  // with straight-alpha source-over blending. Pixels outside this image are
  // skipped. False when the box is empty or the source is malformed (this
  // image is then unchanged); true otherwise, also when nothing was visible.
  bool blit_centered_over(const RgbaImage& source, std::int32_t x, std::int32_t y, std::int32_t box_width,
                          std::int32_t box_height);

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// A fully transparent image (every byte 0); a zero side gives no bytes.
// Fails when the byte count cannot be represented or allocated.
std::expected<RgbaImage, ImageError> rgba_image_zeroed(std::uint32_t width, std::uint32_t height);

}  // namespace morvane
