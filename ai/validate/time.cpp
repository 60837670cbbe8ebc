#include "ai/validate/time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "ai/wire/wire_value.hpp"
#include "core/number_format.hpp"

namespace morvane::ai {

namespace {

constexpr double max_exact_ticks = 9007199254740992.0;  // 2^53

std::unexpected<std::string> reject(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

std::string plain_number(double value) { return display_number(value); }
std::string plain_number(float value) { return display_number(value); }
std::string three_decimals(double value) { return fmt::format("{:.3f}", value); }

double ticks_to_seconds(std::int64_t ticks, models::Rational rate) noexcept {
  if (rate.num == 0) return 0.0;
  return static_cast<double>(ticks) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

Checked<std::int64_t> seconds_to_ticks_at(double seconds, models::Rational rate, std::string_view name) {
  if (!std::isfinite(seconds)) return reject(fmt::format("{} must be a finite number", name));
  const double t = seconds * static_cast<double>(rate.num) / static_cast<double>(rate.den);
  // A NaN quotient (a 0/0 rate) fails this test as well.
  if (!(std::fabs(t) <= max_exact_ticks))
    return reject(fmt::format("{} of {}s is out of range", name, plain_number(seconds)));
  return static_cast<std::int64_t>(std::round(t));
}

Checked<models::RationalTime> seconds_to_ticks(const models::Project& project, double seconds,
                                               std::string_view name) {
  const models::Rational rate = project.timeline.frame_rate;
  auto ticks = seconds_to_ticks_at(seconds, rate, name);
  if (!ticks) return std::unexpected(std::move(ticks).error());
  return models::RationalTime{*ticks, rate};
}

CheckStatus check_not_negative(double seconds, std::string_view name) {
  if (seconds < 0) return reject(fmt::format("{} must not be negative (got {}s)", name, plain_number(seconds)));
  return {};
}

Checked<models::Rational> check_speed(double speed) {
  if (!std::isfinite(speed) || speed < 0.05 || speed > 100.0)
    return reject(fmt::format("speed must be between 0.05 and 100 (got {})", plain_number(speed)));
  const double scaled = std::round(speed * 100.0);
  const auto n = static_cast<std::int32_t>(
      std::clamp(scaled, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  std::int32_t a = n < 0 ? -n : n;
  std::int32_t b = 100;
  while (b != 0) {
    const std::int32_t r = a % b;
    a = b;
    b = r;
  }
  const std::int32_t g = a < 2 ? 1 : a;
  return models::Rational{n / g, 100 / g};
}

Checked<models::TimeRange> check_timeline_range(const models::Project& project, double start, double duration) {
  if (auto ok = check_not_negative(start, "start"); !ok) return std::unexpected(std::move(ok).error());
  if (duration <= 0)
    return reject(fmt::format("duration must be positive (got {}s)", plain_number(duration)));
  auto start_tick = seconds_to_ticks(project, start, "start");
  if (!start_tick) return std::unexpected(std::move(start_tick).error());
  auto length = seconds_to_ticks(project, duration, "duration");
  if (!length) return std::unexpected(std::move(length).error());
  if (length->value < 1) length->value = 1;
  return models::TimeRange{*start_tick, *length};
}

Checked<SourcePlacement> check_source_range(const models::Project& project, const models::MediaSource& media,
                                            double source_start, double source_duration, double start,
                                            std::string_view start_name) {
  if (auto ok = check_not_negative(source_start, "source_start"); !ok) return std::unexpected(std::move(ok).error());
  if (source_duration <= 0)
    return reject(fmt::format("source_duration must be positive (got {}s)", plain_number(source_duration)));
  if (auto ok = check_not_negative(start, start_name); !ok) return std::unexpected(std::move(ok).error());
  const models::Rational rate = media.frame_rate;
  auto in_tick = seconds_to_ticks_at(source_start, rate, "source_start");
  if (!in_tick) return std::unexpected(std::move(in_tick).error());
  auto length = seconds_to_ticks_at(source_duration, rate, "source_duration");
  if (!length) return std::unexpected(std::move(length).error());
  if (*length < 1) *length = 1;
  // Both are at most 2^53, so the sum cannot overflow.
  if (*in_tick + *length > media.duration.value)
    return reject(fmt::format("source range {}s + {}s exceeds media {} which is {}s long", three_decimals(source_start),
                              three_decimals(source_duration), media.id.value,
                              three_decimals(ticks_to_seconds(media.duration.value, rate))));
  auto start_tick = seconds_to_ticks(project, start, start_name);
  if (!start_tick) return std::unexpected(std::move(start_tick).error());
  return SourcePlacement{models::TimeRange{{*in_tick, rate}, {*length, rate}}, *start_tick};
}

Checked<models::RationalTime> check_keyframe_time(const models::Project& project, const models::Clip& clip,
                                                  double at) {
  auto tick = seconds_to_ticks(project, at, "at");
  if (!tick) return tick;
  const std::int64_t first = clip.timeline.start.value;
  const std::int64_t end = models::saturating_end(clip.timeline);
  if (tick->value < first || tick->value >= end) {
    const models::Rational rate = project.timeline.frame_rate;
    return reject(fmt::format("keyframe position {}s is outside clip {} ({}s to {}s)", three_decimals(at),
                              clip.id.value, three_decimals(ticks_to_seconds(first, rate)),
                              three_decimals(ticks_to_seconds(end, rate))));
  }
  return tick;
}

Checked<std::int64_t> check_fade(models::Rational rate, const models::Clip& clip, std::int64_t current,
                                 std::optional<double> seconds, std::string_view name) {
  if (!seconds) return current;
  if (auto ok = check_not_negative(*seconds, name); !ok) return std::unexpected(std::move(ok).error());
  auto ticks = seconds_to_ticks_at(*seconds, rate, name);
  if (!ticks) return ticks;
  const std::int64_t length = clip.timeline.duration.value;
  if (*ticks > length)
    return reject(fmt::format("{} of {}s is longer than clip {} ({}s)", name, plain_number(*seconds), clip.id.value,
                              three_decimals(ticks_to_seconds(length, rate))));
  return ticks;
}

Checked<float> check_crop_side(std::optional<double> given, float current, std::string_view name) {
  if (!given) return current;
  const double v = *given;
  if (!std::isfinite(v) || v < 0.0 || v >= 1.0)
    return reject(fmt::format("{} must be a fraction between 0 and 1 (got {})", name, plain_number(v)));
  return static_cast<float>(v);
}

Checked<float> check_unit_signed(double value, std::string_view name) {
  if (!std::isfinite(value) || std::fabs(value) > 1.0)
    return reject(fmt::format("{} must be between -1 and 1 (got {})", name, plain_number(value)));
  return static_cast<float>(value);
}

Checked<float> narrow_finite(double value, std::string_view name) {
  const auto narrowed = static_cast<float>(value);
  if (std::isfinite(value) && !std::isfinite(narrowed))
    return reject(fmt::format("{} must be a finite number", name));
  return narrowed;
}

std::string_view clip_param_name(wire::WireClipParam param) noexcept {
  static constexpr std::string_view names[] = {"Position", "Scale", "Rotation", "Opacity", "Volume"};
  return names[static_cast<std::size_t>(param)];
}

Checked<models::ParamValue> param_value(wire::WireClipParam param, std::optional<double> value,
                                        std::optional<wire::Pair> position) {
  if (param == wire::WireClipParam::Position) {
    if (!position) return reject("param 'position' needs the 'position' argument as [x, y]");
    auto x = narrow_finite((*position)[0], "position");
    if (!x) return std::unexpected(std::move(x).error());
    auto y = narrow_finite((*position)[1], "position");
    if (!y) return std::unexpected(std::move(y).error());
    return models::ParamValue(models::ParamValue::Vec2{{*x, *y}});
  }
  if (!value)
    return reject(fmt::format("param '{}' needs the 'value' argument (a number)", clip_param_name(param)));
  auto v = narrow_finite(*value, "value");
  if (!v) return std::unexpected(std::move(v).error());
  return models::ParamValue(models::ParamValue::Scalar{*v});
}

namespace {

// Finite and within 0..=1; NaN fails.
bool is_unit(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

}  // namespace

Checked<models::Mask> mask_from_wire(const wire::WireMask& mask) {
  const double feather = mask.feather.value_or(0.0);
  if (!is_unit(feather))
    return reject(fmt::format("mask feather must be between 0 and 1 (got {})", plain_number(feather)));
  models::Mask out{static_cast<models::MaskKind>(mask.kind), static_cast<float>(feather), mask.invert.value_or(false)};
  if (auto ok = out.validate(); !ok) return reject(ok.error().message());
  return out;
}

Checked<models::ChromaKey> chroma_from_wire(const wire::WireChromaKey& chroma) {
  const double strength = chroma.strength.value_or(0.0);
  if (!is_unit(strength))
    return reject(fmt::format("chroma strength must be between 0 and 1 (got {})", plain_number(strength)));
  const double shadow = chroma.shadow.value_or(0.0);
  if (!is_unit(shadow))
    return reject(fmt::format("chroma shadow must be between 0 and 1 (got {})", plain_number(shadow)));
  models::ChromaKey out{chroma.rgb, static_cast<float>(strength), static_cast<float>(shadow)};
  if (auto ok = out.validate(); !ok) return reject(ok.error().message());
  return out;
}

Checked<models::Filter> filter_from_wire(const wire::WireFilter& filter) {
  const double intensity = filter.intensity.value_or(0.8);
  if (!is_unit(intensity))
    return reject(fmt::format("filter intensity must be between 0 and 1 (got {})", plain_number(intensity)));
  models::Filter out{filter.id, static_cast<float>(intensity)};
  if (auto ok = out.validate(); !ok) {
    if (models::filter_by_id(filter.id) == nullptr)
      return reject(fmt::format(
          "unknown filter '{}'; available filters: vivid, warm, cool, mono, fade, chrome, noir, sunset, forest, berry",
          wire::printable_name(filter.id)));
    return reject(ok.error().message());
  }
  return out;
}

CheckStatus check_generator_size(const wire::WireGenerator& generator) {
  const auto* shape = std::get_if<wire::WireGenerator::Shape>(&generator.content);
  if (shape == nullptr) return {};
  const std::pair<const std::optional<float>*, std::string_view> sizes[] = {{&shape->width, "width"},
                                                                            {&shape->height, "height"}};
  for (const auto& [size, name] : sizes) {
    if (!*size) continue;
    const float v = **size;
    if (!std::isfinite(v)) return reject(fmt::format("{} must be a finite number", name));
    if (!(v > 0.0f)) return reject(fmt::format("{} must be positive (got {})", name, plain_number(v)));
  }
  return {};
}

models::Generator generator_from_wire(const wire::WireGenerator& generator, const models::Generator* current) {
  using models::Generator;
  struct Build {
    const Generator* current;
    Generator operator()(const wire::WireGenerator::Text& text) const {
      Generator::Text out{text.content, {}};
      if (current != nullptr)
        if (const auto* now = current->get_if<Generator::Text>()) out.style = now->style;
      return out;
    }
    Generator operator()(const wire::WireGenerator::Solid& solid) const { return Generator::SolidColor{solid.rgba}; }
    Generator operator()(const wire::WireGenerator::Shape& shape) const {
      constexpr float default_size = 200.0f;
      Generator::Shape out;
      if (shape.shape == wire::WireShape::Ellipse) out.shape = models::Shape::Ellipse{};
      else out.shape = models::Shape::Rectangle{};
      out.rgba = models::Param<models::Rgba>::constant(shape.rgba);
      const auto* now = current != nullptr ? current->get_if<Generator::Shape>() : nullptr;
      float width = default_size;
      float height = default_size;
      if (now != nullptr) {
        const Generator::Shape::Values values = now->evaluate_at(0.0);
        width = values.width;
        height = values.height;
        out.corner_radius = now->corner_radius;
        out.stroke = now->stroke;
      } else {
        out.corner_radius = models::Param<float>::constant(0.0f);
        out.stroke.reset();
      }
      out.width = models::Param<float>::constant(shape.width.value_or(width));
      out.height = models::Param<float>::constant(shape.height.value_or(height));
      return out;
    }
  };
  return std::visit(Build{current}, generator.content);
}

}  // namespace morvane::ai
