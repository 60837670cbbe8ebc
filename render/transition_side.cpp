// The two sides of a transition: each must be a single drawable item. Sides
// are drawn without a LUT, and refusals end the whole frame (a side missing
// from the picture would turn the blend into a cut).

#include <memory>

#include "models/catalog.hpp"
#include "render/realize.hpp"
#include "shapes/path.hpp"
#include "text/text_renderer.hpp"

namespace morvane::render {
namespace {

RenderError refused(const char* text) { return RenderError::Unsupported{text}; }

}  // namespace

RenderResult<std::unique_ptr<RealizedItem>> realize_transition_side(RenderContext& context,
                                                                    const models::Project& project,
                                                                    std::uint32_t canvas_width,
                                                                    std::uint32_t canvas_height,
                                                                    const SceneItem& side, bool sequential,
                                                                    OccurrenceMap& occurrences) {
  auto out = std::make_unique<RealizedItem>();
  MediaCache& cache = context.media;
  std::optional<std::array<float, 2>> raster;

  if (const auto* video = side.get_if<SceneItemKind::Video>()) {
    std::uint32_t& count = occurrences[video->media];
    auto frame = decoder_for_media(cache, project, video->media, count, video->source_time, sequential);
    if (!frame) return std::unexpected(std::move(frame).error());
    ++count;
    out->kind = RealizedItem::Video{std::move(*frame)};
  } else if (const auto* image = side.get_if<SceneItemKind::Image>()) {
    MORVANE_TRY_VOID(load_still_cached(cache, project, image->media));
    out->kind = RealizedItem::Image{image->media};
  } else if (const auto* sticker = side.get_if<SceneItemKind::Sticker>()) {
    const models::StickerPreset* entry = models::sticker_by_id(sticker->asset);
    if (entry == nullptr) return std::unexpected(refused("unknown sticker asset"));
    MORVANE_TRY_VOID(load_animation_cached(cache, *entry));
    const auto index = animation_frame_index(cache.sticker_animations.at(sticker->asset), sticker->time);
    out->kind = RealizedItem::Sticker{sticker->asset, index};
  } else if (const auto* lottie = side.get_if<SceneItemKind::Lottie>()) {
    if (const auto index = lottie_cache_get(cache, lottie->path, lottie->time))
      out->kind = RealizedItem::Lottie{lottie->path, *index};
    else
      out->kind = RealizedItem::Solid{{0, 0, 0, 0}};  // shows nothing; the transition still runs
  } else if (const auto* text = side.get_if<SceneItemKind::Text>()) {
    auto rendered = text::render_text_image(context.text, text->content, text->style);
    if (!rendered) return std::unexpected(RenderError::Unsupported{rendered.error().message()});
    if (rendered->width == 0 || rendered->height == 0) return std::unexpected(refused("empty text layer"));
    raster = {static_cast<float>(rendered->width), static_cast<float>(rendered->height)};
    out->kind = RealizedItem::Raster{std::move(*rendered)};
  } else if (const auto* path = side.get_if<SceneItemKind::Path>()) {
    shapes::PathShapeStyle style{path->fill, std::nullopt};
    if (path->stroke) style.stroke = shapes::PathStroke{path->stroke->rgba, path->stroke->width};
    auto rendered = shapes::rasterize_path_shape(context.paths, models::ShapePath{path->points, path->closed}, style,
                                                 path->unit_scale);
    if (!rendered) return std::unexpected(RenderError::Unsupported{rendered.error().message()});
    if (rendered->width == 0 || rendered->height == 0) return std::unexpected(refused("degenerate path layer"));
    raster = {static_cast<float>(rendered->width), static_cast<float>(rendered->height)};
    out->kind = RealizedItem::Raster{std::move(*rendered)};
  } else if (const auto* solid = side.get_if<SceneItemKind::Solid>()) {
    out->kind = RealizedItem::Solid{solid->rgba};
  } else if (const auto* shape = side.get_if<SceneItemKind::Shape>()) {
    out->kind = RealizedItem::Shape{*shape, {}};
  } else if (side.is<SceneItemKind::Adjustment>()) {
    return std::unexpected(refused("nested canvas pass"));
  } else {
    return std::unexpected(refused("nested transitions"));
  }
  detail::place(*out, side, static_cast<float>(canvas_width), static_cast<float>(canvas_height), raster);
  out->lut.reset();
  return out;
}

}  // namespace morvane::render
