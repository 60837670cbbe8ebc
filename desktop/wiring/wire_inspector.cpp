#include "desktop/wiring/wire_inspector.hpp"

#include <QColor>
#include <QImage>

#include <cmath>
#include <memory>
#include <utility>

#include "core/log.hpp"
#include "core/ui_poster.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/wiring/library_rows.hpp"
#include "desktop/wiring/wiring_values.hpp"
#include "models/catalog.hpp"
#include "text/text_renderer.hpp"

namespace morvane::desktop {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_inspector";

using C = preview_worker::PreviewCommand;
using Handle = preview_worker::PreviewWorkerHandle;

std::string owned(const QString& text) { return text.toStdString(); }

float number(const QVariantMap& map, const char* key, float fallback = 0.0F) {
  const auto found = map.constFind(QString::fromLatin1(key));
  if (found == map.constEnd()) return fallback;
  bool ok = false;
  const double value = found->toDouble(&ok);
  return ok ? static_cast<float>(value) : fallback;
}

std::int64_t integer(const QVariantMap& map, const char* key) {
  const auto found = map.constFind(QString::fromLatin1(key));
  if (found == map.constEnd()) return 0;
  bool ok = false;
  const qlonglong value = found->toLongLong(&ok);
  return ok ? value : 0;
}

bool flag(const QVariantMap& map, const char* key, bool fallback) {
  const auto found = map.constFind(QString::fromLatin1(key));
  return found == map.constEnd() ? fallback : found->toBool();
}

QString text(const QVariantMap& map, const char* key) {
  return map.value(QString::fromLatin1(key)).toString();
}

std::optional<QColor> colour(const QVariantMap& map, const char* key) {
  const auto found = map.constFind(QString::fromLatin1(key));
  if (found == map.constEnd()) return std::nullopt;
  QColor value = found->canConvert<QColor>() && found->typeId() == QMetaType::QColor ? found->value<QColor>()
                                                                                       : QColor(found->toString());
  if (!value.isValid()) return std::nullopt;
  return value;
}

models::Rgba rgba_of(const QColor& c) {
  return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
          static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.alpha())};
}

models::ColorAdjustments adjustments_of(const QVariantMap& map) {
  return {number(map, "brightness"), number(map, "contrast"), number(map, "saturation"), number(map, "exposure"),
          number(map, "temperature")};
}

models::Generator text_generator(const QVariantMap& values) {
  return models::Generator::Text{owned(text(values, "text")), timeline::text_style_from_ui(text_style_from_map(values))};
}

// The clip a transition identity names.
std::string transition_clip(const QVariant& identity) {
  if (identity.typeId() == QMetaType::QVariantMap) return owned(identity.toMap().value(QStringLiteral("clip_id")).toString());
  return owned(identity.toString());
}

void send(Handle& preview, C command) { (void)preview.send(std::move(command)); }

QVariantMap id_label(std::string_view id, std::string_view label) {
  return {{QStringLiteral("id"), QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()))},
          {QStringLiteral("label"), QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()))}};
}

template <class Keep>
QVariantList animation_rows(Keep keep) {
  QVariantList rows;
  for (const models::AnimationPreset& entry : models::animation_catalog()) {
    if (keep(entry)) rows.append(id_label(entry.id, entry.display_name));
  }
  return rows;
}

// The worker's names for the keyframed values: one per component.
struct WorkerParam {
  std::string first;
  std::optional<std::string> second;
};

std::optional<WorkerParam> worker_param(std::string_view name) {
  if (!keyframe_target_from_name(name, 0, 0)) return std::nullopt;
  if (name == "position") return WorkerParam{"position_x", "position_y"};
  if (name == "anchor") return WorkerParam{"anchor_x", "anchor_y"};
  return WorkerParam{std::string(name), std::nullopt};
}

std::int64_t playhead(const app::WindowRef& ref) {
  app::MainWindow* main = ref.upgrade();
  return main != nullptr ? main->globals().timeline().playhead_tick() : 0;
}

// A negative index would reach the worker as a huge one or, clamped, edit
// the first effect: neither is what the user asked for.
std::optional<std::uint64_t> effect_index(std::int64_t index, std::string_view what) {
  if (index < 0) {
    log::warn(kLogTarget, std::string(what) + " ignored: negative effect index", log::kv("index", index));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(index);
}

void install_inspector_handlers(const app::WindowRef& ref, ui::InspectorState& inspector, ui::KeyframeState& keys,
                                const Handle& preview) {
  inspector.on_set_param_keyframe([p = preview](const QString& clip, const QString& param, int tick, float a, float b,
                                                int easing) mutable {
    const std::string name = owned(param);
    const auto target = worker_param(name);
    if (!target) {
      log::error(kLogTarget, "ignoring keyframe on unknown param", log::kv("param", name));
      return;
    }
    const models::Easing curve = easing_from_index(easing);
    send(p, C::SetParamKeyframe{owned(clip), target->first, tick, a, curve});
    if (target->second) send(p, C::SetParamKeyframe{owned(clip), *target->second, tick, b, curve});
  });
  inspector.on_remove_param_keyframe([p = preview](const QString& clip, const QString& param, int tick) mutable {
    const std::string name = owned(param);
    const auto target = worker_param(name);
    if (!target) {
      log::error(kLogTarget, "ignoring keyframe removal on unknown param", log::kv("param", name));
      return;
    }
    send(p, C::RemoveParamKeyframe{owned(clip), target->first, tick});
  });
  keys.on_retime_keyframes([p = preview](const QString& clip, int from, int to) mutable {
    send(p, C::RetimeKeyframes{owned(clip), from, to});
  });
  keys.on_remove_keyframes([p = preview](const QString& clip, int tick) mutable {
    send(p, C::RemoveKeyframes{owned(clip), tick});
  });

  inspector.on_set_clip_speed([p = preview](const QString& clip, float speed, bool reversed) mutable {
    const auto [num, den] = speed_ratio(speed);
    send(p, C::SetClipSpeed{owned(clip), num, den, reversed});
  });
  inspector.on_set_clip_pitch([p = preview](const QString& clip, bool preserve) mutable {
    send(p, C::SetClipPitch{owned(clip), preserve});
  });
  inspector.on_set_denoise([p = preview](const QString& clip, bool on) mutable {
    send(p, C::SetDenoise{owned(clip), on});
  });
  inspector.on_set_speed_curve_preset([p = preview](const QString& clip, const QString& preset) mutable {
    p.set_speed_curve(owned(clip), owned(preset));
  });
  inspector.on_set_speed_curve_point([p = preview](const QString& clip, int index, float value) mutable {
    p.set_speed_curve_point(owned(clip), index, value);
  });
  inspector.on_set_clip_audio([p = preview](const QString& clip, const QVariant& values) mutable {
    const QVariantMap map = values.toMap();
    send(p, C::SetClipAudio{owned(clip), number(map, "volume", 1.0F), number(map, "fade_in"), number(map, "fade_out")});
  });
  inspector.on_set_clip_fades([p = preview](const QString& clip, const QVariant& values) mutable {
    const QVariantMap map = values.toMap();
    send(p, C::SetClipAudio{owned(clip), std::nullopt, number(map, "fade_in"), number(map, "fade_out")});
  });
  inspector.on_duck_under_voice([p = preview](const QString& clip) mutable { send(p, C::DuckUnderVoice{owned(clip)}); });
  inspector.on_detect_beats([p = preview](const QString& clip) mutable { send(p, C::DetectBeats{owned(clip)}); });
  inspector.on_clear_beats([p = preview](const QString& clip) mutable { send(p, C::ClearBeats{owned(clip)}); });
  inspector.on_set_clip_crop([p = preview](const QString& clip, const QVariant& edges, bool flip_h, bool flip_v) mutable {
    const QVariantMap map = edges.toMap();
    send(p, C::SetClipCrop{owned(clip),
                           crop_rect_from_insets(number(map, "left"), number(map, "top"), number(map, "right"),
                                                 number(map, "bottom")),
                           flip_h, flip_v});
  });
  inspector.on_set_clip_filter([p = preview](const QString& clip, const QString& filter) mutable {
    send(p, C::SetClipFilter{owned(clip), owned(filter), 1.0F});
  });
  inspector.on_set_clip_animation([p = preview](const QString& clip, const QString& slot, const QString& animation) mutable {
    // The worker refuses a slot it does not know (3).
    const std::uint8_t code = slot == QLatin1String("in") ? 0 : slot == QLatin1String("out") ? 1
                              : slot == QLatin1String("combo")                               ? 2
                                                                                             : 3;
    send(p, C::SetClipAnimation{owned(clip), code, owned(animation)});
  });
  inspector.on_set_clip_adjust([p = preview](const QString& clip, const QVariant& values) mutable {
    send(p, C::SetClipAdjust{owned(clip), adjustments_of(values.toMap())});
  });
  inspector.on_override_look([p = preview](const QString& clip, const QVariant& look) mutable {
    const QVariantMap map = look.toMap();
    send(p, C::OverrideLook{owned(clip), integer(map, "tick"), owned(text(map, "filter")), number(map, "intensity", 1.0F),
                            adjustments_of(map)});
  });
  inspector.on_fit_clip([p = preview](const QString& clip, bool fill, int tick) mutable {
    send(p, C::FitClip{owned(clip), fill, tick});
  });
  const auto set_text = [p = preview](const QString& clip, const QVariant& values) mutable {
    send(p, C::SetGenerator{owned(clip), text_generator(values.toMap())});
  };
  inspector.on_set_generator(set_text);
  inspector.on_apply_text_style(set_text);
  const auto preview_text = [p = preview](const QString& clip, const QVariant& values) mutable {
    const QVariantMap map = values.toMap();
    send(p, C::OverrideGenerator{owned(clip), integer(map, "tick"), text_generator(map)});
  };
  inspector.on_override_generator(preview_text);
  inspector.on_preview_text_style(preview_text);
  const auto clear_override = [p = preview](int tick) mutable { send(p, C::ClearOverride{tick}); };
  inspector.on_clear_override(clear_override);
  inspector.on_clear_override_at(clear_override);
  inspector.on_clear_text_preview([ref, p = preview](const QString&) mutable {
    send(p, C::ClearOverride{playhead(ref)});
  });
  inspector.on_set_generator_size([p = preview](const QString& clip, float width, float height) mutable {
    send(p, C::SetGeneratorSize{owned(clip), width, height});
  });
  inspector.on_override_generator_size([p = preview](const QString& clip, const QVariant& size) mutable {
    const QVariantMap map = size.toMap();
    send(p, C::OverrideGeneratorSize{owned(clip), integer(map, "tick"), number(map, "width"), number(map, "height")});
  });
}

void install_effects_handlers(ui::EffectsState& effects, const Handle& preview) {
  effects.on_add_effect([p = preview](const QString& clip, const QString& effect) mutable {
    send(p, C::AddEffect{owned(clip), owned(effect)});
  });
  effects.on_remove_effect([p = preview](const QString& clip, int index) mutable {
    if (const auto at = effect_index(index, "remove-effect")) send(p, C::RemoveEffect{owned(clip), *at});
  });
  effects.on_set_effect_param(
      [p = preview](const QString& clip, const QString& effect, const QString& param, float value) mutable {
        bool ok = false;
        const qlonglong index = effect.trimmed().toLongLong(&ok);
        if (!ok) {
          log::warn(kLogTarget, "set-effect-param ignored: effect index is not a number",
                    log::kv("effect", owned(effect)));
          return;
        }
        if (const auto at = effect_index(index, "set-effect-param"))
          send(p, C::SetEffectParam{owned(clip), owned(param), *at, value});
      });
  effects.on_add_transition([p = preview](const QStringList& clips, const QString& transition) mutable {
    if (clips.isEmpty()) return;
    send(p, C::AddTransition{owned(clips.front()), owned(transition)});
  });
  effects.on_remove_transition([p = preview](const QVariant& transition) mutable {
    send(p, C::RemoveTransition{transition_clip(transition)});
  });
  effects.on_set_transition([p = preview](const QVariant& transition, int duration) mutable {
    send(p, C::SetTransition{transition_clip(transition), duration});
  });
}

}  // namespace

models::CropRect crop_rect_from_insets(float left, float top, float right, float bottom) noexcept {
  const auto side = [](float difference) {
    if (std::isnan(difference)) return 0.01F;
    return std::max(difference, 0.01F);
  };
  return {left, top, side(1.0F - left - right), side(1.0F - top - bottom)};
}

models::Easing easing_from_index(std::int32_t index) noexcept {
  switch (index) {
    case 1: return models::Easing::ease_in();
    case 2: return models::Easing::ease_out();
    case 3: return models::Easing::ease_in_out();
    case 4: return models::Easing::bezier(0, 0, 0, 0);
    default: return models::Easing::linear();
  }
}

std::pair<std::int64_t, std::int64_t> speed_ratio(float speed) noexcept {
  const double scaled = std::round(static_cast<double>(speed) * 1000.0);
  if (!std::isfinite(scaled) || std::abs(scaled) > 9.0e15) return {0, 1};
  return {static_cast<std::int64_t>(scaled), 1000};
}

timeline::TextStyleInput text_style_from_map(const QVariantMap& v) {
  timeline::TextStyleInput in;
  in.font = owned(text(v, "font"));
  in.size = number(v, "size", in.size);
  if (auto c = colour(v, "fill")) in.fill = rgba_of(*c);
  in.letter_spacing = number(v, "letter_spacing", in.letter_spacing);
  in.line_spacing = number(v, "line_spacing", in.line_spacing);
  in.bold = flag(v, "bold", in.bold);
  in.italic = flag(v, "italic", in.italic);
  in.underline = flag(v, "underline", in.underline);
  in.wrap = flag(v, "wrap", in.wrap);
  in.align_h = static_cast<std::int32_t>(v.contains(QStringLiteral("align_h")) ? integer(v, "align_h") : in.align_h);
  in.align_v = static_cast<std::int32_t>(v.contains(QStringLiteral("align_v")) ? integer(v, "align_v") : in.align_v);
  in.text_case = static_cast<std::int32_t>(integer(v, "case"));
  in.stroke_enabled = flag(v, "stroke_enabled", in.stroke_enabled);
  if (auto c = colour(v, "stroke_color")) in.stroke_color = rgba_of(*c);
  in.stroke_width = number(v, "stroke_width", in.stroke_width);
  in.background_enabled = flag(v, "background_enabled", in.background_enabled);
  if (auto c = colour(v, "background_color")) {
    in.background_red = static_cast<std::uint8_t>(c->red());
    in.background_green = static_cast<std::uint8_t>(c->green());
    in.background_blue = static_cast<std::uint8_t>(c->blue());
  }
  in.background_opacity = number(v, "background_opacity", in.background_opacity);
  in.background_radius = number(v, "background_radius", in.background_radius);
  in.shadow_enabled = flag(v, "shadow_enabled", in.shadow_enabled);
  if (auto c = colour(v, "shadow_color")) {
    in.shadow_red = static_cast<std::uint8_t>(c->red());
    in.shadow_green = static_cast<std::uint8_t>(c->green());
    in.shadow_blue = static_cast<std::uint8_t>(c->blue());
  }
  in.shadow_opacity = number(v, "shadow_opacity", in.shadow_opacity);
  in.shadow_blur = number(v, "shadow_blur", in.shadow_blur);
  in.shadow_distance = number(v, "shadow_distance", in.shadow_distance);
  return in;
}

QVariantList filter_rows() {
  QVariantList rows;
  for (const models::FilterPreset& entry : models::filter_catalog()) rows.append(id_label(entry.id, entry.display_name));
  return rows;
}

QVariantList entrance_animation_rows() {
  return animation_rows([](const models::AnimationPreset& a) { return a.slot == models::AnimationSlot::In; });
}

QVariantList exit_animation_rows() {
  return animation_rows([](const models::AnimationPreset& a) { return a.slot == models::AnimationSlot::Out; });
}

QVariantList combo_animation_rows() {
  return animation_rows(
      [](const models::AnimationPreset& a) { return a.slot == models::AnimationSlot::Combo && !a.text_preset; });
}

QVariantList text_combo_animation_rows() {
  return animation_rows([](const models::AnimationPreset& a) { return a.slot == models::AnimationSlot::Combo; });
}

QVariantList effect_rows() {
  QVariantList rows;
  for (const models::EffectPreset& entry : models::effect_catalog()) rows.append(id_label(entry.id, entry.display_name));
  return rows;
}

QVariantList transition_rows() {
  QVariantList rows;
  for (const models::TransitionPreset& entry : models::transition_catalog())
    rows.append(id_label(entry.id, entry.display_name));
  return rows;
}

QVariantList sticker_rows() {
  QVariantList rows;
  for (const models::StickerPreset& entry : models::sticker_catalog()) {
    QVariantMap row = id_label(entry.id, entry.display_name);
    QImage image;
    if (const timeline::UiImage decoded = decode_preview_image(entry.image)) {
      image = QImage(decoded->pixels.data(), static_cast<int>(decoded->width), static_cast<int>(decoded->height),
                     static_cast<qsizetype>(decoded->width) * 4, QImage::Format_RGBA8888)
                  .copy();
    }
    row.insert(QStringLiteral("image"), image);
    row.insert(QStringLiteral("width"), static_cast<int>(entry.width));
    row.insert(QStringLiteral("height"), static_cast<int>(entry.height));
    row.insert(QStringLiteral("animated"), entry.animated);
    rows.append(row);
  }
  return rows;
}

void apply_font_families(const app::WindowRef& ref, const std::vector<std::string>& names) {
  app::MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  QStringList list;
  list.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& name : names) list.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  main->globals().inspector().set_font_families(list);
}

void wire_look_callbacks(const app::WindowRef& ref, const preview_worker::PreviewWorkerHandle& preview,
                         std::shared_ptr<UiPoster> poster, ThreadSet* threads) {
  app::MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  ui::UiGlobals& globals = main->globals();
  install_inspector_handlers(ref, globals.inspector(), globals.keyframes(), preview);

  ui::InspectorState& inspector = globals.inspector();
  inspector.set_look_presets(filter_rows());
  inspector.set_in_animations(entrance_animation_rows());
  inspector.set_out_animations(exit_animation_rows());
  inspector.set_combo_animations(combo_animation_rows());
  inspector.set_text_combo_animations(text_combo_animation_rows());
  ui::EffectsState& effects = globals.effects();
  effects.set_effects(effect_rows());
  effects.set_transitions(transition_rows());
  effects.set_shapes(sticker_rows());

  install_effects_handlers(effects, preview);

  if (!poster || threads == nullptr) return;
  auto started = catalogs::start_font_family_thread(
      *threads, std::move(poster), [ref](std::vector<std::string> names) { apply_font_families(ref, names); });
  if (!started) log::error(kLogTarget, "font enumeration thread could not start", log::kv("error", started.error()));
}

}  // namespace morvane::desktop
