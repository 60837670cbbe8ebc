#include "models/shape_params.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_format.hpp"
#include "core/white_space.hpp"
#include "models/catalog.hpp"

namespace morvane::models {
namespace {

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

Status<ModelError> check_corner_count(std::string_view what, std::uint32_t count) {
  if (count >= 3 && count <= max_shape_corners) return {};
  return std::unexpected(invalid(fmt::format("{} must be in 3..={}", what, max_shape_corners)));
}

// The keyframe-list check, then `rule` on every value.
template <class F>
Status<ModelError> check_param(const Param<float>& p, F&& rule) {
  MORVANE_TRY_VOID(p.validate());
  return p.check_values(rule);
}

}  // namespace

Status<ModelError> check_shape_size(float v) {
  if (std::isfinite(v) && v > 0.0f && v <= max_shape_extent) return {};
  return std::unexpected(invalid(fmt::format("shape size must be positive and at most {} reference px",
                                             display_number(max_shape_extent))));
}

Status<ModelError> check_corner_radius(float v) {
  if (std::isfinite(v) && v >= 0.0f && v <= max_shape_extent) return {};
  return std::unexpected(
      invalid(fmt::format("corner radius must be in 0..={} reference px", display_number(max_shape_extent))));
}

Status<ModelError> check_stroke_width(float v) {
  if (std::isfinite(v) && v >= 0.0f && v <= max_stroke_width) return {};
  return std::unexpected(
      invalid(fmt::format("stroke width must be in 0..={} reference px", display_number(max_stroke_width))));
}

Status<ModelError> check_star_inner_ratio(float v) {
  if (std::isfinite(v) && v >= 0.0f && v <= 1.0f) return {};
  return std::unexpected(invalid(fmt::format("{} must be in 0..=1", "star inner_ratio")));
}

Status<ModelError> check_shape_path(const ShapePath& path) {
  if (path.points.size() < 2) return std::unexpected(invalid("shape path needs at least 2 points"));
  for (const auto& point : path.points) {
    for (const Vec2* pair : {&point.anchor, &point.handle_in, &point.handle_out}) {
      for (float v : *pair) {
        if (!(std::isfinite(v) && std::fabs(v) <= max_shape_extent))
          return std::unexpected(invalid(fmt::format("shape path coordinate out of range (|v| <= {})",
                                                     display_number(max_shape_extent))));
      }
    }
  }
  return {};
}

// ---- the whole check ---------------------------------------------------------------

Status<ModelError> Generator::validate_shape() const {
  if (const auto* sticker = get_if<Sticker>()) {
    if (sticker->asset.empty() || sticker_by_id(sticker->asset) != nullptr) return {};
    return std::unexpected(invalid(fmt::format("unknown sticker '{}'", sticker->asset)));
  }
  if (const auto* lottie = get_if<Lottie>()) {
    if (trim_white_space(lottie->path).empty()) return std::unexpected(invalid("empty lottie path"));
    if (lottie->width == 0 || lottie->height == 0)
      return std::unexpected(invalid("lottie intrinsic size must be non-zero"));
    return {};
  }
  const auto* s = get_if<Shape>();
  if (s == nullptr) return {};
  if (const auto* polygon = s->shape.get_if<models::Shape::Polygon>()) {
    MORVANE_TRY_VOID(check_corner_count("polygon sides", polygon->sides));
  } else if (const auto* star = s->shape.get_if<models::Shape::Star>()) {
    MORVANE_TRY_VOID(check_corner_count("star points", star->points));
    MORVANE_TRY_VOID(check_param(star->inner_ratio, check_star_inner_ratio));
  } else if (const auto* path = s->shape.get_if<models::Shape::Path>()) {
    MORVANE_TRY_VOID(check_shape_path(path->path));
  }
  MORVANE_TRY_VOID(s->rgba.validate());
  MORVANE_TRY_VOID(check_param(s->width, check_shape_size));
  MORVANE_TRY_VOID(check_param(s->height, check_shape_size));
  MORVANE_TRY_VOID(check_param(s->corner_radius, check_corner_radius));
  if (s->stroke) {
    MORVANE_TRY_VOID(s->stroke->rgba.validate());
    MORVANE_TRY_VOID(check_param(s->stroke->width, check_stroke_width));
  }
  return {};
}

// ---- single-value edits ------------------------------------------------------------

namespace {

// The value a shape parameter edit addresses, with its checked new value.
// `value` is null for a removal, which checks no value.
struct Addressed {
  Param<float>* scalar = nullptr;
  Param<Rgba>* colour = nullptr;
  float scalar_value = 0;
  Rgba colour_value{};
};

ModelResult<Addressed> address(Generator& g, ShapeParam param, const ParamValue* value) {
  auto* s = g.get_if<Generator::Shape>();
  if (s == nullptr) return std::unexpected(invalid("shape parameters apply only to shape generator clips"));

  auto scalar = [&](Param<float>& target, Status<ModelError> (*rule)(float)) -> ModelResult<Addressed> {
    if (value == nullptr) return Addressed{&target, nullptr, 0, {}};
    const auto* v = value->get_if<ParamValue::Scalar>();
    if (v == nullptr) return std::unexpected(invalid("expected a scalar value"));
    MORVANE_TRY_VOID(rule(v->value));
    return Addressed{&target, nullptr, v->value, {}};
  };
  auto colour = [&](Param<Rgba>& target) -> ModelResult<Addressed> {
    if (value == nullptr) return Addressed{nullptr, &target, 0, {}};
    const auto* v = value->get_if<ParamValue::Rgba>();
    if (v == nullptr) return std::unexpected(invalid("expected a color value"));
    return Addressed{nullptr, &target, 0, v->value};
  };
  auto stroke = [&]() -> ModelResult<ShapeStroke*> {
    if (!s->stroke) return std::unexpected(invalid("shape has no stroke \u2014 set one via SetGenerator first"));
    return &*s->stroke;
  };

  switch (param) {
    case ShapeParam::Width: return scalar(s->width, check_shape_size);
    case ShapeParam::Height: return scalar(s->height, check_shape_size);
    case ShapeParam::CornerRadius: return scalar(s->corner_radius, check_corner_radius);
    case ShapeParam::InnerRatio: {
      auto* star = s->shape.get_if<Shape::Star>();
      if (star == nullptr) return std::unexpected(invalid("inner_ratio applies only to star shapes"));
      return scalar(star->inner_ratio, check_star_inner_ratio);
    }
    case ShapeParam::Fill: return colour(s->rgba);
    case ShapeParam::StrokeColor: return colour(MORVANE_TRY(stroke())->rgba);
    case ShapeParam::StrokeWidth: return scalar(MORVANE_TRY(stroke())->width, check_stroke_width);
  }
  return std::unexpected(invalid("shape parameters apply only to shape generator clips"));
}

}  // namespace

Status<ModelError> Generator::set_shape_param_constant(ShapeParam param, const ParamValue& value) {
  const Addressed a = MORVANE_TRY(address(*this, param, &value));
  if (a.scalar) a.scalar->set_constant(a.scalar_value);
  else a.colour->set_constant(a.colour_value);
  return {};
}

Status<ModelError> Generator::set_shape_param_keyframe(ShapeParam param, std::int64_t tick, const ParamValue& value,
                                                       Easing easing) {
  MORVANE_TRY_VOID(easing.validate());
  const Addressed a = MORVANE_TRY(address(*this, param, &value));
  if (a.scalar) a.scalar->set_keyframe(tick, a.scalar_value, easing);
  else a.colour->set_keyframe(tick, a.colour_value, easing);
  return {};
}

Status<ModelError> Generator::remove_shape_param_keyframe(ShapeParam param, std::int64_t tick) {
  const Addressed a = MORVANE_TRY(address(*this, param, nullptr));
  const bool removed = a.scalar ? a.scalar->remove_keyframe(tick) : a.colour->remove_keyframe(tick);
  if (!removed) return std::unexpected(invalid(fmt::format("no {} keyframe at tick {}", to_string(param), tick)));
  return {};
}

Status<ModelError> Generator::shift_keyframes(std::int64_t offset) {
  auto* s = get_if<Shape>();
  if (s == nullptr) return {};
  auto* star = s->shape.get_if<models::Shape::Star>();
  // Every value is checked before any moves, so an overflow changes nothing.
  auto each = [&](auto&& visit) -> Status<ModelError> {
    MORVANE_TRY_VOID(visit(s->rgba));
    MORVANE_TRY_VOID(visit(s->width));
    MORVANE_TRY_VOID(visit(s->height));
    MORVANE_TRY_VOID(visit(s->corner_radius));
    if (star) MORVANE_TRY_VOID(visit(star->inner_ratio));
    if (s->stroke) {
      MORVANE_TRY_VOID(visit(s->stroke->rgba));
      MORVANE_TRY_VOID(visit(s->stroke->width));
    }
    return {};
  };
  MORVANE_TRY_VOID(each([&](const auto& p) { return p.check_shift(offset); }));
  return each([&](auto& p) { return p.shift_keyframes(offset); });
}

}  // namespace morvane::models
