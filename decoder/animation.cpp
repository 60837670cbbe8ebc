#include "decoder/animation.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "decoder/image_codecs.hpp"
#include "decoder/still_limits.hpp"

namespace morvane::decoder {
namespace detail {

// ---- pixel conversion --------------------------------------------------------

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

}  // namespace detail

namespace {

using detail::decode_apng;
using detail::decode_gif;
using detail::decode_png;
using detail::embedded_label;
using detail::label_of;
using detail::MemorySource;
using detail::open_image_reader;
using detail::png_error;
using detail::probe_jpeg;
using detail::probe_png;
using detail::read_image_file;

DecodeError unsupported_still(std::string_view label, ImageContainer container) {
  return DecodeError::unsupported(
      fmt::format("{}: no portable decoder for {} stills on this platform", label, image_container_name(container)));
}

}  // namespace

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
