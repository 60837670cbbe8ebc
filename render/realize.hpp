#pragma once
// Scene realisation: makes every item of a resolved Scene drawable (decoded
// video frame, still, sticker or Lottie frame, rasterised text or path, solid,
// shape), builds one compositor Layer per item and the draw steps for
// adjustments and transitions, composites them into the caller's FrameSink
// and records how long fetching, rasterising and compositing took.
//
// Runs on the thread that owns the RenderContext, with exclusive use of it
// for the whole call. Everything built here lives until the call returns.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "compositor/compositor.hpp"
#include "compositor/layer.hpp"
#include "core/image.hpp"
#include "decoder/video_frame.hpp"
#include "models/ids.hpp"
#include "models/project.hpp"
#include "render/context.hpp"
#include "render/error.hpp"
#include "render/media_cache.hpp"
#include "render/scene.hpp"

namespace morvane::render {

// The compositor's effects, with their parameters in order.
struct CompositorEffect {
  std::string_view id;
  std::span<const std::string_view> params;
};
std::span<const CompositorEffect> compositor_effects();

// One scene item with its content at hand.
struct RealizedItem {
  struct Video { decoder::VideoFrame frame; };
  struct Image { models::MediaId media; };  // picture in the still cache
  struct Sticker { std::string asset; std::uint64_t frame = 0; };
  struct Lottie { std::string path; std::uint64_t frame = 0; };
  struct Raster { RgbaImage image; };
  struct Solid { models::Rgba rgba{}; };
  struct Shape {
    SceneItemKind::Shape shape;
    std::array<float, 2> half_extents{};
  };
  struct Adjustment {};
  struct Transition {
    std::string transition_id;
    std::unique_ptr<RealizedItem> from;
    std::unique_ptr<RealizedItem> to;
    float progress = 0.0f;
  };
  using Variant = std::variant<Video, Image, Sticker, Lottie, Raster, Solid, Shape, Adjustment, Transition>;

  Variant kind;
  // The layer part (adjustments use only effects, LUT and grade; transitions none).
  std::vector<EffectEntry> effects;
  std::optional<LutRef> lut;  // only when the table is loaded
  std::optional<compositor::LayerMask> mask;
  std::optional<compositor::LayerChroma> chroma_key;
  std::array<float, 2> center{};
  std::array<float, 2> size{};
  float rotation = 0.0f;
  float opacity = 1.0f;
  std::array<float, 4> uv_rect{0.0f, 0.0f, 1.0f, 1.0f};
  std::optional<Grade> grade;
};

// Occurrence counts of the media shown in one frame: the n-th showing of a
// media gets decoder n.
using OccurrenceMap = std::unordered_map<models::MediaId, std::uint32_t>;

RenderResult<void> realize_scene(RenderContext& context, const models::Project& project, const Scene& scene,
                                 compositor::FrameSink& sink, bool sequential);

// One side of a transition. Sides take their decoder occurrence from the
// frame's map like top-level items, so two sides of one media (a split clip)
// each keep a decoder of their own.
RenderResult<std::unique_ptr<RealizedItem>> realize_transition_side(RenderContext& context,
                                                                    const models::Project& project,
                                                                    std::uint32_t canvas_width,
                                                                    std::uint32_t canvas_height,
                                                                    const SceneItem& side, bool sequential,
                                                                    OccurrenceMap& occurrences);

compositor::Layer build_compositor_layer(const RealizedItem& item, const MediaCache& cache,
                                         std::span<const compositor::EffectStep> effects);

// The sticker frame shown at `seconds`; the animation loops over its total length.
std::uint64_t animation_frame_index(const StickerAnimation& animation, double seconds);

std::optional<compositor::EffectStep> effect_step_for(const EffectEntry& entry);

// Internal steps shared with the transition sides.
namespace detail {
// Mask, chroma key, placement, opacity, uv rectangle, effects and grade of a
// drawable item, given the size it is drawn at.
void place(RealizedItem& out, const SceneItem& item, float canvas_width, float canvas_height,
           std::optional<std::array<float, 2>> raster_size);
std::optional<compositor::LayerMask> mask_of(const SceneItem& item);
std::optional<compositor::LayerChroma> chroma_of(const SceneItem& item);
}  // namespace detail

}  // namespace morvane::render
