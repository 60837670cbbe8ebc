#include "render/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "models/catalog.hpp"
#include "models/text_style.hpp"
#include "models/track.hpp"
#include "render/frame_rate.hpp"
#include "render/presets.hpp"

namespace morvane::render {
namespace {

using models::CanvasAspect;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr std::uint32_t kDefaultWidth = 1920;
constexpr std::uint32_t kDefaultHeight = 1080;

std::uint32_t saturating_u32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::pair<std::uint32_t, std::uint32_t> fixed_aspect(std::uint32_t w, std::uint32_t h) {
  const bool wide = w >= h;
  const float long_side = static_cast<float>(wide ? w : h);
  const float short_side = static_cast<float>(wide ? h : w);
  std::uint32_t longer = saturating_u32(std::round(1080.0f * long_side / short_side));
  longer -= longer % 2;
  if (longer < 4) longer = 2;
  return wide ? std::pair{longer, 1080u} : std::pair{1080u, longer};
}

std::pair<std::uint32_t, std::uint32_t> auto_size(const models::Project& project) {
  const models::Timeline& timeline = project.timeline;
  if (timeline.tracks.empty()) return {kDefaultWidth, kDefaultHeight};
  const models::MediaSource* best = nullptr;
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr || track->kind == models::TrackKind::Audio) continue;
    for (const models::Clip* clip : track->clips_in_order()) {
      const auto* media = clip->content.get_if<models::ClipSource::Media>();
      if (media == nullptr) continue;
      const models::MediaSource* source = project.media(media->media);
      if (source == nullptr || source->is_image || (source->width == 0 && source->has_audio)) continue;
      const auto area = [](const models::MediaSource* s) {
        return static_cast<std::uint64_t>(s->width) * static_cast<std::uint64_t>(s->height);
      };
      if (best == nullptr || area(source) > area(best)) best = source;
    }
  }
  if (best == nullptr) return {kDefaultWidth, kDefaultHeight};
  const auto at_least_two = [](std::uint32_t v) { return std::max<std::uint32_t>(v - v % 2, 2); };
  return {at_least_two(best->width), at_least_two(best->height)};
}

float min_number(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

std::vector<EffectEntry> evaluate_effects(const models::Clip& clip, std::int64_t t) {
  std::vector<EffectEntry> entries;
  for (const models::EffectInstance& instance : clip.effects) {
    const models::EffectPreset* preset = models::effect_by_id(instance.effect_id);
    if (preset == nullptr) continue;
    EffectEntry entry{instance.effect_id, {}};
    entry.params.reserve(preset->params.size());
    for (const models::EffectParamSpec& spec : preset->params)
      entry.params.push_back(instance.param_value_at(spec.name, static_cast<double>(t)).value_or(spec.default_value));
    entries.push_back(std::move(entry));
  }
  return entries;
}

text::TextLayerStyle text_style(const models::TextStyle& style, float s) {
  text::TextLayerStyle out;
  out.size = style.size * s;
  out.line_height = out.size * style.line_spacing;
  out.color = style.fill;
  out.family = style.font.empty() ? text::FontFamily(text::FontFamily::SansSerif{}) : text::FontFamily::named(style.font);
  out.align = style.align_h;
  out.wrap_width = std::nullopt;
  out.padding = 0;
  return out;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::optional<SceneItem> shape_item(const models::Generator::Shape& g, SceneItem item, float s, float scale,
                                    std::int64_t t) {
  const models::Generator::Shape::Values v = g.evaluate_at(static_cast<double>(t));
  if (const auto* path = g.shape.get_if<models::Shape::Path>()) {
    if (path->path.points.size() < 2) return std::nullopt;
    std::optional<ItemStroke> stroke;
    if (g.stroke) stroke = ItemStroke{v.stroke_rgba, std::max(0.0f, v.stroke_width)};
    item.kind = SceneItemKind::Path{path->path.points, path->path.closed, v.fill, stroke,
                                    scale > 0.0f ? s : s * scale};
    item.size.value = ItemSize::Scale{scale};
    return item;
  }
  const float k = s * scale;
  const float w = v.width * k;
  const float h = v.height * k;
  if (!(w > 0.0f) || !(h > 0.0f)) return std::nullopt;
  const float corner = std::max(0.0f, v.corner_radius * k);
  if (g.shape.is<models::Shape::Rectangle>() && !g.stroke && corner == 0.0f) {
    item.kind = SceneItemKind::Solid{v.fill};
    item.size.value = ItemSize::Explicit{w, h};
    return item;
  }
  SceneItemKind::Shape shape{};
  shape.fill = v.fill;
  shape.corner_radius = corner;
  if (g.stroke) shape.stroke = ItemStroke{v.stroke_rgba, std::max(0.0f, v.stroke_width * k)};
  shape.margin = 2.0f + (shape.stroke ? shape.stroke->width / 2.0f : 0.0f);
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, models::Shape::Rectangle>) {
          shape.shape = 0;
        } else if constexpr (std::is_same_v<K, models::Shape::Ellipse>) {
          shape.shape = 1;
        } else if constexpr (std::is_same_v<K, models::Shape::Polygon>) {
          shape.shape = 2;
          shape.points = std::max<std::uint32_t>(3, kind.sides);
          shape.inner_ratio = static_cast<float>(std::cos(std::numbers::pi / shape.points));
        } else if constexpr (std::is_same_v<K, models::Shape::Star>) {
          shape.shape = 2;
          shape.points = kind.points;
          shape.inner_ratio = std::clamp(v.inner_ratio, 0.0f, 1.0f);
        } else if constexpr (std::is_same_v<K, models::Shape::Line>) {
          shape.shape = 3;
        } else if constexpr (std::is_same_v<K, models::Shape::Arrow>) {
          shape.shape = 4;
        } else if constexpr (std::is_same_v<K, models::Shape::Heart>) {
          shape.shape = 5;
        }
      },
      g.shape.value);
  item.kind = std::move(shape);
  item.size.value = ItemSize::Explicit{w + 2.0f * shape.margin, h + 2.0f * shape.margin};
  return item;
}

void make_canvas_wide(SceneItem& item, float w, float h) {
  item.position = {w / 2.0f, h / 2.0f};
  item.anchor = {0.5f, 0.5f};
  item.uv_rect = {0.0f, 0.0f, 1.0f, 1.0f};
  item.size.value = ItemSize::Explicit{w, h};
  item.rotation = 0.0f;
  item.opacity = 1.0f;
  item.kind = SceneItemKind::Adjustment{};
}

struct ActiveTransition {
  const models::Transition* transition;
  const models::Clip* left;
  const models::Clip* right;
  std::int64_t window_start;
};

RenderResult<std::optional<ActiveTransition>> active_transition(const models::Track& track, std::int64_t tick) {
  for (const models::Transition& transition : track.transitions) {
    const models::Clip* left = track.clip(transition.left);
    if (left == nullptr) return std::unexpected(models::ModelError(models::ModelError::UnknownClip{transition.left}));
    const models::Clip* right = track.clip(transition.right);
    if (right == nullptr)
      return std::unexpected(models::ModelError(models::ModelError::UnknownClip{transition.right}));
    const std::int64_t cut = models::saturating_end(left->timeline);
    if (cut != right->timeline.start.value) continue;
    const __int128 k = static_cast<__int128>(cut) - transition.duration / 2;
    if (k <= tick && tick < k + transition.duration)
      return ActiveTransition{&transition, left, right, static_cast<std::int64_t>(k)};
  }
  return std::nullopt;
}

std::int64_t clamp_into(std::int64_t tick, const models::Clip& clip) {
  const std::int64_t start = clip.timeline.start.value;
  const std::int64_t last = std::max(start, models::saturating_end(clip.timeline) - 1);
  return std::clamp(tick, start, last);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> canvas_size(const models::Project& project) {
  switch (project.timeline.canvas.aspect) {
    case CanvasAspect::Wide16x9: return fixed_aspect(16, 9);
    case CanvasAspect::Vertical9x16: return fixed_aspect(9, 16);
    case CanvasAspect::Square1x1: return fixed_aspect(1, 1);
    case CanvasAspect::Portrait4x5: return fixed_aspect(4, 5);
    case CanvasAspect::Cinema21x9: return fixed_aspect(21, 9);
    case CanvasAspect::Auto: break;
  }
  return auto_size(project);
}

std::int64_t timeline_tick(models::RationalTime at, models::Rational rate) {
  const models::Rational from = at.rate;
  if (rate.num < 1 || rate.den < 1 || from.num < 1 || from.den < 1) return 0;
  if (from == rate) return at.value;
  const __int128 numer = static_cast<__int128>(at.value) * rate.num * from.den;
  const __int128 denom = static_cast<__int128>(rate.den) * from.num;
  __int128 q = numer / denom;
  const __int128 r = numer % denom;
  const __int128 twice = (r < 0 ? -r : r) * 2;
  if (twice >= denom) q += numer < 0 ? -1 : 1;
  constexpr auto lo = static_cast<__int128>(std::numeric_limits<std::int64_t>::min());
  constexpr auto hi = static_cast<__int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::clamp(q, lo, hi));
}

RenderResult<Scene> resolve_frame(const models::Project& project, models::RationalTime at,
                                  const LiveOverrides& overrides) {
  const models::Timeline& timeline = project.timeline;
  MORVANE_TRY_VOID(check_frame_rate(timeline.frame_rate, "the timeline"));
  MORVANE_TRY_VOID(check_frame_rate(at.rate, "the requested time"));
  const models::Rational rate = timeline.frame_rate;
  const std::int64_t tick = timeline_tick(at, rate);
  const auto [width, height] = canvas_size(project);
  const auto& bg = timeline.canvas.background;
  Scene scene{{}, width, height, {bg[0], bg[1], bg[2], 255}};
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);

  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr || track->kind == models::TrackKind::Audio || !track->enabled) continue;
    std::optional<SceneItem> item;
    const auto active = MORVANE_TRY(active_transition(*track, tick));
    if (active) {
      auto from = MORVANE_TRY(resolve_clip_item(project, *active->left,
                                                {clamp_into(tick, *active->left), rate}, w, h, overrides));
      auto to = MORVANE_TRY(resolve_clip_item(project, *active->right,
                                              {clamp_into(tick, *active->right), rate}, w, h, overrides));
      if (from && to && !from->is<SceneItemKind::Adjustment>() && !to->is<SceneItemKind::Adjustment>()) {
        const std::int64_t duration = active->transition->duration;
        const float progress =
            static_cast<float>(tick - active->window_start) / static_cast<float>(std::max<std::int64_t>(duration, 1));
        item = canvas_item(SceneItemKind::Transition{active->transition->transition_id,
                                                     std::make_unique<SceneItem>(std::move(*from)),
                                                     std::make_unique<SceneItem>(std::move(*to)), progress},
                           w, h);
      }
    }
    if (!item) {
      const models::Clip* clip = MORVANE_TRY(track->clip_at({tick, rate}));
      if (clip != nullptr) item = MORVANE_TRY(resolve_clip_item(project, *clip, {tick, rate}, w, h, overrides));
    }
    if (item) scene.items.push_back(std::move(*item));
  }
  return scene;
}

RenderResult<std::optional<SceneItem>> resolve_clip_item(const models::Project& project, const models::Clip& clip,
                                                         models::RationalTime at, float canvas_width,
                                                         float canvas_height, const LiveOverrides& overrides) {
  MORVANE_TRY_VOID(check_frame_rate(at.rate, "the timeline"));
  const std::int64_t t = clip.local_tick_clamped(at.value);
  const models::Rational rate = at.rate;

  models::ClipTransform tf;
  if (overrides.transform && overrides.transform->first == clip.id) {
    tf = overrides.transform->second;
  } else {
    tf = clip.transform.evaluate(t);
    apply_clip_animations(tf, clip, t, rate);
  }

  SceneItem base;
  base.clip = clip.id;
  base.position = {(tf.position[0] + 0.5f) * canvas_width, (tf.position[1] + 0.5f) * canvas_height};
  base.anchor = tf.anchor_point;
  base.rotation = tf.rotation * kDegreesToRadians;
  base.opacity = std::clamp(tf.opacity, 0.0f, 1.0f);
  base.uv_rect = {clip.crop.x, clip.crop.y, clip.crop.x + clip.crop.w, clip.crop.y + clip.crop.h};
  if (clip.flip_h) std::swap(base.uv_rect[0], base.uv_rect[2]);
  if (clip.flip_v) std::swap(base.uv_rect[1], base.uv_rect[3]);
  base.effects = evaluate_effects(clip, t);
  if (overrides.look && overrides.look->clip == clip.id && overrides.look->adjust != nullptr)
    base.grade = look_grade(overrides.look->filter, *overrides.look->adjust);
  else
    base.grade = look_grade(clip.filter ? &*clip.filter : nullptr, clip.adjust);
  if (clip.lut && clip.lut->intensity > 0.0f) base.lut = LutRef{clip.lut->path, clip.lut->intensity};

  if (const auto* media = clip.content.get_if<models::ClipSource::Media>()) {
    const models::MediaSource* source = project.media(media->media);
    if (source == nullptr) return std::nullopt;
    if (source->is_image) {
      base.kind = SceneItemKind::Image{media->media};
    } else {
      if (source->width == 0 && source->has_audio) return std::nullopt;
      const auto source_time = MORVANE_TRY(clip.source_time_at(at));
      if (!source_time) return std::nullopt;
      base.kind = SceneItemKind::Video{media->media, *source_time};
    }
    float fit = 1.0f;
    const auto mw = static_cast<float>(source->width);
    const auto mh = static_cast<float>(source->height);
    if (source->width != 0 && source->height != 0) fit = min_number(canvas_width / mw, canvas_height / mh);
    base.size.value = ItemSize::Explicit{mw * fit * tf.scale, mh * fit * tf.scale};
    base.chroma_key = clip.chroma_key;
    base.mask = clip.mask;
    return base;
  }

  const auto& generated = std::get<models::ClipSource::Generated>(clip.content.value);
  const models::Generator* generator = &generated.generator;
  if (overrides.generator && overrides.generator->first == clip.id && overrides.generator->second != nullptr)
    generator = overrides.generator->second;
  const double seconds =
      rate.num == 0 ? 0.0 : static_cast<double>(t) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
  return resolve_generated_item(*generator, {std::move(base), canvas_width, canvas_height, tf.scale, t, seconds});
}

std::optional<SceneItem> resolve_generated_item(const models::Generator& generator, GeneratedPlacement placement) {
  SceneItem item = std::move(placement.base);
  item.chroma_key.reset();
  item.mask.reset();
  const float w = placement.canvas_width;
  const float h = placement.canvas_height;
  const float s = h / 1080.0f;
  const float scale = placement.scale;
  using G = models::Generator;
  if (const auto* text = generator.get_if<G::Text>()) {
    std::string content = models::apply(text->style.text_case, text->content);
    if (blank(content)) return std::nullopt;
    item.kind = SceneItemKind::Text{std::move(content), text_style(text->style, s)};
    item.size.value = ItemSize::Scale{scale};
    return item;
  }
  if (const auto* solid = generator.get_if<G::SolidColor>()) {
    item.kind = SceneItemKind::Solid{solid->rgba};
    item.size.value = ItemSize::Explicit{w * scale, h * scale};
    return item;
  }
  if (const auto* shape = generator.get_if<G::Shape>()) return shape_item(*shape, std::move(item), s, scale, placement.local_tick);
  if (const auto* sticker = generator.get_if<G::Sticker>()) {
    const models::StickerPreset* entry = models::sticker_by_id(sticker->asset);
    if (entry == nullptr) return std::nullopt;
    item.kind = SceneItemKind::Sticker{sticker->asset, placement.local_seconds};
    item.size.value = ItemSize::Explicit{static_cast<float>(entry->width) * s * scale,
                                         static_cast<float>(entry->height) * s * scale};
    return item;
  }
  if (const auto* lottie = generator.get_if<G::Lottie>()) {
    item.kind = SceneItemKind::Lottie{lottie->path, placement.local_seconds};
    item.size.value = ItemSize::Explicit{static_cast<float>(lottie->width) * s * scale,
                                         static_cast<float>(lottie->height) * s * scale};
    return item;
  }
  if (generator.is<G::Effect>()) {
    if (item.effects.empty() && !item.lut) return std::nullopt;
    item.grade.reset();
    make_canvas_wide(item, w, h);
    return item;
  }
  // Filter and Adjustment lanes.
  if (!item.grade && !item.lut) return std::nullopt;
  item.effects.clear();
  make_canvas_wide(item, w, h);
  return item;
}

}  // namespace morvane::render
