#pragma once
// The size of a still image file, for media probing. Whether a file is a
// still image is judged from its first bytes by the media library's probe
// (image readers: PNG, JPEG, GIF, WebP, BMP, TIFF and the like); the size is
// the first picture stream's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "decoder/error.hpp"

namespace morvane::decoder {

struct StillImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// None when the file is not a still image (or cannot be read); otherwise its
// size, or the error of reading it: "{path}: no dimensions" (Open) when it
// holds no picture, "{path}: image reports zero dimensions" (Open) for a
// picture without pixels.
std::optional<std::expected<StillImageSize, DecodeError>> probe_still_image_size(const std::string& path);

}  // namespace morvane::decoder
