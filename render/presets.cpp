#include "render/presets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/catalog.hpp"

namespace morvane::render {
namespace {

constexpr double kSlide = 0.18;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

void apply_delta(models::ClipTransform& tf, const AnimationDelta& d) {
  tf.position[0] += d.dx;
  tf.position[1] += d.dy;
  tf.scale *= d.scale;
  tf.rotation += d.rotation;
  tf.opacity = std::clamp(tf.opacity * d.opacity, 0.0f, 1.0f);
}

float clamp_grade(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

}  // namespace

double bounce_out(double e) {
  constexpr double n = 7.5625;
  if (e < 0.36363636363636365) return n * e * e;
  if (e < 0.7272727272727273) {
    const double u = e - 0.5454545454545454;
    return n * u * u + 0.75;
  }
  if (e < 0.9090909090909091) {
    const double u = e - 0.8181818181818182;
    return n * u * u + 0.9375;
  }
  const double u = e - 0.9545454545454546;
  return n * u * u + 0.984375;
}

AnimationDelta entrance_delta(std::string_view id, double e) {
  const auto f = [](double v) { return static_cast<float>(v); };
  if (id == "bounce") return {0, f(kSlide * 0.35 * (1 - e)), f(bounce_out(e)), 0, f(e)};
  if (id == "slide_up") return {0, f(kSlide * (1 - e)), 1, 0, f(e)};
  if (id == "fade_in") return {0, 0, 1, 0, f(e)};
  if (id == "zoom_in") return {0, 0, f(0.25 + 0.75 * e), 0, f(e)};
  if (id == "spin_in") return {0, 0, f(0.5 + 0.5 * e), f(-360.0 * (1 - e)), f(e)};
  return {};
}

AnimationDelta exit_delta(std::string_view id, double e) {
  const auto f = [](double v) { return static_cast<float>(v); };
  if (id == "drop") return {0, f(kSlide * 1.4 * e), f(1 - 0.35 * e), 0, f(1 - e)};
  if (id == "slide_down") return {0, f(kSlide * e), 1, 0, f(1 - e)};
  if (id == "fade_out") return {0, 0, 1, 0, f(1 - e)};
  if (id == "zoom_out") return {0, 0, f(1 - 0.75 * e), 0, f(1 - e)};
  if (id == "spin_out") return {0, 0, f(1 - 0.5 * e), f(360.0 * e), f(1 - e)};
  return {};
}

AnimationDelta combo_delta(std::string_view id, double o) {
  const auto f = [](double v) { return static_cast<float>(v); };
  const double u = std::sin(2.0 * std::numbers::pi * o);
  const double v = std::sin(std::numbers::pi * o);
  if (id == "pop") return {0, 0, f(1 + 0.12 * std::max(0.0, v)), 0, 1};
  if (id == "rock") return {0, 0, 1, f(6 * u), 1};
  if (id == "wave") return {f(0.015 * u), 0, 1, f(10 * u), 1};
  if (id == "pulse") return {0, 0, f(1 + 0.08 * u), 0, 1};
  if (id == "swing") return {0, 0, 1, f(12 * v), 1};
  if (id == "flicker") {
    const double eighth = 8 * o;
    return {0, 0, 1, 0, (eighth - std::floor(eighth)) < 0.5 ? 1.0f : 0.35f};
  }
  if (id == "breathe") return {0, 0, f(1 + 0.05 * u), 0, f(0.85 + 0.15 * 0.5 * (v + 1))};
  if (id == "text_fade") return {0, 0, 1, 0, f(0.65 + 0.35 * 0.5 * (v + 1))};
  if (id == "typewriter") return {0, 0, 1, 0, o < 0.85 ? 1.0f : 0.2f};
  if (id == "text_slide") return {f(0.02 * u), 0, 1, 0, 1};
  if (id == "text_bounce") return {0, f(0.03 * std::abs(u)), f(1 + 0.04 * std::abs(u)), 0, 1};
  return {};
}

void apply_clip_animations(models::ClipTransform& tf, const models::Clip& clip, std::int64_t t,
                           models::Rational rate) {
  const double x = static_cast<double>(t);
  if (clip.animation_combo) {
    double m = 9223372036854775808.0;
    if (rate.num != 0) m = std::max(1.0, std::round(static_cast<double>(rate.num) / rate.den));
    double o = std::fmod(x, m) / m;
    o -= std::trunc(o);
    apply_delta(tf, combo_delta(clip.animation_combo->id, o));
    return;
  }
  if (!clip.animation_in && !clip.animation_out) return;
  const std::int64_t g = std::max<std::int64_t>(clip.timeline.duration.value, 1);
  const std::int64_t h = models::animation_window(g, rate.num, rate.den);
  if (clip.animation_in && t < h) {
    const double p = clamp01(x / static_cast<double>(h));
    const double e = clamp01(p * (2 - p));
    apply_delta(tf, entrance_delta(clip.animation_in->id, e));
  }
  if (clip.animation_out && t >= g - h) {
    const double p = clamp01((x - static_cast<double>(g - h)) / static_cast<double>(std::max<std::int64_t>(1, h - 1)));
    const double e = clamp01(p * p);
    apply_delta(tf, exit_delta(clip.animation_out->id, e));
  }
}

Grade filter_preset_grade(std::string_view id) {
  struct Row {
    std::string_view id;
    Grade grade;
  };
  // brightness, contrast, saturation, exposure (never), temperature, tint
  static constexpr Row rows[] = {
      {"warm", {0.05f, 0, 0, 0, 0.4f, 0}},      {"cool", {0, 0, 0, 0, -0.4f, 0}},
      {"mono", {0, 0.1f, -1, 0, 0, 0}},         {"fade", {0.1f, -0.3f, -0.2f, 0, 0, 0}},
      {"noir", {-0.05f, 0.35f, -1, 0, 0, 0}},   {"chrome", {0.05f, 0.25f, 0.1f, 0, 0, 0}},
      {"sunset", {0, 0, 0.15f, 0, 0.5f, 0.1f}}, {"forest", {0.03f, 0, 0.2f, 0, 0, -0.25f}},
      {"vivid", {0, 0.15f, 0.45f, 0, 0, 0}},    {"berry", {0, 0, 0.25f, 0, -0.1f, 0.35f}},
  };
  for (const Row& row : rows)
    if (row.id == id) return row.grade;
  return {};
}

std::optional<Grade> look_grade(const models::Filter* filter, const models::ColorAdjustments& adjust) {
  float g = 0.0f;
  Grade preset{};
  if (filter != nullptr) {
    g = std::isfinite(filter->intensity) ? std::clamp(filter->intensity, 0.0f, 1.0f) : 0.0f;
    preset = filter_preset_grade(filter->id);
  }
  const Grade grade{
      clamp_grade(clamp_grade(adjust.brightness) + preset.brightness * g),
      clamp_grade(clamp_grade(adjust.contrast) + preset.contrast * g),
      clamp_grade(clamp_grade(adjust.saturation) + preset.saturation * g),
      clamp_grade(adjust.exposure),
      clamp_grade(clamp_grade(adjust.temperature) + preset.temperature * g),
      clamp_grade(preset.tint * g),
  };
  if (!grade.is_active()) return std::nullopt;
  return grade;
}

}  // namespace morvane::render
