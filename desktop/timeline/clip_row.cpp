#include "desktop/timeline/clip_row.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "desktop/timeline/projection.hpp"
#include "desktop/timeline/view_text.hpp"
#include "engine/capabilities.hpp"
#include "models/retiming.hpp"
#include "models/unicode_text.hpp"

namespace morvane::desktop::timeline {

namespace {

using models::Clip;
using models::ClipSource;
using models::Generator;

constexpr float speed_epsilon = 1.1920929e-7f;
constexpr int envelope_points = 49;

// num / den of a rate as seconds per tick, or nothing for a rate with a part <= 0.
double seconds_of(std::int64_t ticks, models::Rational rate) {
  if (!rate.is_positive()) return 0.0;
  return static_cast<double>(ticks) * rate.den / rate.num;
}

// `value` with exactly one decimal, as "{:.1f}" writes it: the exact binary
// value rounded to tenths, ties to even. The product with 10 is exact in the
// 64-bit mantissa of long double, so no tie is missed or invented.
// Writes `value` (0 <= value < 1e15) with one decimal; returns the end.
char* write_one_decimal(char* out, char* limit, double value) noexcept {
  const double scaled = value * 10.0;
  auto whole = static_cast<std::uint64_t>(scaled);
  const double frac = scaled - static_cast<double>(whole);
  if (std::fabs(frac - 0.5) > 1e-6) {
    if (frac > 0.5) ++whole;
  } else {
    // Near a tie the rounded product cannot decide; redo it exactly.
    const long double tenths = static_cast<long double>(value) * 10.0L;
    whole = static_cast<std::uint64_t>(tenths);
    const long double exact = tenths - static_cast<long double>(whole);
    if (exact > 0.5L || (exact == 0.5L && (whole & 1U) != 0)) ++whole;
  }
  const std::uint64_t units = whole / 10;
  if (units < 10) {
    *out++ = static_cast<char>('0' + units);
  } else if (units < 1000) {
    char digits[3];
    int count = 0;
    for (std::uint64_t rest = units; rest > 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
    while (count > 0) *out++ = digits[--count];
  } else {
    out = std::to_chars(out, limit, units).ptr;
  }
  *out++ = '.';
  *out++ = static_cast<char>('0' + whole % 10);
  return out;
}

void append_one_decimal(std::string& out, double value) {
  std::array<char, 400> buffer{};
  char* end = nullptr;
  if (value >= 0.0 && value < 1e15)
    end = write_one_decimal(buffer.data(), buffer.data() + buffer.size(), value);
  else
    end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1).ptr;
  out.append(buffer.data(), end);
}

UiColor opaque(const models::Rgba& rgba) { return {rgba[0], rgba[1], rgba[2], 255}; }

template <class T>
KeyframeRow keyframe_row(const models::Keyframe<T>& key, std::int32_t frame) {
  KeyframeRow row;
  row.frame = frame;
  row.easing = static_cast<std::int32_t>(key.easing.kind);
  if (key.easing.kind == models::Easing::Kind::Bezier) {
    row.bezier_x1 = key.easing.points[0];
    row.bezier_y1 = key.easing.points[1];
    row.bezier_x2 = key.easing.points[2];
    row.bezier_y2 = key.easing.points[3];
  }
  if constexpr (std::is_same_v<T, float>) {
    row.value = key.value;
  } else {
    row.value = key.value[0];
    row.value_y = key.value[1];
  }
  return row;
}

// Keyframes at timeline frames: the clip's start plus each keyframe's tick.
template <class T>
RowModel<KeyframeRow> keyframe_rows(const models::Param<T>& param, std::int64_t clip_start) {
  if (param.is_constant()) return {};
  std::vector<KeyframeRow> rows;
  rows.reserve(param.keyframes().size());
  for (const auto& key : param.keyframes())
    rows.push_back(keyframe_row(key, saturate_i32(static_cast<__int128>(clip_start) + key.tick)));
  return RowModel<KeyframeRow>(std::move(rows));
}

RowModel<KeyframeRow> speed_keyframe_rows(const models::SpeedCurve& curve) {
  if (curve.is_constant()) return {};
  std::vector<KeyframeRow> rows;
  rows.reserve(curve.keyframes().size());
  for (const auto& key : curve.keyframes()) rows.push_back(keyframe_row(key, saturate_i32(key.tick)));
  return RowModel<KeyframeRow>(std::move(rows));
}

bool curve_changes_speed(const models::SpeedCurve& curve) {
  const float* constant = curve.constant_value();
  return constant == nullptr || *constant != 1.0f;
}

double clip_speed(const Clip& clip) {
  const models::Rational speed = models::effective_speed(clip.speed);
  return static_cast<double>(speed.num) / speed.den;
}

RowModel<float> speed_samples(const models::SpeedCurve& curve) {
  std::vector<float> samples;
  samples.reserve(envelope_points);
  for (int i = 0; i < envelope_points; ++i)
    samples.push_back(curve.value_at(static_cast<double>(i) / 48.0 * 1000.0, 1.0f));
  return RowModel<float>(std::move(samples));
}

// Name and kind label of generated content.
std::pair<std::string, std::string> generated_labels(const Generator& generator) {
  struct Labels {
    std::pair<std::string, std::string> operator()(const Generator::Text&) const { return {"Text", "text"}; }
    std::pair<std::string, std::string> operator()(const Generator::SolidColor&) const { return {"Solid", "solid"}; }
    std::pair<std::string, std::string> operator()(const Generator::Shape& shape) const {
      return {"Shape", shape.shape.is<models::Shape::Ellipse>() ? "ellipse" : "rect"};
    }
    std::pair<std::string, std::string> operator()(const Generator::Sticker& sticker) const {
      const models::StickerPreset* preset = models::sticker_by_id(sticker.asset);
      if (preset == nullptr) return {"Sticker", ""};
      return {std::string(preset->display_name), "sticker"};
    }
    std::pair<std::string, std::string> operator()(const Generator::Lottie& lottie) const {
      auto stem = file_stem_of(std::filesystem::path(lottie.path));
      if (!stem || !is_valid_utf8(*stem)) return {"Animation", "sticker"};
      return {std::move(*stem), "sticker"};
    }
    std::pair<std::string, std::string> operator()(const Generator::Effect&) const { return {"Effect", ""}; }
    std::pair<std::string, std::string> operator()(const Generator::Filter&) const { return {"Filter", ""}; }
    std::pair<std::string, std::string> operator()(const Generator::Adjustment&) const {
      return {"Adjustment", ""};
    }
  };
  return std::visit(Labels{}, generator.value);
}

void fill_generated(ClipRow& row, const Clip& clip, const Generator& generator, const ContentSizes& sizes) {
  std::tie(row.name, row.kind_label) = generated_labels(generator);
  if (auto it = sizes.find(clip.id); it != sizes.end()) {
    row.source_width = it->second.width;
    row.source_height = it->second.height;
  }
  if (const auto* text = generator.get_if<Generator::Text>()) {
    row.text = text->content;
    row.style = text_style_view(&text->style);
  } else if (const auto* solid = generator.get_if<Generator::SolidColor>()) {
    row.color = solid->rgba;
  } else if (const auto* shape = generator.get_if<Generator::Shape>()) {
    const Generator::Shape::Values values = shape->evaluate_at(0.0);
    row.color = values.fill;
    row.shape_width = values.width;
    row.shape_height = values.height;
  }
}

void fill_media(ClipRow& row, const models::Project& project, const Clip& clip, const ClipSource::Media& media) {
  row.media_id = std::to_string(media.media.value);
  row.source_start = static_cast<float>(seconds_of(media.source.start.value, media.source.start.rate));
  const models::MediaSource* source = project.media(media.media);
  if (source == nullptr) {
    row.name = "Clip " + std::to_string(clip.id.value);
    return;
  }
  row.name = media_display_name(*source);
  row.source_width = saturate_i32(source->width);
  row.source_height = saturate_i32(source->height);
  row.has_audio = source->has_audio;
}

void fill_look(ClipRow& row, const Clip& clip) {
  row.brightness = clip.adjust.brightness;
  row.contrast = clip.adjust.contrast;
  row.exposure = clip.adjust.exposure;
  row.saturation = clip.adjust.saturation;
  row.temperature = clip.adjust.temperature;
  row.crop_x = clip.crop.x;
  row.crop_y = clip.crop.y;
  row.crop_w = clip.crop.w;
  row.crop_h = clip.crop.h;
  row.flip_h = clip.flip_h;
  row.flip_v = clip.flip_v;
  if (clip.filter) {
    row.filter_id = clip.filter->id;
    const models::FilterPreset* preset = models::filter_by_id(clip.filter->id);
    row.filter_name = preset != nullptr ? std::string(preset->display_name) : clip.filter->id;
    row.filter_intensity = clip.filter->intensity;
  }
  if (clip.lut) {
    std::tie(row.lut_stem, row.lut_name) = lut_display(clip.lut->path);
    row.lut_intensity = clip.lut->intensity;
  }
  std::tie(row.anim_in_id, row.anim_in_name) = animation_display(clip.animation_in);
  std::tie(row.anim_out_id, row.anim_out_name) = animation_display(clip.animation_out);
  std::tie(row.anim_combo_id, row.anim_combo_name) = animation_display(clip.animation_combo);
}

void fill_capabilities(ClipRow& row, const models::Project& project, const Clip& clip, models::TrackKind kind) {
  const engine::ClipEditCapabilities caps = engine::clip_edit_capabilities(project, clip, kind);
  row.visual_edits_1 = caps.can_transform;
  row.visual_edits_2 = caps.can_animate;
  row.audio_edits = caps.can_adjust_audio;
  row.media_edits_1 = caps.can_reverse;
  row.is_text = caps.can_edit_text;
  row.is_shape = caps.can_edit_shape;
  row.visual_edits_3 = caps.can_apply_effects;
  row.visual_edits_4 = caps.can_grade;
  row.always_1 = caps.can_trim;
  row.media_edits_2 = caps.can_retime;
  row.always_2 = caps.can_duplicate;
  row.can_extract_audio = caps.can_extract_audio;
}

// The first character of non-empty UTF-8 text upper-cased, the rest unchanged.
std::string capitalise(std::string_view piece) {
  const std::size_t first = decode_utf8(piece, 0).length;
  return models::to_upper(piece.substr(0, first)) + std::string(piece.substr(first));
}

}  // namespace

std::pair<std::string, std::string> animation_display(const std::optional<models::AnimationRef>& animation) {
  if (!animation) return {};
  const models::AnimationPreset* preset = models::animation_by_id(animation->id);
  return {animation->id, preset != nullptr ? std::string(preset->display_name) : animation->id};
}

std::vector<EffectParamRow> effect_param_rows(std::span<const models::EffectParamSpec> params,
                                              const models::EffectInstance& instance) {
  std::vector<EffectParamRow> rows;
  rows.reserve(params.size());
  for (const models::EffectParamSpec& spec : params) {
    EffectParamRow row{std::string(spec.label), std::string(spec.name), spec.max, spec.min, spec.default_value};
    if (instance.params.contains(spec.name))
      row.value = instance.param_value_at(spec.name, 0.0).value_or(spec.default_value);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<EffectRow> clip_effect_rows(const std::vector<models::EffectInstance>& effects) {
  // An effect that sets no parameter shows the catalogue defaults: those rows
  // are built once and shared.
  static const std::unordered_map<std::string_view, RowModel<EffectParamRow>> default_rows = [] {
    std::unordered_map<std::string_view, RowModel<EffectParamRow>> rows;
    const models::EffectInstance bare;
    for (const models::EffectPreset& preset : models::effect_catalog())
      rows.try_emplace(preset.id, effect_param_rows(preset.params, bare));
    return rows;
  }();
  std::vector<EffectRow> rows;
  rows.reserve(effects.size());
  for (const models::EffectInstance& effect : effects) {
    EffectRow row{effect.effect_id, effect.effect_id, {}};
    if (const models::EffectPreset* preset = models::effect_by_id(effect.effect_id)) {
      row.name = std::string(preset->display_name);
      const auto shared = default_rows.find(preset->id);
      row.params = effect.params.empty() && shared != default_rows.end()
                       ? shared->second
                       : RowModel<EffectParamRow>(effect_param_rows(preset->params, effect));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string clip_duration_text(std::int64_t value, models::Rational rate) {
  const double seconds = std::max(0.0, seconds_of(value, rate));
  if (seconds < 60.0) return fmt::format("{:.1f}s", seconds);
  const std::int64_t whole = models::round_saturating(seconds);
  if (whole > 3599) return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string clip_speed_text(const Clip& clip) {
  const double speed = clip_speed(clip);
  const bool curve = curve_changes_speed(clip.speed_curve);
  if (clip.speed.num == clip.speed.den && !clip.reversed && !curve) return {};
  std::string text;
  double value = speed;
  std::string_view prefix;
  bool badge = true;
  if (curve) {
    value = models::speed_curve_integral(clip.speed_curve, 1.0) * speed;
    prefix = "~";
  } else if (std::fabs(speed - 1.0) <= speed_epsilon) {
    badge = false;
  }
  if (badge) {
    std::string digits = fmt::format("{:.2f}", value);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    text = fmt::format("{}{}x", prefix, digits);
  }
  if (clip.reversed) text += text.empty() ? "R" : " R";
  return text;
}

std::string clip_volume_path(const Clip& clip) {
  if (clip.volume.is_constant()) return {};
  // The x texts are the same for every envelope.
  static const std::array<std::string, envelope_points> x_texts = [] {
    std::array<std::string, envelope_points> texts;
    for (int i = 0; i < envelope_points; ++i) {
      texts[i] = i == 0 ? "M " : " L ";
      append_one_decimal(texts[i], static_cast<double>(i) / 48.0 * 1000.0);
      texts[i] += ' ';
    }
    return texts;
  }();
  const std::int64_t last = std::max<std::int64_t>(clip.timeline.duration.value - 1, 0);
  // Built in one buffer: at most 49 x 15 bytes.
  std::array<char, 1024> buffer;
  std::size_t used = 0;
  for (int i = 0; i < envelope_points; ++i) {
    const double t = static_cast<double>(i) / 48.0;
    const std::int64_t tick = models::round_saturating(t * static_cast<double>(last));
    const float v = clip.volume.value_at(static_cast<double>(tick), 1.0f);
    const double y = (1.0 - std::clamp(static_cast<double>(v) * 0.5, 0.0, 1.0)) * 1000.0;
    const std::string& x = x_texts[i];
    std::memcpy(buffer.data() + used, x.data(), x.size());
    used += x.size();
    char* const at = buffer.data() + used;
    char* const limit = buffer.data() + buffer.size();
    // y lies within 0..1000 unless the volume is NaN.
    char* const end = y >= 0.0 && y <= 1000.0 ? write_one_decimal(at, limit, y)
                                              : std::to_chars(at, limit, y, std::chars_format::fixed, 1).ptr;
    used = static_cast<std::size_t>(end - buffer.data());
  }
  return std::string(buffer.data(), used);
}

std::pair<std::int32_t, std::int32_t> media_trim_room(const models::Project& project, const Clip& clip) {
  const auto* media = clip.content.get_if<ClipSource::Media>();
  if (media == nullptr) return {unlimited_room, unlimited_room};
  const models::MediaSource* source = project.media(media->media);
  if (source == nullptr) return {0, 0};
  if (source->is_image) return {unlimited_room, unlimited_room};

  const models::Rational m = source->frame_rate;
  const models::Rational t = project.timeline.frame_rate;
  const bool same = m == t;
  constexpr __int128 i64_top = static_cast<__int128>(INT64_MAX);
  const auto room = [&](__int128 raw) -> std::int32_t {
    if (!m.is_positive()) return 0;
    const __int128 a = std::clamp<__int128>(same ? raw : raw - 1, 0, i64_top);
    if (!t.is_positive()) return 0;
    if (same) return saturate_i32(a);
    const __int128 to_timeline_num = static_cast<__int128>(m.den) * t.num;
    const __int128 to_timeline_den = static_cast<__int128>(m.num) * t.den;
    __int128 n = div_round_half_away(a * to_timeline_num, to_timeline_den);
    while (n >= 1 && div_round_half_away(n * to_timeline_den, to_timeline_num) > a) --n;
    return saturate_i32(n);
  };
  const __int128 start = media->source.start.value;
  const __int128 rest = static_cast<__int128>(source->duration.value) - (start + media->source.duration.value);
  return {room(start), room(rest)};
}

std::pair<std::string, std::string> lut_display(const std::string& path) {
  std::string stem = utf8_lossy(file_stem_of(std::filesystem::path(path)).value_or(path));
  std::string_view rest = stem;
  if (rest.starts_with("morvane-")) rest.remove_prefix(8);
  std::string name;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("-_ ");
    const std::string_view piece = rest.substr(0, cut);
    if (!piece.empty()) {
      if (!name.empty()) name += ' ';
      name += capitalise(piece);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return {std::move(stem), std::move(name)};
}

TextStyleView text_style_view(const models::TextStyle* style) {
  TextStyleView view;
  if (style == nullptr) return view;
  view.font = style->font;
  view.align_h = static_cast<std::int32_t>(style->align_h);
  view.align_v = static_cast<std::int32_t>(style->align_v);
  view.text_case = static_cast<std::int32_t>(style->text_case);
  view.fill = style->fill;
  view.size = style->size;
  view.letter_spacing = style->letter_spacing;
  view.line_spacing = style->line_spacing;
  view.bold = style->bold;
  view.italic = style->italic;
  view.underline = style->underline;
  view.wrap = style->wrap;
  if (style->stroke) {
    view.has_stroke = true;
    view.stroke_color = opaque(style->stroke->rgba);
    view.stroke_width = style->stroke->width;
  }
  if (style->background) {
    view.has_background = true;
    view.background = opaque(style->background->rgba);
    view.background_opacity = static_cast<float>(style->background->rgba[3]) / 255.0f;
    view.background_radius = style->background->radius;
  }
  if (style->shadow) {
    view.has_shadow = true;
    view.shadow_color = opaque(style->shadow->rgba);
    view.shadow_opacity = static_cast<float>(style->shadow->rgba[3]) / 255.0f;
    view.shadow_blur = style->shadow->blur;
    view.shadow_distance = style->shadow->distance;
  }
  return view;
}

ClipRow build_clip_row(const models::Project& project, const Clip& clip, models::TrackKind track_kind,
                       const ContentSizes& content_sizes) {
  ClipRow row;
  fill_clip_row(row, project, clip, track_kind, content_sizes);
  return row;
}

void fill_clip_row(ClipRow& row, const models::Project& project, const Clip& clip, models::TrackKind track_kind,
                   const ContentSizes& content_sizes) {
  row.id = std::to_string(clip.id.value);
  if (clip.link) row.link_id = std::to_string(*clip.link);

  if (const auto* media = clip.content.get_if<ClipSource::Media>())
    fill_media(row, project, clip, *media);
  else
    fill_generated(row, clip, clip.content.get_if<ClipSource::Generated>()->generator, content_sizes);

  const models::TimeRange& span = clip.timeline;
  row.length = saturate_i32(span.duration.value);
  row.length_num = span.duration.rate.num;
  row.length_den = span.duration.rate.den;
  row.start = saturate_i32(span.start.value);
  row.start_num = span.start.rate.num;
  row.start_den = span.start.rate.den;
  row.timeline_start = row.start;
  row.timeline_start_num = row.start_num;
  row.timeline_start_den = row.start_den;
  std::tie(row.head_room, row.tail_room) = media_trim_room(project, clip);
  row.fade_in = static_cast<float>(seconds_of(clip.fade_in, span.start.rate));
  row.fade_out = static_cast<float>(seconds_of(clip.fade_out, span.start.rate));
  {
    std::vector<std::int32_t> beats;
    for (const std::int64_t beat : clip.timeline_beats()) beats.push_back(saturate_i32(beat));
    row.beats = RowModel<std::int32_t>(std::move(beats));
  }
  row.duration_text = clip_duration_text(span.duration.value, span.duration.rate);
  row.speed_text = clip_speed_text(clip);
  row.volume_path = clip_volume_path(clip);

  const models::ClipTransform at_start = clip.transform.evaluate(0);
  row.anchor_x = at_start.anchor_point[0];
  row.anchor_y = at_start.anchor_point[1];
  row.opacity = at_start.opacity;
  row.position_x = at_start.position[0];
  row.position_y = at_start.position[1];
  row.rotation = at_start.rotation;
  row.scale = at_start.scale;

  const std::int64_t start = span.start.value;
  row.kf_anchor = keyframe_rows(clip.transform.anchor_point, start);
  row.kf_opacity = keyframe_rows(clip.transform.opacity, start);
  row.kf_position = keyframe_rows(clip.transform.position, start);
  row.kf_rotation = keyframe_rows(clip.transform.rotation, start);
  row.kf_scale = keyframe_rows(clip.transform.scale, start);
  row.kf_volume = keyframe_rows(clip.volume, start);
  row.kf_speed = speed_keyframe_rows(clip.speed_curve);

  row.volume = clip.volume.value_at(0.0, 1.0f);
  row.volume_keyed = !clip.volume.is_constant();
  row.preserve_pitch = clip.preserve_pitch;
  row.denoise = clip.denoise;

  row.speed = static_cast<float>(clip_speed(clip));
  row.speed_curve_mean = static_cast<float>(models::speed_curve_integral(clip.speed_curve, 1.0));
  row.has_speed_curve = curve_changes_speed(clip.speed_curve);
  if (row.has_speed_curve) row.speed_samples = speed_samples(clip.speed_curve);
  row.reversed = clip.reversed;

  fill_look(row, clip);
  row.effects = RowModel<EffectRow>(clip_effect_rows(clip.effects));
  fill_capabilities(row, project, clip, track_kind);
}

}  // namespace morvane::desktop::timeline
