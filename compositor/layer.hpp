#pragma once
// Layer: everything the compositor needs to draw one scene item as one placed
// quad: what to sample, where the quad goes in canvas pixels, and the looks
// applied on the way (mask, chroma key, effect chain, 3D LUT, colour grade).
//
// Plain data built fresh for every frame. A layer borrows its bulky inputs
// (the video frame, the bitmap, the effect list, the LUT path and table) from
// whoever built it and is valid only while they live: the duration of one
// render call. Nothing in a layer is changed by compositing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "compositor/grade.hpp"
#include "compositor/passes/passes.hpp"
#include "compositor/sdf.hpp"
#include "core/image.hpp"

namespace morvane::decoder {
struct VideoFrame;
}

namespace morvane::compositor {

struct LutTable;

using Rgba8 = std::array<std::uint8_t, 4>;  // R, G, B, A with straight alpha

// A decoded video frame: CPU planes or a GPU surface.
struct YuvSource {
  const decoder::VideoFrame* frame = nullptr;
};

// An 8-bit straight-alpha bitmap: text, stickers, stills, animation frames
// and rasterised path shapes.
struct RgbaSource {
  const RgbaImage* image = nullptr;
};

struct SolidSource {
  Rgba8 color{};
};

struct ShapeStroke {
  Rgba8 color{};
  float width = 0.0F;  // canvas pixels
};

// An analytic shape for the sdf pipeline.
struct ShapeSource {
  SdfParams params;
  std::array<float, 2> half_extents{};  // canvas pixels; may be smaller than the quad
  Rgba8 fill{};                         // alpha 0: no fill
  std::optional<ShapeStroke> stroke;
};

using LayerSource = std::variant<YuvSource, RgbaSource, SolidSource, ShapeSource>;

// Canvas pixels, origin at the top-left corner, y downwards.
struct LayerPlacement {
  std::array<float, 2> center{};
  std::array<float, 2> size{};
  float rotation = 0.0F;  // clockwise on screen about the centre, radians
  float opacity = 1.0F;   // multiplies the layer's alpha, 0..1
  // u0, v0, u1, v1: the part of the source sampled across the quad, in 0..1
  // of the source picture (of a frame's visible rectangle); a reversed pair
  // mirrors that axis. Unused by shapes.
  std::array<float, 4> uv_rect{0.0F, 0.0F, 1.0F, 1.0F};
};

// Mask kind ids shared with the mask shader.
enum class MaskKindId : std::uint32_t { Linear = 0, Band = 1, Circle = 2, Rectangle = 3, Heart = 4, Star = 5 };

struct LayerMask {
  std::uint32_t kind = 0;  // a MaskKindId value
  float feather = 0.0F;    // 0..1
  float invert = 0.0F;     // 0 or 1
};

struct LayerChroma {
  std::array<float, 3> color{};  // key colour, each 8-bit component / 255
  float strength = 0.0F;         // 0..1
  float shadow = 0.0F;           // 0..1
};

// A 3D LUT look. `path` and `table` are borrowed; the compositor caches the
// table's texture under the path and the table's content.
struct LayerLut {
  std::string_view path;
  const LutTable* table = nullptr;
  float intensity = 0.0F;  // above 0; the LUT pass clamps it to 0..1
};

struct Layer {
  LayerSource source;
  LayerPlacement placement;
  std::optional<LayerMask> mask;
  std::optional<LayerChroma> chroma_key;
  std::span<const EffectStep> effects;
  std::optional<LayerLut> lut;
  std::optional<ColorGrade> grade;

  // Keeps `grade` only when one of its six values differs from 0 (a NaN counts
  // as differing); otherwise the layer has no grade.
  static Layer with_grade(Layer layer, std::optional<ColorGrade> grade);
  // Keeps the LUT only when given, with a table and an intensity above 0 (not NaN).
  static Layer with_lut(Layer layer, std::optional<LayerLut> lut);
};

}  // namespace morvane::compositor
