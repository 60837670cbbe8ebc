#include "render/api.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "render/realize.hpp"
#include "shapes/path.hpp"
#include "text/text_renderer.hpp"

namespace morvane::render {
namespace {

std::uint32_t saturating_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

bool unsupported_frame_format(const RenderError& error) {
  const auto* failure = error.get_if<RenderError::Compositor>();
  return failure != nullptr && failure->error.is<compositor::CompositorError::UnsupportedFrameFormat>();
}

}  // namespace

RenderResult<void> render_scene_into(RenderContext& context, const models::Project& project, const Scene& scene,
                                     FrameSink& sink, bool sequential) {
  auto first = realize_scene(context, project, scene, sink, sequential);
  if (first || !unsupported_frame_format(first.error()) || context.media.force_cpu_frames) return first;
  context.media.force_cpu_frames = true;
  context.close_all_decoders();
  return realize_scene(context, project, scene, sink, sequential);
}

RenderResult<RgbaImage> render_scene(RenderContext& context, const models::Project& project, const Scene& scene) {
  compositor::CollectFrameSink sink;
  MORVANE_TRY_VOID(render_scene_into(context, project, scene, sink, false));
  if (sink.image().width == 0) throw std::logic_error("render_scene_into fills the sink on success");
  return sink.take_image();
}

RenderResult<RgbaImage> render_frame(RenderContext& context, const models::Project& project, models::RationalTime at) {
  const Scene scene = MORVANE_TRY(resolve_frame(project, at));
  return render_scene(context, project, scene);
}

RenderResult<RgbaImage> render_frame_scaled(RenderContext& context, const models::Project& project,
                                            models::RationalTime at, std::uint32_t width, std::uint32_t height) {
  Scene scene = MORVANE_TRY(resolve_frame(project, at));
  scene.scale_to(width, height);
  return render_scene(context, project, scene);
}

RenderResult<RgbaImage> render_preview_frame(RenderContext& context, const models::Project& project,
                                             models::RationalTime at, std::uint32_t width, std::uint32_t height,
                                             const LiveOverrides& overrides) {
  Scene scene = MORVANE_TRY(resolve_frame(project, at, overrides));
  scene.fit_within(width, height);
  return render_scene(context, project, scene);
}

RenderResult<RgbaImage> render_frame_at_size(RenderContext& context, const models::Project& project,
                                             models::RationalTime at, std::uint32_t width, std::uint32_t height) {
  return render_preview_frame(context, project, at, width, height, {});
}

RenderResult<void> render_frame_into(RenderContext& context, const models::Project& project, models::RationalTime at,
                                     const LiveOverrides& overrides, bool sequential, FrameSink& sink) {
  const Scene scene = MORVANE_TRY(resolve_frame(project, at, overrides));
  return render_scene_into(context, project, scene, sink, sequential);
}

RenderResult<void> render_frame_scaled_into(RenderContext& context, const models::Project& project,
                                            models::RationalTime at, std::uint32_t width, std::uint32_t height,
                                            const LiveOverrides& overrides, bool sequential, FrameSink& sink) {
  Scene scene = MORVANE_TRY(resolve_frame(project, at, overrides));
  scene.fit_within(width, height);
  return render_scene_into(context, project, scene, sink, sequential);
}

void unpremultiply(RgbaImage& image) {
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const std::uint8_t a = image.pixels[i + 3];
    if (a == 0 || a == 255) continue;
    const float alpha = static_cast<float>(a) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = std::round(static_cast<float>(image.pixels[i + c]) / alpha);
      image.pixels[i + c] = static_cast<std::uint8_t>(std::min(255.0f, v));
    }
  }
}

RenderResult<std::optional<GestureLayers>> render_gesture_layers(RenderContext& context,
                                                                 const models::Project& project,
                                                                 models::RationalTime at, models::ClipId clip,
                                                                 std::uint32_t width, std::uint32_t height) {
  LiveOverrides overrides;
  overrides.transform = std::pair{clip, models::ClipTransform{}};
  Scene scene = MORVANE_TRY(resolve_frame(project, at, overrides));
  const auto found = std::find_if(scene.items.begin(), scene.items.end(),
                                  [&](const SceneItem& item) { return item.clip == clip; });
  if (found == scene.items.end() || found->is<SceneItemKind::Adjustment>() || found->is<SceneItemKind::Transition>())
    return std::nullopt;
  if (std::any_of(found + 1, scene.items.end(), [](const SceneItem& i) { return i.is<SceneItemKind::Adjustment>(); }))
    return std::nullopt;

  Scene below{{}, scene.width, scene.height, scene.background};
  Scene alone{{}, scene.width, scene.height, {0, 0, 0, 0}};
  Scene above{{}, scene.width, scene.height, {0, 0, 0, 0}};
  for (auto it = scene.items.begin(); it != found; ++it) below.items.push_back(it->clone());
  alone.items.push_back(found->clone());
  for (auto it = found + 1; it != scene.items.end(); ++it) above.items.push_back(it->clone());
  for (Scene* part : {&below, &alone, &above}) part->fit_within(width, height);

  GestureLayers layers{MORVANE_TRY(render_scene(context, project, below)),
                       MORVANE_TRY(render_scene(context, project, alone)), std::nullopt};
  if (!above.items.empty()) layers.above = MORVANE_TRY(render_scene(context, project, above));
  unpremultiply(layers.clip);
  if (layers.above) unpremultiply(*layers.above);
  return layers;
}

namespace {

std::optional<SceneItem> item_alone(const models::Generator& generator, std::uint32_t canvas_width,
                                    std::uint32_t canvas_height, std::int64_t tick) {
  SceneItem base;
  base.position = {0.0f, 0.0f};
  return resolve_generated_item(generator, {std::move(base), static_cast<float>(canvas_width),
                                            static_cast<float>(canvas_height), 1.0f, tick, 0.0});
}

std::optional<RgbaImage> rasterize_item(RenderContext& context, const SceneItem& item) {
  std::optional<RgbaImage> image;
  if (const auto* text = item.get_if<SceneItemKind::Text>()) {
    if (auto rendered = text::render_text_image(context.text, text->content, text->style)) image = std::move(*rendered);
  } else if (const auto* path = item.get_if<SceneItemKind::Path>()) {
    shapes::PathShapeStyle style{path->fill, std::nullopt};
    if (path->stroke) style.stroke = shapes::PathStroke{path->stroke->rgba, path->stroke->width};
    if (auto rendered = shapes::rasterize_path_shape(context.paths, models::ShapePath{path->points, path->closed},
                                                     style, path->unit_scale))
      image = std::move(*rendered);
  }
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  return image;
}

}  // namespace

std::optional<RgbaImage> render_clip_image(RenderContext& context, const models::Generator& generator,
                                           std::uint32_t canvas_width, std::uint32_t canvas_height,
                                           std::int64_t tick) {
  const auto item = item_alone(generator, canvas_width, canvas_height, tick);
  if (!item) return std::nullopt;
  return rasterize_item(context, *item);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> render_clip_alone(RenderContext& context,
                                                                         const models::Generator& generator,
                                                                         std::uint32_t canvas_width,
                                                                         std::uint32_t canvas_height,
                                                                         std::int64_t tick) {
  const auto item = item_alone(generator, canvas_width, canvas_height, tick);
  if (!item) return std::nullopt;
  if (const auto* fixed = std::get_if<ItemSize::Explicit>(&item->size.value))
    return std::pair{saturating_u32(std::round(fixed->width)), saturating_u32(std::round(fixed->height))};
  const auto image = rasterize_item(context, *item);
  if (!image) return std::nullopt;
  return std::pair{image->width, image->height};
}

}  // namespace morvane::render
