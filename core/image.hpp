#pragma once
// RgbaImage: an 8-bit RGBA image, 4 bytes a pixel in the order R, G, B, A,
// rows top first, packed without gaps. Images from decoders and rasterisers
// carry straight alpha; frames read back from the compositor are premultiplied.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace morvane {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::size_t byte_size() const { return static_cast<std::size_t>(width) * height * 4; }
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// A fully transparent image (every byte 0). A size whose byte count does not
// fit in 64 bits fails like any other exhausted allocation.
inline RgbaImage rgba_image_zeroed(std::uint32_t width, std::uint32_t height) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width) * height, std::uint64_t{4}, &bytes))
    throw std::bad_alloc();
  return RgbaImage{width, height, std::vector<std::uint8_t>(bytes, 0)};
}

}  // namespace morvane
