#pragma once
// The uniform blocks of the layer pipelines as the CPU writes them: every
// field is four 32-bit floats, so the C++ layout matches the std140 blocks of
// the shaders byte for byte.

#include <array>

namespace morvane::compositor {

using Vec4 = std::array<float, 4>;

// `Placement` of the YUV pipelines (96 bytes).
struct YuvPlacement {
  Vec4 linear{};         // m00, m10, m01, m11: unit-quad corner to clip space, by columns
  Vec4 trans_opacity{};  // clip-space translation x, y; opacity; pad
  Vec4 uv_rect{};        // u0, v0, u1, v1 in the coded texture
  Vec4 coeffs{};         // Kr, Kb, range (1 full), plane mode (1 biplanar NV12)
  Vec4 grade_adj0{};     // brightness, contrast, saturation, enabled
  Vec4 grade_adj1{};     // exposure, temperature, tint, pad
};

// `Placement` of the RGBA pipelines (80 bytes): the YUV form without `coeffs`.
struct RgbaPlacement {
  Vec4 linear{};
  Vec4 trans_opacity{};
  Vec4 uv_rect{};
  Vec4 grade_adj0{};
  Vec4 grade_adj1{};
};

// `Solid` (80 bytes).
struct SolidBlock {
  Vec4 color{};  // straight-alpha fill
  Vec4 linear{};
  Vec4 trans_opacity{};
  Vec4 grade_adj0{};
  Vec4 grade_adj1{};
};

// `Effects` of the _fx pipelines (64 bytes).
struct EffectsBlock {
  Vec4 mask{};           // kind, feather, invert, enabled
  Vec4 chroma{};         // key r, g, b, enabled
  Vec4 chroma_params{};  // strength, shadow, pad, pad
  Vec4 half{};           // quad half-extents in pixels x, y, pad, pad
};

// `Sdf` (128 bytes).
struct SdfBlock {
  Vec4 fill{};
  Vec4 stroke_color{};
  Vec4 linear{};
  Vec4 trans_opacity{};  // w: stroke width in pixels
  Vec4 geo{};            // shape half-extents x, y; kind; corner radius
  Vec4 star{};           // point count; inner fraction; quad half-extents x, y
  Vec4 grade_adj0{};
  Vec4 grade_adj1{};
};

static_assert(sizeof(YuvPlacement) == 96);
static_assert(sizeof(RgbaPlacement) == 80);
static_assert(sizeof(SolidBlock) == 80);
static_assert(sizeof(EffectsBlock) == 64);
static_assert(sizeof(SdfBlock) == 128);

}  // namespace morvane::compositor
