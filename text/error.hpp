#pragma once
// TextError: the one way text rendering fails. Laying out and drawing text
// otherwise never fails (missing fonts fall back, empty text gives an empty
// image); only a request whose glyphs or image would exceed the size limit
// is refused, before anything that large is allocated.

#include <cstdint>
#include <expected>
#include <string>

namespace morvane::text {

// The largest text image, and the largest glyph, on either side.
inline constexpr std::uint64_t max_text_image_side = 16384;

struct TextError {
  enum class Kind : std::uint8_t { SizeTooLarge, ImageTooLarge };
  Kind kind = Kind::ImageTooLarge;
  double size = 0.0;          // SizeTooLarge: the requested font size or line height
  std::uint64_t width = 0;    // ImageTooLarge: the size that was asked for
  std::uint64_t height = 0;

  static TextError size_too_large(double size) { return {Kind::SizeTooLarge, size, 0, 0}; }
  static TextError image_too_large(std::uint64_t width, std::uint64_t height) {
    return {Kind::ImageTooLarge, 0.0, width, height};
  }

  // "text size too large: 20000 pixels (limit 16384)"
  // "text image too large: 20000 x 40 pixels (limit 16384 a side)"
  std::string message() const;
};

template <class T>
using TextResult = std::expected<T, TextError>;

}  // namespace morvane::text
