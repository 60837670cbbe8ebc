#include "render/realize.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/log.hpp"
#include "models/catalog.hpp"
#include "render/layer_looks.hpp"
#include "shapes/path.hpp"
#include "text/text_renderer.hpp"

namespace morvane::render {
namespace {

constexpr std::string_view kLogTarget = "morvane_render::render::realize";

constexpr double kSlowFrameMs = 150.0;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr std::string_view kRadius[] = {"radius"};
constexpr std::string_view kAmount[] = {"amount"};
constexpr std::string_view kSize[] = {"size"};
constexpr std::string_view kAmountSeed[] = {"amount", "seed"};
constexpr std::string_view kGlow[] = {"threshold", "intensity"};
constexpr std::string_view kMode[] = {"mode"};

constexpr CompositorEffect kCompositorEffects[] = {
    {"gaussian_blur", kRadius}, {"vignette", kAmount},    {"sharpen", kAmount},
    {"pixelate", kSize},        {"glitch", kAmountSeed},  {"chromatic_aberration", kAmount},
    {"grain", kAmountSeed},     {"glow", kGlow},          {"zoom_blur", kAmount},
    {"mirror", kMode},
};

compositor::SdfParams sdf_params(const SceneItemKind::Shape& shape) {
  switch (shape.shape) {
    case 0: return compositor::SdfParams::rounded_rect(shape.corner_radius);
    case 1: return compositor::SdfParams::ellipse();
    case 2: return compositor::SdfParams::star(shape.points, shape.inner_ratio, shape.corner_radius);
    case 3: return compositor::SdfParams::line();
    case 4: return compositor::SdfParams::arrow();
    default: return compositor::SdfParams::heart();
  }
}

std::vector<compositor::EffectStep> chain_for(const std::vector<EffectEntry>& entries) {
  std::vector<compositor::EffectStep> chain;
  for (const EffectEntry& entry : entries)
    if (auto step = effect_step_for(entry)) chain.push_back(std::move(*step));
  return chain;
}

// The LUT reference an item keeps: its table loaded once per path.
std::optional<LutRef> loaded_lut(MediaCache& cache, const SceneItem& item) {
  if (!item.lut) return std::nullopt;
  if (load_lut_cached(cache, item.lut->path) == nullptr) return std::nullopt;
  return item.lut;
}

struct FrameWork {
  RenderContext& context;
  const models::Project& project;
  float width;
  float height;
  bool sequential;
  OccurrenceMap occurrences;
  double decode_ms = 0.0;
};

// A top-level item; none when it is skipped.
RenderResult<std::optional<RealizedItem>> realize_item(FrameWork& work, const SceneItem& item) {
  RealizedItem out;
  out.lut = loaded_lut(work.context.media, item);
  std::optional<std::array<float, 2>> raster;
  MediaCache& cache = work.context.media;

  if (const auto* video = item.get_if<SceneItemKind::Video>()) {
    std::uint32_t& count = work.occurrences[video->media];
    const auto start = Clock::now();
    auto frame = decoder_for_media(cache, work.project, video->media, count, video->source_time, work.sequential);
    work.decode_ms += ms_since(start);
    if (!frame) return std::unexpected(std::move(frame).error());
    ++count;
    out.kind = RealizedItem::Video{std::move(*frame)};
  } else if (const auto* image = item.get_if<SceneItemKind::Image>()) {
    MORVANE_TRY_VOID(load_still_cached(cache, work.project, image->media));
    out.kind = RealizedItem::Image{image->media};
  } else if (const auto* sticker = item.get_if<SceneItemKind::Sticker>()) {
    const models::StickerPreset* entry = models::sticker_by_id(sticker->asset);
    if (entry == nullptr) return std::nullopt;
    MORVANE_TRY_VOID(load_animation_cached(cache, *entry));
    const std::uint64_t index = animation_frame_index(cache.sticker_animations.at(sticker->asset), sticker->time);
    out.kind = RealizedItem::Sticker{sticker->asset, index};
  } else if (const auto* lottie = item.get_if<SceneItemKind::Lottie>()) {
    const auto index = lottie_cache_get(cache, lottie->path, lottie->time);
    if (!index) return std::nullopt;
    out.kind = RealizedItem::Lottie{lottie->path, *index};
  } else if (const auto* text = item.get_if<SceneItemKind::Text>()) {
    auto rendered = text::render_text_image(work.context.text, text->content, text->style);
    if (!rendered) return std::unexpected(RenderError::Unsupported{rendered.error().message()});
    if (rendered->width == 0 || rendered->height == 0) return std::nullopt;
    raster = {static_cast<float>(rendered->width), static_cast<float>(rendered->height)};
    out.kind = RealizedItem::Raster{std::move(*rendered)};
  } else if (const auto* path = item.get_if<SceneItemKind::Path>()) {
    shapes::PathShapeStyle style{path->fill, std::nullopt};
    if (path->stroke) style.stroke = shapes::PathStroke{path->stroke->rgba, path->stroke->width};
    auto rendered = shapes::rasterize_path_shape(work.context.paths, models::ShapePath{path->points, path->closed},
                                                 style, path->unit_scale);
    if (!rendered) return std::unexpected(RenderError::Unsupported{rendered.error().message()});
    if (rendered->width == 0 || rendered->height == 0) return std::nullopt;
    raster = {static_cast<float>(rendered->width), static_cast<float>(rendered->height)};
    out.kind = RealizedItem::Raster{std::move(*rendered)};
  } else if (const auto* solid = item.get_if<SceneItemKind::Solid>()) {
    out.kind = RealizedItem::Solid{solid->rgba};
  } else if (const auto* shape = item.get_if<SceneItemKind::Shape>()) {
    out.kind = RealizedItem::Shape{*shape, {}};
  } else if (item.is<SceneItemKind::Adjustment>()) {
    out.kind = RealizedItem::Adjustment{};
    out.effects = item.effects;
    out.grade = item.grade;
    return out;
  } else {
    const auto& transition = std::get<SceneItemKind::Transition>(item.kind);
    if (!transition.from || !transition.to)
      return std::unexpected(RenderError::Unsupported{"transition without both sides"});
    const auto w = static_cast<std::uint32_t>(work.width);
    const auto h = static_cast<std::uint32_t>(work.height);
    auto from = MORVANE_TRY(realize_transition_side(work.context, work.project, w, h, *transition.from,
                                                    work.sequential, work.occurrences));
    auto to = MORVANE_TRY(realize_transition_side(work.context, work.project, w, h, *transition.to, work.sequential,
                                                  work.occurrences));
    RealizedItem realized;
    realized.kind =
        RealizedItem::Transition{transition.transition_id, std::move(from), std::move(to), transition.progress};
    return realized;
  }
  detail::place(out, item, work.width, work.height, raster);
  return out;
}

void log_timings(double decode, double raster, double composite, double total, std::size_t layers,
                 std::uint32_t width, std::uint32_t height) {
  const auto one = [](double v) { return fmt::format("{:.1f}", v); };
  if (total > kSlowFrameMs) {
    log::info(kLogTarget, fmt::format("slow frame render: {:.0f} ms", total), log::kv("decode_ms", one(decode)),
              log::kv("raster_ms", one(raster)), log::kv("composite_ms", one(composite)), log::kv("layers", layers),
              log::kv("width", width), log::kv("height", height));
  } else {
    log::trace(kLogTarget, fmt::format("frame render: {:.1f} ms", total), log::kv("decode_ms", one(decode)),
               log::kv("raster_ms", one(raster)), log::kv("composite_ms", one(composite)), log::kv("layers", layers));
  }
}

}  // namespace

std::span<const CompositorEffect> compositor_effects() { return kCompositorEffects; }

std::optional<compositor::EffectStep> effect_step_for(const EffectEntry& entry) {
  const auto pass = effect_pass_for(entry.effect_id);
  if (!pass) return std::nullopt;
  return compositor::EffectStep{*pass, entry.params};
}

std::uint64_t animation_frame_index(const StickerAnimation& animation, double seconds) {
  const std::size_t n = animation.frames.size();
  if (n <= 1 || animation.total_ms == 0) return 0;
  const double ms = std::floor(std::max(seconds, 0.0) * 1000.0);
  std::uint64_t t = 0;
  if (std::isnan(ms)) t = 0;
  else if (ms >= 18446744073709551615.0) t = std::numeric_limits<std::uint64_t>::max();
  else t = static_cast<std::uint64_t>(ms);
  const std::uint64_t r = t % animation.total_ms;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < animation.delays_ms.size(); ++i) {
    sum += animation.delays_ms[i];
    if (r < sum) return i;
  }
  return n - 1;
}

namespace detail {

std::optional<compositor::LayerMask> mask_of(const SceneItem& item) {
  if (!item.mask) return std::nullopt;
  return layer_mask(*item.mask);
}

std::optional<compositor::LayerChroma> chroma_of(const SceneItem& item) {
  if (!item.chroma_key) return std::nullopt;
  return layer_chroma(*item.chroma_key);
}

void place(RealizedItem& out, const SceneItem& item, float canvas_width, float canvas_height,
           std::optional<std::array<float, 2>> raster_size) {
  float w = canvas_width;
  float h = canvas_height;
  if (raster_size) {
    const auto* scale = std::get_if<ItemSize::Scale>(&item.size.value);
    const float f = scale != nullptr ? scale->factor : 1.0f;
    w = (*raster_size)[0] * f;
    h = (*raster_size)[1] * f;
  } else if (const auto* fixed = std::get_if<ItemSize::Explicit>(&item.size.value)) {
    w = fixed->width;
    h = fixed->height;
  }
  out.mask = mask_of(item);
  out.chroma_key = chroma_of(item);
  out.size = {w, h};
  out.center = item.center(w, h);
  out.rotation = item.rotation;
  out.opacity = item.opacity;
  out.uv_rect = item.uv_rect;
  out.grade = item.grade;
  out.effects = item.effects;
  if (auto* shape = std::get_if<RealizedItem::Shape>(&out.kind))
    shape->half_extents = {std::max(0.0f, w / 2.0f - shape->shape.margin),
                           std::max(0.0f, h / 2.0f - shape->shape.margin)};
}

}  // namespace detail

compositor::Layer build_compositor_layer(const RealizedItem& item, const MediaCache& cache,
                                         std::span<const compositor::EffectStep> effects) {
  compositor::Layer layer;
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, RealizedItem::Video>) {
          layer.source = compositor::YuvSource{&kind.frame};
        } else if constexpr (std::is_same_v<K, RealizedItem::Image>) {
          layer.source = compositor::RgbaSource{&cache.stills.at(kind.media)};
        } else if constexpr (std::is_same_v<K, RealizedItem::Sticker>) {
          layer.source = compositor::RgbaSource{&cache.sticker_animations.at(kind.asset).frames.at(kind.frame)};
        } else if constexpr (std::is_same_v<K, RealizedItem::Lottie>) {
          const auto& entry = cache.lotties.at(kind.path);
          if (!entry) throw std::logic_error("realized lottie layer without a loaded player");
          layer.source = compositor::RgbaSource{&entry->frames.at(kind.frame).image};
        } else if constexpr (std::is_same_v<K, RealizedItem::Raster>) {
          layer.source = compositor::RgbaSource{&kind.image};
        } else if constexpr (std::is_same_v<K, RealizedItem::Solid>) {
          layer.source = compositor::SolidSource{kind.rgba};
        } else if constexpr (std::is_same_v<K, RealizedItem::Shape>) {
          std::optional<compositor::ShapeStroke> stroke;
          if (kind.shape.stroke) stroke = compositor::ShapeStroke{kind.shape.stroke->rgba, kind.shape.stroke->width};
          layer.source = compositor::ShapeSource{sdf_params(kind.shape), kind.half_extents, kind.shape.fill, stroke};
        } else {
          throw std::logic_error("non-layer realized items handled separately");
        }
      },
      item.kind);
  layer.placement = {item.center, item.size, item.rotation, item.opacity, item.uv_rect};
  layer.mask = item.mask;
  layer.chroma_key = item.chroma_key;
  layer.effects = effects;
  layer = compositor::Layer::with_grade(std::move(layer), item.grade);
  return compositor::Layer::with_lut(std::move(layer), lut_table_for_layer(item.lut, cache));
}

RenderResult<void> realize_scene(RenderContext& context, const models::Project& project, const Scene& scene,
                                 compositor::FrameSink& sink, bool sequential) {
  const auto realise_start = Clock::now();
  ++context.media.pass;
  FrameWork work{context, project, static_cast<float>(scene.width), static_cast<float>(scene.height), sequential,
                 {}, 0.0};

  std::vector<RealizedItem> realized;
  realized.reserve(scene.items.size());
  for (const SceneItem& item : scene.items) {
    auto result = MORVANE_TRY(realize_item(work, item));
    if (result) realized.push_back(std::move(*result));
  }

  // Effect chains, one per item or transition side, in drawing order; built
  // in full before any layer borrows them.
  std::vector<std::vector<compositor::EffectStep>> chains;
  for (const RealizedItem& item : realized) {
    if (const auto* transition = std::get_if<RealizedItem::Transition>(&item.kind)) {
      chains.push_back(chain_for(transition->from->effects));
      chains.push_back(chain_for(transition->to->effects));
    } else {
      chains.push_back(chain_for(item.effects));
    }
  }

  std::vector<compositor::DrawStep> steps;
  steps.reserve(realized.size());
  std::size_t chain = 0;
  const MediaCache& cache = context.media;
  for (const RealizedItem& item : realized) {
    if (const auto* transition = std::get_if<RealizedItem::Transition>(&item.kind)) {
      compositor::Layer outgoing = build_compositor_layer(*transition->from, cache, chains[chain++]);
      compositor::Layer incoming = build_compositor_layer(*transition->to, cache, chains[chain++]);
      steps.emplace_back(compositor::TransitionStep{transition->progress, std::move(outgoing), std::move(incoming),
                                                    transition->transition_id});
    } else if (std::holds_alternative<RealizedItem::Adjustment>(item.kind)) {
      steps.emplace_back(compositor::AdjustmentStep{item.grade, lut_table_for_layer(item.lut, cache), chains[chain++]});
    } else {
      steps.emplace_back(build_compositor_layer(item, cache, chains[chain++]));
    }
  }

  const double realise_ms = ms_since(realise_start);
  const auto composite_start = Clock::now();
  MORVANE_TRY_VOID(context.compositor.render({scene.width, scene.height, scene.background}, steps, sink));
  const double composite_ms = ms_since(composite_start);
  const double raster_ms = std::max(0.0, realise_ms - work.decode_ms);
  context.decode_ms = work.decode_ms;
  context.raster_ms = raster_ms;
  context.composite_ms = composite_ms;
  log_timings(work.decode_ms, raster_ms, composite_ms, realise_ms + composite_ms, steps.size(), scene.width,
              scene.height);
  return {};
}

}  // namespace morvane::render
