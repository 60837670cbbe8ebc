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

GlyphSample glyph_sample(GlyphContent content, std::span<const std::uint8_t> pixel, models::Rgba fill) {
  switch (content) {
    case GlyphContent::AlphaMask:
      return {{fill[0], fill[1], fill[2], 0}, pixel[0]};
    case GlyphContent::SubpixelMask: {
      auto sum = static_cast<unsigned>(pixel[0]) + pixel[1] + pixel[2];
      return {{fill[0], fill[1], fill[2], 0}, static_cast<std::uint8_t>(sum / 3)};
    }
    case GlyphContent::Color:
      return {{pixel[0], pixel[1], pixel[2], 0}, pixel[3]};
  }
  return {};
}

models::Rgba source_over(models::Rgba dst, models::Rgba src) {
  const float sa = static_cast<float>(src[3]) / 255.0f;
  const float da = static_cast<float>(dst[3]) / 255.0f;
  const float keep = da * (1.0f - sa);
  const float oa = keep + sa;
  if (!(oa > 0.0f)) return {0, 0, 0, 0};
  auto channel = [&](std::uint8_t d, std::uint8_t s) {
    float mixed = (static_cast<float>(d) / 255.0f) * keep + (static_cast<float>(s) / 255.0f) * sa;
    return unit_to_byte(mixed / oa);
  };
  return {channel(dst[0], src[0]), channel(dst[1], src[1]), channel(dst[2], src[2]), unit_to_byte(oa)};
}

void blend_glyph_pixel(std::uint8_t* dst, GlyphSample sample, std::uint8_t fill_alpha) {
  const unsigned a = static_cast<unsigned>(sample.coverage) * fill_alpha;
  if (a < 128) return;
  if (a >= 64898) {
    dst[0] = sample.color[0];
    dst[1] = sample.color[1];
    dst[2] = sample.color[2];
    dst[3] = 255;
    return;
  }
  const auto alpha = static_cast<std::uint8_t>((a + 127) / 255);
  const models::Rgba out = source_over({dst[0], dst[1], dst[2], dst[3]},
                                      {sample.color[0], sample.color[1], sample.color[2], alpha});
  std::copy(out.begin(), out.end(), dst);
}

}  // namespace morvane::text
