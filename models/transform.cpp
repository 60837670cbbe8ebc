#include "models/transform.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"

namespace morvane::models {
namespace {

ModelError bad_transform(const char* text) { return ModelError::InvalidTransform{text}; }
ModelError bad_parameter(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

bool finite(const Vec2& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

// The parameter an edit addresses, with its checked new value.
struct Addressed {
  Param<Vec2>* pair = nullptr;
  Param<float>* scalar = nullptr;
  Vec2 pair_value{};
  float scalar_value = 0;
};

ModelResult<Addressed> address(AnimatedTransform& t, const ParamTarget& target, const ParamValue& value) {
  auto want_pair = [&]() -> ModelResult<Vec2> {
    if (auto* v = value.get_if<ParamValue::Vec2>()) return v->value;
    return std::unexpected(bad_parameter("expected a vec2 value"));
  };
  auto want_scalar = [&]() -> ModelResult<float> {
    if (auto* v = value.get_if<ParamValue::Scalar>()) {
      if (!std::isfinite(v->value)) return std::unexpected(bad_transform("non-finite component"));
      return v->value;
    }
    return std::unexpected(bad_parameter("expected a scalar value"));
  };

  if (target.is<ParamTarget::Position>()) {
    const Vec2 v = MORVANE_TRY(want_pair());
    if (!finite(v)) return std::unexpected(bad_transform("non-finite component"));
    return Addressed{&t.position, nullptr, v, 0};
  }
  if (target.is<ParamTarget::AnchorPoint>()) {
    const Vec2 v = MORVANE_TRY(want_pair());
    if (!finite(v)) return std::unexpected(bad_transform("non-finite anchor"));
    return Addressed{&t.anchor_point, nullptr, v, 0};
  }
  if (target.is<ParamTarget::Scale>()) {
    const float v = MORVANE_TRY(want_scalar());
    if (v <= 0.0f) return std::unexpected(bad_transform("scale must be positive"));
    return Addressed{nullptr, &t.scale, {}, v};
  }
  if (target.is<ParamTarget::Rotation>()) {
    const float v = MORVANE_TRY(want_scalar());
    return Addressed{nullptr, &t.rotation, {}, v};
  }
  if (target.is<ParamTarget::Opacity>()) {
    const float v = MORVANE_TRY(want_scalar());
    if (v < 0.0f || v > 1.0f) return std::unexpected(bad_transform("opacity must be in 0..=1"));
    return Addressed{nullptr, &t.opacity, {}, v};
  }
  return std::unexpected(bad_parameter("parameter is not a clip transform property"));
}

}  // namespace

Status<ModelError> validate_transform(const ClipTransform& v) {
  const float all[] = {v.position[0], v.position[1], v.anchor_point[0], v.anchor_point[1],
                       v.scale,       v.rotation,    v.opacity};
  for (float f : all)
    if (!std::isfinite(f)) return std::unexpected(bad_transform("non-finite component"));
  if (v.scale <= 0.0f) return std::unexpected(bad_transform("scale must be positive"));
  if (v.opacity < 0.0f || v.opacity > 1.0f) return std::unexpected(bad_transform("opacity must be in 0..=1"));
  return {};
}

namespace {
template <class T>
void set_value_at(Param<T>& p, const T& value, std::int64_t tick) {
  if (p.is_constant()) p.set_constant(value);
  else p.set_keyframe(tick, value, Easing::linear());
}
}  // namespace

void AnimatedTransform::set_values_at(const ClipTransform& values, std::int64_t tick) {
  set_value_at(position, values.position, tick);
  set_value_at(anchor_point, values.anchor_point, tick);
  set_value_at(scale, values.scale, tick);
  set_value_at(rotation, values.rotation, tick);
  set_value_at(opacity, values.opacity, tick);
}

void AnimatedTransform::set_all_constant(const ClipTransform& values) {
  position.set_constant(values.position);
  anchor_point.set_constant(values.anchor_point);
  scale.set_constant(values.scale);
  rotation.set_constant(values.rotation);
  opacity.set_constant(values.opacity);
}

Status<ModelError> AnimatedTransform::set_param_constant(const ParamTarget& target, const ParamValue& value) {
  const Addressed a = MORVANE_TRY(address(*this, target, value));
  if (a.pair) a.pair->set_constant(a.pair_value);
  else a.scalar->set_constant(a.scalar_value);
  return {};
}

Status<ModelError> AnimatedTransform::set_param_keyframe(const ParamTarget& target, std::int64_t tick,
                                                         const ParamValue& value, Easing easing) {
  MORVANE_TRY_VOID(easing.validate());
  const Addressed a = MORVANE_TRY(address(*this, target, value));
  if (a.pair) a.pair->set_keyframe(tick, a.pair_value, easing);
  else a.scalar->set_keyframe(tick, a.scalar_value, easing);
  return {};
}

Status<ModelError> AnimatedTransform::remove_param_keyframe(const ParamTarget& target, std::int64_t tick) {
  bool removed = false;
  if (target.is<ParamTarget::Position>()) removed = position.remove_keyframe(tick);
  else if (target.is<ParamTarget::AnchorPoint>()) removed = anchor_point.remove_keyframe(tick);
  else if (target.is<ParamTarget::Scale>()) removed = scale.remove_keyframe(tick);
  else if (target.is<ParamTarget::Rotation>()) removed = rotation.remove_keyframe(tick);
  else if (target.is<ParamTarget::Opacity>()) removed = opacity.remove_keyframe(tick);
  else return std::unexpected(bad_parameter("parameter is not a clip transform property"));
  if (!removed) return std::unexpected(bad_parameter(fmt::format("no {} keyframe at tick {}", target.name(), tick)));
  return {};
}

Status<ModelError> AnimatedTransform::shift_keyframes(std::int64_t delta) {
  MORVANE_TRY_VOID(position.check_shift(delta));
  MORVANE_TRY_VOID(anchor_point.check_shift(delta));
  MORVANE_TRY_VOID(scale.check_shift(delta));
  MORVANE_TRY_VOID(rotation.check_shift(delta));
  MORVANE_TRY_VOID(opacity.check_shift(delta));
  MORVANE_TRY_VOID(position.shift_keyframes(delta));
  MORVANE_TRY_VOID(anchor_point.shift_keyframes(delta));
  MORVANE_TRY_VOID(scale.shift_keyframes(delta));
  MORVANE_TRY_VOID(rotation.shift_keyframes(delta));
  return opacity.shift_keyframes(delta);
}

void AnimatedTransform::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("position");
  position.write_json(w);
  const Vec2* anchor = anchor_point.constant_value();
  if (anchor == nullptr || *anchor != Vec2{0.5f, 0.5f}) {
    w.key("anchor_point");
    anchor_point.write_json(w);
  }
  w.key("scale");
  scale.write_json(w);
  w.key("rotation");
  rotation.write_json(w);
  w.key("opacity");
  opacity.write_json(w);
  w.end_object();
}

json::Result<AnimatedTransform> AnimatedTransform::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "AnimatedTransform", 5));
  AnimatedTransform out;
  out.position = MORVANE_TRY(r.with_default("position", Param<Vec2>::from_json, out.position));
  out.anchor_point = MORVANE_TRY(r.with_default("anchor_point", Param<Vec2>::from_json, out.anchor_point));
  out.scale = MORVANE_TRY(r.with_default("scale", Param<float>::from_json, out.scale));
  out.rotation = MORVANE_TRY(r.with_default("rotation", Param<float>::from_json, out.rotation));
  out.opacity = MORVANE_TRY(r.with_default("opacity", Param<float>::from_json, out.opacity));
  return out;
}

}  // namespace morvane::models
