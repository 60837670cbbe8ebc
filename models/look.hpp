#pragma once
// A clip's look: the small records a clip carries beside its content and
// timing — a shaped `Mask`, a `ChromaKey`, a catalogue `Filter`, a `Lut`,
// manual `ColorAdjustments`, `AnimationRef`s and the effect chain of
// `EffectInstance`s whose parameters can be keyframed. The compositor reads
// them; the edit engine runs their `validate` checks before storing one.
//
// Plain values: copying a clip copies its look deeply. Reading a file checks
// nothing; the checks run only where an edit calls them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "models/catalog.hpp"
#include "models/error.hpp"
#include "models/param.hpp"

namespace morvane::models {

enum class MaskKind : std::uint8_t { Linear, Band, Circle, Rectangle, Heart, Star };
inline constexpr std::array<std::string_view, 6> mask_kind_names = {"linear", "band",  "circle",
                                                                    "rectangle", "heart", "star"};
std::string_view to_string(MaskKind kind);  // the JSON name
json::Result<MaskKind> mask_kind_from_json(const json::Value& node);

struct Mask {
  MaskKind kind = MaskKind::Linear;
  float feather = 0.0f;  // 0 hard edge .. 1 fully feathered
  bool invert = false;   // keep the outside instead of the inside

  friend bool operator==(const Mask&, const Mask&) = default;

  Status<ModelError> validate() const;
  void write_json(json::Writer& w) const;
  static json::Result<Mask> from_json(const json::Value& node);
  std::string debug_string() const;
};

struct ChromaKey {
  std::array<std::uint8_t, 3> rgb{};  // the key colour
  float strength = 0.0f;              // colour tolerance, 0..1
  float shadow = 0.0f;                // shadow retention, 0..1

  friend bool operator==(const ChromaKey&, const ChromaKey&) = default;

  Status<ModelError> validate() const;
  void write_json(json::Writer& w) const;
  static json::Result<ChromaKey> from_json(const json::Value& node);
  std::string debug_string() const;
};

inline constexpr float default_look_intensity = 0.8f;

// A look filter of the filter catalogue.
struct Filter {
  std::string id;
  float intensity = default_look_intensity;  // blend of the graded colour over the input

  friend bool operator==(const Filter&, const Filter&) = default;

  Status<ModelError> validate() const;
  void write_json(json::Writer& w) const;
  static json::Result<Filter> from_json(const json::Value& node);
  std::string debug_string() const;
};

// A 3D LUT file (".cube").
struct Lut {
  std::string path;
  float intensity = default_look_intensity;

  friend bool operator==(const Lut&, const Lut&) = default;

  Status<ModelError> validate() const;
  void write_json(json::Writer& w) const;
  static json::Result<Lut> from_json(const json::Value& node);
  std::string debug_string() const;
};

// Manual colour grade; every field -1..1, 0 neutral.
struct ColorAdjustments {
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float exposure = 0.0f;
  float temperature = 0.0f;

  friend bool operator==(const ColorAdjustments&, const ColorAdjustments&) = default;

  // All five equal to 0 (either sign): no grade.
  bool is_neutral() const noexcept;

  Status<ModelError> validate() const;
  // Only the non-zero fields; a neutral record is "{}".
  void write_json(json::Writer& w) const;
  static json::Result<ColorAdjustments> from_json(const json::Value& node);
  std::string debug_string() const;
};

// An animation preset of the animation catalogue; the clip field that holds
// it says which slot it fills.
struct AnimationRef {
  std::string id;

  friend bool operator==(const AnimationRef&, const AnimationRef&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<AnimationRef> from_json(const json::Value& node);
  std::string debug_string() const;
};

// String keys looked up by std::string_view without building a string.
struct TransparentStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// An effect's parameters by name.
using EffectParams = std::unordered_map<std::string, Param<float>, TransparentStringHash, std::equal_to<>>;

// One effect of a clip's chain. A parameter missing from `params` takes its
// catalogue default.
struct EffectInstance {
  std::string effect_id;
  EffectParams params;

  friend bool operator==(const EffectInstance&, const EffectInstance&) = default;

  // The catalogue effect, null when the effect and the name are unknown.
  // Value of `name` at a tick position: the stored parameter, else the
  // catalogue default (also for a stored list with no keyframes); nothing
  // when the effect or the name is not in the catalogue.
  std::optional<float> param_value_at(std::string_view name, double time) const noexcept;

  // `param_index` is the parameter's position in the catalogue entry.
  Status<ModelError> set_param_constant(std::size_t param_index, float value);
  Status<ModelError> set_param_keyframe(std::size_t param_index, std::int64_t tick, float value, Easing easing);
  Status<ModelError> remove_param_keyframe(std::size_t param_index, std::int64_t tick);
  // Adds `delta` to every keyframe tick of every parameter; on overflow
  // nothing changes.
  Status<ModelError> shift_keyframes(std::int64_t delta);

  // Known effect; every stored name known, its keyframes valid and every
  // value finite and within the parameter's range.
  Status<ModelError> validate() const;

  // `params` as [name, Param] pairs sorted by name; left out when empty.
  void write_json(json::Writer& w) const;
  static json::Result<EffectInstance> from_json(const json::Value& node);
  std::string debug_string() const;
};

// The catalogue entry of the instance's effect, else "unknown effect '{}'".
ModelResult<const EffectPreset*> effect_by_id_checked(const EffectInstance& instance);

// The effect at `index` of a chain, else "effect index {} out of range".
ModelResult<EffectInstance*> effect_at(std::vector<EffectInstance>& chain, std::uint32_t index);

}  // namespace morvane::models
