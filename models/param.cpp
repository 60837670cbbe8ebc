#include "models/param.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/number_format.hpp"

namespace morvane::models {
namespace {

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

struct Point {
  float x;
  float y;
};

Point lerp(Point a, Point b, float t) noexcept { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The part of a cubic Bezier after t.
std::array<Point, 4> split_after(const std::array<Point, 4>& p, float t) noexcept {
  const Point p01 = lerp(p[0], p[1], t), p12 = lerp(p[1], p[2], t), p23 = lerp(p[2], p[3], t);
  const Point p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
  return {lerp(p012, p123, t), p123, p23, p[3]};
}

// The part of a cubic Bezier before t.
std::array<Point, 4> split_before(const std::array<Point, 4>& p, float t) noexcept {
  const Point p01 = lerp(p[0], p[1], t), p12 = lerp(p[1], p[2], t), p23 = lerp(p[2], p[3], t);
  const Point p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
  return {p[0], p01, p012, lerp(p012, p123, t)};
}

// The Bezier control values that reproduce each easing exactly.
std::array<float, 4> control_points(const Easing& e) noexcept {
  switch (e.kind) {
    case Easing::Kind::EaseIn: return {1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    case Easing::Kind::EaseOut: return {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    case Easing::Kind::EaseInOut: return {1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f};
    case Easing::Kind::Bezier: return e.points;
    case Easing::Kind::Linear: break;
  }
  return {1.0f / 3.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f};
}

}  // namespace

// ---- easing arithmetic ----------------------------------------------------------

float solve_bezier_x(float x, float x1, float x2) noexcept {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  const float cx = 3.0f * x1;
  const float bx = 3.0f * (x2 - x1) - cx;
  const float ax = 1.0f - cx - bx;
  auto curve = [&](float s) { return ((ax * s + bx) * s + cx) * s; };
  auto slope = [&](float s) { return (3.0f * ax * s + 2.0f * bx) * s + cx; };

  float s = x;
  for (int round = 0; round < 8; ++round) {
    const float err = curve(s) - x;
    if (std::fabs(err) < 1e-7f && s >= 0.0f && s <= 1.0f) return s;
    const float d = slope(s);
    if (std::fabs(d) < 1e-6f) break;
    s = s - err / d;
    if (s < 0.0f || s > 1.0f) break;
  }
  float lo = 0.0f, hi = 1.0f;
  for (int round = 0; round < 32; ++round) {
    const float mid = (lo + hi) * 0.5f;
    const float at = curve(mid);
    if (std::fabs(at - x) < 1e-7f) return mid;
    if (x > at) lo = mid;
    else hi = mid;
  }
  return (lo + hi) * 0.5f;
}

Rgba lerp_rgba(const Rgba& a, const Rgba& b, float t) noexcept {
  Rgba out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float fa = a[i], fb = b[i];
    const float r = std::round((fb - fa) * t + fa);
    // A NaN weight gives 0 rather than an undefined conversion.
    out[i] = static_cast<std::uint8_t>(r > 255.0f ? 255.0f : (r >= 0.0f ? r : 0.0f));
  }
  return out;
}

float Easing::apply(float u) const noexcept {
  switch (kind) {
    case Kind::Linear: return u;
    case Kind::EaseIn: return u * u;
    case Kind::EaseOut: return (2.0f - u) * u;
    case Kind::EaseInOut: return (3.0f - 2.0f * u) * u * u;
    case Kind::Bezier: break;
  }
  if (u <= 0.0f) return 0.0f;
  if (u >= 1.0f) return 1.0f;
  const float s = solve_bezier_x(u, points[0], points[2]);
  const float cy = 3.0f * points[1];
  const float by = 3.0f * (points[3] - points[1]) - cy;
  const float ay = 1.0f - cy - by;
  return ((ay * s + by) * s + cy) * s;
}

Status<ModelError> Easing::validate() const {
  if (kind != Kind::Bezier) return {};
  for (float p : points)
    if (!std::isfinite(p))
      return std::unexpected(ModelError::invalid_parameter("bezier easing has non-finite control point"));
  const float x1 = points[0], x2 = points[2];
  if (x1 < 0.0f || x1 > 1.0f || x2 < 0.0f || x2 > 1.0f)
    return std::unexpected(ModelError::invalid_parameter("bezier easing x control points must be in 0..=1"));
  return {};
}

float Easing::integral(float l) const noexcept {
  l = std::clamp(l, 0.0f, 1.0f);
  switch (kind) {
    case Kind::Linear: return l * l / 2.0f;
    case Kind::EaseIn: return l * l * l / 3.0f;
    case Kind::EaseOut: return l * l - l * l * l / 3.0f;
    case Kind::EaseInOut: return l * l * l - l * l * l * l / 2.0f;
    case Kind::Bezier: break;
  }
  const float h = l / 32.0f;
  if (h == 0.0f) return 0.0f;
  float sum = 0.0f;  // E(0) = 0
  for (int k = 1; k <= 32; ++k) {
    const float weight = k == 32 ? 1.0f : (k % 2 == 1 ? 4.0f : 2.0f);
    sum += weight * apply(static_cast<float>(k) * h);
  }
  return h / 3.0f * sum;
}

ModelResult<Easing> Easing::subsegment(float from, float to) const {
  if (!std::isfinite(from) || !std::isfinite(to) || !(from >= 0.0f && from < 1.0f) ||
      !(to >= 0.0f && to <= 1.0f) || !(from < to))
    return std::unexpected(ModelError::invalid_parameter("easing subsegment must satisfy 0 <= from < to <= 1"));
  if ((from == 0.0f && to == 1.0f) || kind == Kind::Linear) return *this;

  const auto [x1, y1, x2, y2] = control_points(*this);
  const float s0 = solve_bezier_x(from, x1, x2);
  const float s1 = solve_bezier_x(to, x1, x2);
  const std::array<Point, 4> curve = {Point{0.0f, 0.0f}, Point{x1, y1}, Point{x2, y2}, Point{1.0f, 1.0f}};
  const auto tail = split_after(curve, s0);
  const float r = std::clamp((s1 - s0) / (1.0f - s0), 0.0f, 1.0f);
  const auto q = split_before(tail, r);

  const float dx = q[3].x - q[0].x;
  if (!(dx > kEpsilon)) return std::unexpected(ModelError::invalid_parameter("easing subsegment has no time span"));
  const float dy = q[3].y - q[0].y;
  if (std::fabs(dy) > kEpsilon) {
    const Easing out = bezier(std::clamp((q[1].x - q[0].x) / dx, 0.0f, 1.0f), (q[1].y - q[0].y) / dy,
                              std::clamp((q[2].x - q[0].x) / dx, 0.0f, 1.0f), (q[2].y - q[0].y) / dy);
    // A very flat part can give handles beyond the float range: refuse them
    // rather than store an easing that could never be saved.
    MORVANE_TRY_VOID(out.validate());
    return out;
  }
  if (std::fabs(apply((from + to) * 0.5f) - q[0].y) <= kEpsilon) return linear();
  return std::unexpected(
      ModelError::invalid_parameter("easing subsegment with equal endpoints is not representable"));
}

std::string Easing::debug_string() const {
  switch (kind) {
    case Kind::Linear: return "Linear";
    case Kind::EaseIn: return "EaseIn";
    case Kind::EaseOut: return "EaseOut";
    case Kind::EaseInOut: return "EaseInOut";
    case Kind::Bezier: break;
  }
  return fmt::format("Bezier {{ points: [{}, {}, {}, {}] }}", display_number(points[0]), display_number(points[1]),
                     display_number(points[2]), display_number(points[3]));
}

// ---- JSON -------------------------------------------------------------------

void Easing::write_json(json::Writer& w) const {
  if (kind != Kind::Bezier) {
    w.string(easing_json_names[static_cast<std::size_t>(kind)]);
    return;
  }
  w.begin_object();
  w.key("bezier");
  w.begin_object();
  w.key("points");
  w.f32_quad(points);
  w.end_object();
  w.end_object();
}

json::Result<Easing> Easing::from_json(const json::Value& node) {
  const auto access = MORVANE_TRY(json::read_variant(node, "Easing", easing_json_names));
  const auto kind = static_cast<Kind>(access.index);
  if (kind != Kind::Bezier) {
    if (access.data != nullptr && !access.data->is_null())
      return std::unexpected(json::invalid_type(*access.data, "unit"));
    return Easing{kind, {}};
  }
  if (access.data == nullptr)
    return std::unexpected(json::invalid_type_text("unit variant", "struct variant"));
  auto r = MORVANE_TRY(json::RecordReader::open(*access.data, "variant Easing::Bezier", 1));
  const auto points = MORVANE_TRY(r.required("points", json::read_f32_quad));
  return Easing{Kind::Bezier, points};
}

namespace {

void write_value(json::Writer& w, float v) { w.f32(v); }
void write_value(json::Writer& w, const Vec2& v) { w.f32_pair(v); }
void write_value(json::Writer& w, const Rgba& v) { w.rgba(v); }

template <class T>
json::Result<T> read_value(const json::Value& node);
template <>
json::Result<float> read_value<float>(const json::Value& node) {
  return json::read_f32(node);
}
template <>
json::Result<Vec2> read_value<Vec2>(const json::Value& node) {
  return json::read_f32_pair(node);
}
template <>
json::Result<Rgba> read_value<Rgba>(const json::Value& node) {
  return json::read_rgba(node);
}

template <class T>
json::Result<Keyframe<T>> read_keyframe(const json::Value& node) {
  if (node.is_array() && node.size() < 2)
    return std::unexpected(json::invalid_length(node.size(), "struct Keyframe with 3 elements"));
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Keyframe", 3));
  Keyframe<T> out;
  out.tick = MORVANE_TRY(r.required("t", json::read_i64));
  out.value = MORVANE_TRY(r.required("v", read_value<T>));
  out.easing = MORVANE_TRY(r.with_default("e", Easing::from_json, Easing::linear()));
  return out;
}

}  // namespace

json::Result<Keyframe<float>> keyframe_f32_from_json(const json::Value& node) { return read_keyframe<float>(node); }
json::Result<Keyframe<Vec2>> keyframe_f32_pair_from_json(const json::Value& node) {
  return read_keyframe<Vec2>(node);
}
json::Result<Keyframe<Rgba>> keyframe_rgba_from_json(const json::Value& node) { return read_keyframe<Rgba>(node); }

template <class T>
void Param<T>::write_json(json::Writer& w) const {
  if (auto* c = constant_value()) {
    write_value(w, *c);
    return;
  }
  w.begin_object();
  w.key("kf");
  w.begin_array();
  for (const auto& key : keyframes()) {
    w.begin_object();
    w.key("t");
    w.i64(key.tick);
    w.key("v");
    write_value(w, key.value);
    if (key.easing.kind != Easing::Kind::Linear) {
      w.key("e");
      key.easing.write_json(w);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

template <class T>
json::Result<Param<T>> Param<T>::from_json(const json::Value& node) {
  if (node.is_object()) {
    if (auto kf = node.find("kf"); kf != node.end()) {
      if (auto keys = json::read_list(*kf, read_keyframe<T>)) return Param::keyframed(std::move(*keys));
    }
  }
  if (auto value = read_value<T>(node)) return Param::constant(std::move(*value));
  return std::unexpected(json::untagged_mismatch("Param"));
}

template class Param<float>;
template class Param<Vec2>;
template class Param<Rgba>;

// ---- addressing -----------------------------------------------------------------

std::string_view to_string(ShapeParam param) { return shape_param_names[static_cast<std::size_t>(param)]; }

std::string_view ParamTarget::name() const noexcept {
  static constexpr std::array<std::string_view, 9> names = {"Position", "AnchorPoint", "Scale",  "Rotation", "Opacity",
                                                            "Speed",    "Volume",      "Effect", "Shape"};
  return names[value_.index()];
}

ModelResult<float> ParamValue::require_scalar() const {
  if (auto* s = get_if<Scalar>()) return s->value;
  return std::unexpected(ModelError::invalid_parameter("effect parameters take a scalar value"));
}

Status<ModelError> check_in_range(std::string_view name, float value, float min, float max) {
  if (std::isfinite(value) && value >= min && value <= max) return {};
  return std::unexpected(ModelError::invalid_parameter(fmt::format(
      "{} = {} out of range [{}, {}]", name, display_number(value), display_number(min), display_number(max))));
}

}  // namespace morvane::models
