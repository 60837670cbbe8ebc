#include "core/image.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>

namespace morvane {

std::optional<std::size_t> rgba_byte_count(std::uint32_t width, std::uint32_t height) noexcept {
  std::size_t pixels = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &pixels))
    return std::nullopt;
  if (__builtin_mul_overflow(pixels, std::size_t{4}, &bytes)) return std::nullopt;
  return bytes;
}

std::expected<RgbaImage, ImageError> rgba_image_zeroed(std::uint32_t width, std::uint32_t height) {
  auto too_large = [&] {
    return std::unexpected(ImageError{fmt::format("image of {}x{} pixels is too large", width, height)});
  };
  auto count = rgba_byte_count(width, height);
  if (!count) return too_large();
  RgbaImage image{width, height, {}};
  try {
    image.pixels.assign(*count, 0);
  } catch (const std::bad_alloc&) {
    return too_large();
  } catch (const std::length_error&) {
    return too_large();
  }
  return image;
}

bool RgbaImage::blit_centered_over(const RgbaImage& source, std::int32_t x, std::int32_t y,
                                   std::int32_t box_width, std::int32_t box_height) {
  if (box_width <= 0 || box_height <= 0) return false;
  if (!source.is_well_formed()) return false;

  constexpr std::int64_t max_side = std::numeric_limits<std::int32_t>::max();
  const std::int64_t usable_w = std::min<std::int64_t>(source.width, max_side);
  const std::int64_t usable_h = std::min<std::int64_t>(source.height, max_side);
  const std::int64_t cols = std::min<std::int64_t>(box_width, usable_w);
  const std::int64_t rows = std::min<std::int64_t>(box_height, usable_h);
  if (cols == 0 || rows == 0) return true;

  const std::int64_t src_col0 = (usable_w - cols) / 2;
  const std::int64_t src_row0 = (usable_h - rows) / 2;
  const std::int64_t dst_col0 = std::int64_t{x} + (box_width - cols) / 2;
  const std::int64_t dst_row0 = std::int64_t{y} + (box_height - rows) / 2;
  const std::size_t src_stride = static_cast<std::size_t>(source.width) * 4;
  const std::size_t dst_stride = static_cast<std::size_t>(width) * 4;

  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t dst_row = dst_row0 + i;
    if (dst_row < 0 || dst_row >= height) continue;
    const std::uint8_t* src_row = source.pixels.data() + static_cast<std::size_t>(src_row0 + i) * src_stride;
    for (std::int64_t j = 0; j < cols; ++j) {
      const std::int64_t dst_col = dst_col0 + j;
      if (dst_col < 0 || dst_col >= width) continue;
      const std::size_t dst_at = static_cast<std::size_t>(dst_row) * dst_stride + static_cast<std::size_t>(dst_col) * 4;
      if (dst_at + 4 > pixels.size()) continue;
      const std::uint8_t* s = src_row + static_cast<std::size_t>(src_col0 + j) * 4;
      std::uint8_t* d = pixels.data() + dst_at;
      const std::uint32_t sa = s[3];
      if (sa == 0) continue;
      if (sa == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      const std::uint32_t da = d[3];
      const std::uint32_t dw = (255 - sa) * da;
      const std::uint32_t ew = 255 * sa;
      const std::uint32_t f = dw + ew;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((ew * s[c] + dw * d[c] + f / 2) / f);
      d[3] = static_cast<std::uint8_t>((f + 127) / 255);
    }
  }
  return true;
}

}  // namespace morvane
