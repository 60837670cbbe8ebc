#include "decoder/still_limits.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace morvane::decoder {

Status<DecodeError> check_still_size(ImageContainer container, ImageSize size, std::string_view label) {
  const std::uint64_t rgba_bytes = std::uint64_t{size.width} * size.height * 4;
  switch (container) {
    case ImageContainer::Png:
      // Samples are expanded to 8 bits, so a decoded row never exceeds the RGBA row.
      if (rgba_bytes > png_memory_limit)
        return std::unexpected(DecodeError::open(fmt::format("{}: image is {}x{}, over the {} byte memory limit", label,
                                                             size.width, size.height, png_memory_limit)));
      return {};
    case ImageContainer::Jpeg:
      if (size.width > max_jpeg_side || size.height > max_jpeg_side)
        return std::unexpected(DecodeError::decode(fmt::format("{}: image is {}x{}, larger than the {} px limit", label,
                                                               size.width, size.height, max_jpeg_side)));
      if (rgba_bytes > max_still_bytes)
        return std::unexpected(DecodeError::decode(fmt::format("{}: image is {}x{}, over the {} byte decode limit",
                                                               label, size.width, size.height, max_still_bytes)));
      return {};
    default: return {};
  }
}

}  // namespace morvane::decoder
