#include "text/blend.hpp"

#include <algorithm>
#include <cmath>

namespace morvane::text {
namespace {

std::uint8_t unit_to_byte(float v) {
  float scaled = std::round(v * 255.0f);
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

}  // namespace

GlyphSample glyph_sample(GlyphContent content, std::span<const std::uint8_t> pixel, Rgba8 fill) {
  switch (content) {
    case GlyphContent::AlphaMask:
      return {{fill.r, fill.g, fill.b, 0}, pixel[0]};
    case GlyphContent::SubpixelMask: {
      auto sum = static_cast<unsigned>(pixel[0]) + pixel[1] + pixel[2];
      return {{fill.r, fill.g, fill.b, 0}, static_cast<std::uint8_t>(sum / 3)};
    }
    case GlyphContent::Color:
      return {{pixel[0], pixel[1], pixel[2], 0}, pixel[3]};
  }
  return {};
}

Rgba8 source_over(Rgba8 dst, Rgba8 src) {
  const float sa = static_cast<float>(src.a) / 255.0f;
  const float da = static_cast<float>(dst.a) / 255.0f;
  const float keep = da * (1.0f - sa);
  const float oa = keep + sa;
  if (!(oa > 0.0f)) return {0, 0, 0, 0};
  auto channel = [&](std::uint8_t d, std::uint8_t s) {
    float mixed = (static_cast<float>(d) / 255.0f) * keep + (static_cast<float>(s) / 255.0f) * sa;
    return unit_to_byte(mixed / oa);
  };
  return {channel(dst.r, src.r), channel(dst.g, src.g), channel(dst.b, src.b), unit_to_byte(oa)};
}

void blend_glyph_pixel(std::uint8_t* dst, GlyphSample sample, std::uint8_t fill_alpha) {
  const unsigned a = static_cast<unsigned>(sample.coverage) * fill_alpha;
  if (a < 128) return;
  if (a >= 64898) {
    dst[0] = sample.color.r;
    dst[1] = sample.color.g;
    dst[2] = sample.color.b;
    dst[3] = 255;
    return;
  }
  const auto alpha = static_cast<std::uint8_t>((a + 127) / 255);
  Rgba8 out = source_over({dst[0], dst[1], dst[2], dst[3]},
                          {sample.color.r, sample.color.g, sample.color.b, alpha});
  dst[0] = out.r;
  dst[1] = out.g;
  dst[2] = out.b;
  dst[3] = out.a;
}

}  // namespace morvane::text
