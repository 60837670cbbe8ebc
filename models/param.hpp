#pragma once
// Keyframed parameters: every clip value that can change over time is a
// `Param` of T, either one constant or a list of keyframes, each a value at a
// tick with the easing of the segment that starts there. T is a 32-bit float,
// a pair of floats (`Vec2`) or an RGBA colour (`Rgba`).
//
// Also here: `Easing` and its curve arithmetic, and the small enums with which
// edits address and supply a parameter (`ParamTarget`, `ParamValue`,
// `ShapeParam`).
//
// Plain values; evaluation (`Param::value_at`) allocates nothing and is safe
// to call from any thread on a parameter no one is changing.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "models/error.hpp"

namespace morvane::models {

// A pair of 32-bit floats [x, y].
using Vec2 = std::array<float, 2>;
// Four 8-bit channels: red, green, blue, alpha (255 opaque), not premultiplied.
using Rgba = std::array<std::uint8_t, 4>;

// ---- easing ------------------------------------------------------------------

// The shape of the segment from one keyframe to the next.
struct Easing {
  enum class Kind : std::uint8_t { Linear, EaseIn, EaseOut, EaseInOut, Bezier };

  Kind kind = Kind::Linear;
  // Bezier only: x1, y1, x2, y2 of the inner control points (zero otherwise).
  std::array<float, 4> points{};

  static constexpr Easing linear() noexcept { return {}; }
  static constexpr Easing ease_in() noexcept { return {Kind::EaseIn, {}}; }
  static constexpr Easing ease_out() noexcept { return {Kind::EaseOut, {}}; }
  static constexpr Easing ease_in_out() noexcept { return {Kind::EaseInOut, {}}; }
  static constexpr Easing bezier(float x1, float y1, float x2, float y2) noexcept {
    return {Kind::Bezier, {x1, y1, x2, y2}};
  }

  // Points take part only in a Bezier.
  friend constexpr bool operator==(const Easing& a, const Easing& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::Bezier || a.points == b.points);
  }

  // E(u); only the Bezier clamps u to 0..1.
  float apply(float u) const noexcept;
  // Bezier points must be finite with x1 and x2 in 0..=1.
  Status<ModelError> validate() const;
  // Area under E from 0 to l (l clamped to 0..1).
  float integral(float l) const noexcept;
  // The easing that reproduces this one between `from` and `to`, both axes
  // renormalised to 0..1.
  ModelResult<Easing> subsegment(float from, float to) const;

  // "linear", "ease_in", ... or {"bezier": {"points": [...]}}.
  void write_json(json::Writer& w) const;
  static json::Result<Easing> from_json(const json::Value& node);

  std::string debug_string() const;
};

inline constexpr std::array<std::string_view, 5> easing_json_names = {"linear", "ease_in", "ease_out",
                                                                      "ease_in_out", "bezier"};

// The curve parameter s in 0..1 at which the Bezier's X(s) = x: Newton's
// method (at most 8 rounds), then bisection (at most 32).
float solve_bezier_x(float x, float x1, float x2) noexcept;

// Channel-wise a + (b - a) × t, rounded half away from zero and clamped to
// 0..255 (a Bezier easing may overshoot, so t can leave 0..1).
Rgba lerp_rgba(const Rgba& a, const Rgba& b, float t) noexcept;

// ---- keyframes -----------------------------------------------------------------

template <class T>
struct Keyframe {
  std::int64_t tick = 0;  // in the holder's ticks
  T value{};
  Easing easing{};  // of the segment that starts here; unused on the last keyframe

  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

namespace detail {
inline float lerp_value(float a, float b, float w) noexcept { return a + (b - a) * w; }
inline Vec2 lerp_value(const Vec2& a, const Vec2& b, float w) noexcept {
  return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w};
}
inline Rgba lerp_value(const Rgba& a, const Rgba& b, float w) noexcept { return lerp_rgba(a, b, w); }

inline ModelError keyframe_shift_overflow() { return ModelError::TimeOverflow{}; }
}  // namespace detail

template <class T>
class Param {
 public:
  struct Keyframed {
    std::vector<Keyframe<T>> keyframes;
    friend bool operator==(const Keyframed&, const Keyframed&) = default;
  };
  struct Constant {
    T value{};
    friend bool operator==(const Constant&, const Constant&) = default;
  };
  using Variant = std::variant<Keyframed, Constant>;

  Param() : repr_(Constant{}) {}
  Param(Constant c) : repr_(std::move(c)) {}   // NOLINT: implicit by design
  Param(Keyframed k) : repr_(std::move(k)) {}  // NOLINT: implicit by design

  static Param constant(T value) { return Param(Constant{std::move(value)}); }
  static Param keyframed(std::vector<Keyframe<T>> keyframes) { return Param(Keyframed{std::move(keyframes)}); }

  friend bool operator==(const Param&, const Param&) = default;

  const Variant& variant() const noexcept { return repr_; }
  bool is_constant() const noexcept { return std::holds_alternative<Constant>(repr_); }
  // The constant's value, or null when keyframed.
  const T* constant_value() const noexcept {
    auto* c = std::get_if<Constant>(&repr_);
    return c ? &c->value : nullptr;
  }
  // The keyframes; empty for a constant.
  std::span<const Keyframe<T>> keyframes() const noexcept {
    auto* k = std::get_if<Keyframed>(&repr_);
    return k ? std::span<const Keyframe<T>>(k->keyframes) : std::span<const Keyframe<T>>();
  }

  // The value at a tick position. A keyframed parameter with no keyframes (a
  // file may hold one) yields `fallback`, which holders set to their default.
  T value_at(double time, const T& fallback) const noexcept {
    if (auto* c = std::get_if<Constant>(&repr_)) return c->value;
    const auto& keys = std::get<Keyframed>(repr_).keyframes;
    if (keys.empty()) return fallback;
    const Keyframe<T>& first = keys.front();
    const Keyframe<T>& last = keys.back();
    // Written so that a NaN time falls on the first keyframe.
    if (!(time > static_cast<double>(first.tick))) return first.value;
    if (time >= static_cast<double>(last.tick)) return last.value;
    // c = number of keyframes at or before `time`; 1 <= c <= n - 1 here.
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](double t, const Keyframe<T>& k) { return t < static_cast<double>(k.tick); });
    const Keyframe<T>& b = *it;
    const Keyframe<T>& a = *(it - 1);
    const auto span = static_cast<__int128>(b.tick) - static_cast<__int128>(a.tick);
    const auto u = static_cast<float>((time - static_cast<double>(a.tick)) / static_cast<double>(span));
    return detail::lerp_value(a.value, b.value, a.easing.apply(u));
  }
  // The same with a value-initialised fallback (0, [0, 0], transparent black).
  T value_at(double time) const noexcept { return value_at(time, T{}); }

  // Inserts or replaces the keyframe at `tick`; a constant becomes a
  // one-keyframe list. Checks nothing: callers validate value and easing.
  void set_keyframe(std::int64_t tick, T value, Easing easing) {
    auto* k = std::get_if<Keyframed>(&repr_);
    if (k == nullptr) {
      repr_ = Keyframed{{Keyframe<T>{tick, std::move(value), easing}}};
      return;
    }
    auto& keys = k->keyframes;
    auto it = std::lower_bound(keys.begin(), keys.end(), tick,
                               [](const Keyframe<T>& key, std::int64_t t) { return key.tick < t; });
    if (it != keys.end() && it->tick == tick) {
      it->value = std::move(value);
      it->easing = easing;
      return;
    }
    keys.insert(it, Keyframe<T>{tick, std::move(value), easing});
  }

  // Removes the keyframe at exactly `tick`; removing the only one leaves a
  // constant of its value. False when nothing was removed.
  bool remove_keyframe(std::int64_t tick) {
    auto* k = std::get_if<Keyframed>(&repr_);
    if (k == nullptr || k->keyframes.empty()) return false;
    auto& keys = k->keyframes;
    auto it = std::lower_bound(keys.begin(), keys.end(), tick,
                               [](const Keyframe<T>& key, std::int64_t t) { return key.tick < t; });
    if (it == keys.end() || it->tick != tick) return false;
    if (keys.size() == 1) {
      T value = std::move(it->value);
      repr_ = Constant{std::move(value)};
      return true;
    }
    keys.erase(it);
    return true;
  }

  void set_constant(T value) { repr_ = Constant{std::move(value)}; }

  // Whether every tick can take `delta` without leaving the signed 64-bit range.
  Status<ModelError> check_shift(std::int64_t delta) const {
    for (const auto& key : keyframes()) {
      std::int64_t out;
      if (__builtin_add_overflow(key.tick, delta, &out)) return std::unexpected(detail::keyframe_shift_overflow());
    }
    return {};
  }

  // Adds `delta` to every tick; on overflow nothing changes.
  Status<ModelError> shift_keyframes(std::int64_t delta) {
    MORVANE_TRY_VOID(check_shift(delta));
    if (auto* k = std::get_if<Keyframed>(&repr_))
      for (auto& key : k->keyframes) key.tick += delta;
    return {};
  }

  // Not empty, ticks strictly increasing, every easing valid. A constant's
  // value is the holder's to check.
  Status<ModelError> validate() const {
    auto* k = std::get_if<Keyframed>(&repr_);
    if (k == nullptr) return {};
    const auto& keys = k->keyframes;
    if (keys.empty()) return std::unexpected(ModelError::invalid_parameter("keyframed param with no keyframes"));
    for (std::size_t i = 0; i + 1 < keys.size(); ++i)
      if (keys[i].tick >= keys[i + 1].tick)
        return std::unexpected(ModelError::invalid_parameter("keyframes must be strictly sorted by tick"));
    for (const auto& key : keys) MORVANE_TRY_VOID(key.easing.validate());
    return {};
  }

  // The constant, or each keyframe's value in order, must pass `check`.
  template <class F>
  Status<ModelError> check_values(F&& check) const {
    if (auto* c = constant_value()) return check(*c);
    for (const auto& key : keyframes()) MORVANE_TRY_VOID(check(key.value));
    return {};
  }

  // The bare value when constant, else {"kf": [{"t", "v", "e"}...]}.
  void write_json(json::Writer& w) const;
  // Untagged: the keyframed form first, then the bare value; neither gives
  // "data did not match any variant of untagged enum Param".
  static json::Result<Param> from_json(const json::Value& node);

 private:
  Variant repr_;
};

extern template class Param<float>;
extern template class Param<Vec2>;
extern template class Param<Rgba>;

// Keyframe readers (object {"t", "v", "e"} or array [t, v, e?]).
json::Result<Keyframe<float>> keyframe_f32_from_json(const json::Value& node);
json::Result<Keyframe<Vec2>> keyframe_f32_pair_from_json(const json::Value& node);
json::Result<Keyframe<Rgba>> keyframe_rgba_from_json(const json::Value& node);

// ---- addressing parameters --------------------------------------------------------

// Which value of a generated shape an edit addresses.
enum class ShapeParam : std::uint8_t { Width, Height, CornerRadius, InnerRatio, Fill, StrokeColor, StrokeWidth };
inline constexpr std::array<std::string_view, 7> shape_param_names = {
    "Width", "Height", "CornerRadius", "InnerRatio", "Fill", "StrokeColor", "StrokeWidth"};
std::string_view to_string(ShapeParam param);

// Which keyframable value of a clip an edit addresses.
class ParamTarget {
 public:
  struct Position {
    friend bool operator==(const Position&, const Position&) = default;
  };
  struct AnchorPoint {
    friend bool operator==(const AnchorPoint&, const AnchorPoint&) = default;
  };
  struct Scale {
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  struct Rotation {
    friend bool operator==(const Rotation&, const Rotation&) = default;
  };
  struct Opacity {
    friend bool operator==(const Opacity&, const Opacity&) = default;
  };
  struct Speed {
    friend bool operator==(const Speed&, const Speed&) = default;
  };
  struct Volume {
    friend bool operator==(const Volume&, const Volume&) = default;
  };
  // The parameter `param` of the effect at index `effect` of the chain.
  struct Effect {
    std::uint32_t effect = 0;
    std::string param;
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  struct Shape {
    ShapeParam param = ShapeParam::Width;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  using Variant = std::variant<Position, AnchorPoint, Scale, Rotation, Opacity, Speed, Volume, Effect, Shape>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ParamTarget(T&& target) : value_(std::forward<T>(target)) {}  // NOLINT: implicit by design

  friend bool operator==(const ParamTarget&, const ParamTarget&) = default;

  const Variant& variant() const noexcept { return value_; }
  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(value_); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&value_); }

  // The variant name ("Scale", "Effect").
  std::string_view name() const noexcept;

 private:
  Variant value_;
};

// The value a parameter edit supplies.
class ParamValue {
 public:
  struct Scalar {
    float value = 0;
    friend bool operator==(const Scalar&, const Scalar&) = default;
  };
  struct Vec2 {
    models::Vec2 value{};
    friend bool operator==(const Vec2&, const Vec2&) = default;
  };
  struct Rgba {
    models::Rgba value{};
    friend bool operator==(const Rgba&, const Rgba&) = default;
  };
  using Variant = std::variant<Scalar, Vec2, Rgba>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ParamValue(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  friend bool operator==(const ParamValue&, const ParamValue&) = default;

  const Variant& variant() const noexcept { return value_; }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&value_); }

  // The float of a `Scalar`, else "effect parameters take a scalar value".
  ModelResult<float> require_scalar() const;

 private:
  Variant value_;
};

// "{name} = {value} out of range [{min}, {max}]" unless `value` is finite and
// within min..=max. The one range check of the look and effect records.
Status<ModelError> check_in_range(std::string_view name, float value, float min, float max);

}  // namespace morvane::models
