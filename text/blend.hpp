#pragma once
// Pixel arithmetic of the text renderer: how a glyph pixel turns into a colour
// and a coverage, and the straight-alpha source-over that draws glyphs into
// cluster images and clusters into the text image. Pure functions, any thread.

#include <cstdint>
#include <span>

#include "models/param.hpp"

namespace morvane::text {

// How a rasterised glyph stores its pixels.
enum class GlyphContent : std::uint8_t {
  AlphaMask,     // 1 byte a pixel: coverage
  SubpixelMask,  // 4 bytes a pixel: per-channel coverage
  Color,         // 4 bytes a pixel: the glyph's own straight R, G, B, A (emoji)
};

struct GlyphSample {
  models::Rgba color{};  // alpha unused
  std::uint8_t coverage = 0;
};

// One glyph pixel in the fill colour `fill` (alpha ignored here): masks take
// the fill colour, colour glyphs keep their own.
GlyphSample glyph_sample(GlyphContent content, std::span<const std::uint8_t> pixel, models::Rgba fill);

// Straight-alpha source-over of `src` (its alpha included) onto `dst`, in
// single precision, each result rounded to nearest with halves away from zero.
models::Rgba source_over(models::Rgba dst, models::Rgba src);

// Draws one glyph sample with the fill alpha onto `dst`. Coverage × fill alpha
// below 128 leaves the pixel unchanged; a full product writes the colour opaque.
void blend_glyph_pixel(std::uint8_t* dst, GlyphSample sample, std::uint8_t fill_alpha);

}  // namespace morvane::text
