#include "models/look.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_format.hpp"
#include "core/white_space.hpp"
#include "models/debug_text.hpp"

namespace morvane::models {
namespace {

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

constexpr std::array<std::string_view, 6> mask_kind_debug_names = {"Linear",    "Band",  "Circle",
                                                                   "Rectangle", "Heart", "Star"};

}  // namespace

std::string_view to_string(MaskKind kind) { return mask_kind_names[static_cast<std::size_t>(kind)]; }

json::Result<MaskKind> mask_kind_from_json(const json::Value& node) {
  return static_cast<MaskKind>(MORVANE_TRY(json::read_unit_variant(node, "MaskKind", mask_kind_names)));
}

// ---- checks ---------------------------------------------------------------------

Status<ModelError> Mask::validate() const { return check_in_range("mask feather", feather, 0.0f, 1.0f); }

Status<ModelError> ChromaKey::validate() const {
  MORVANE_TRY_VOID(check_in_range("chroma strength", strength, 0.0f, 1.0f));
  return check_in_range("chroma shadow", shadow, 0.0f, 1.0f);
}

Status<ModelError> Filter::validate() const {
  if (filter_by_id(id) == nullptr) return std::unexpected(invalid(fmt::format("unknown filter '{}'", id)));
  return check_in_range("filter intensity", intensity, 0.0f, 1.0f);
}

Status<ModelError> Lut::validate() const {
  if (trim_white_space(path).empty()) return std::unexpected(invalid("empty LUT path"));
  return check_in_range("LUT intensity", intensity, 0.0f, 1.0f);
}

bool ColorAdjustments::is_neutral() const noexcept {
  return brightness == 0.0f && contrast == 0.0f && saturation == 0.0f && exposure == 0.0f && temperature == 0.0f;
}

Status<ModelError> ColorAdjustments::validate() const {
  MORVANE_TRY_VOID(check_in_range("brightness", brightness, -1.0f, 1.0f));
  MORVANE_TRY_VOID(check_in_range("contrast", contrast, -1.0f, 1.0f));
  MORVANE_TRY_VOID(check_in_range("saturation", saturation, -1.0f, 1.0f));
  MORVANE_TRY_VOID(check_in_range("exposure", exposure, -1.0f, 1.0f));
  return check_in_range("temperature", temperature, -1.0f, 1.0f);
}

// ---- effects --------------------------------------------------------------------

ModelResult<const EffectPreset*> effect_by_id_checked(const EffectInstance& instance) {
  if (const EffectPreset* preset = effect_by_id(instance.effect_id)) return preset;
  return std::unexpected(invalid(fmt::format("unknown effect '{}'", instance.effect_id)));
}

ModelResult<EffectInstance*> effect_at(std::vector<EffectInstance>& chain, std::uint32_t index) {
  if (index >= chain.size()) return std::unexpected(invalid(fmt::format("effect index {} out of range", index)));
  return &chain[index];
}

namespace {

ModelResult<const EffectParamSpec*> spec_at(const EffectInstance& instance, std::size_t param_index) {
  const EffectPreset* preset = MORVANE_TRY(effect_by_id_checked(instance));
  if (param_index >= preset->params.size())
    return std::unexpected(
        invalid(fmt::format("effect '{}' has no parameter at index {}", instance.effect_id, param_index)));
  return &preset->params[param_index];
}

Status<ModelError> check_param_value(const EffectParamSpec& spec, float value) {
  return check_in_range(spec.name, value, spec.min, spec.max);
}

}  // namespace

std::optional<float> EffectInstance::param_value_at(std::string_view name, double time) const noexcept {
  const EffectPreset* preset = effect_by_id(effect_id);
  if (preset == nullptr) return std::nullopt;
  const EffectParamSpec* spec = preset->param(name);
  if (spec == nullptr) return std::nullopt;
  auto it = params.find(name);
  if (it == params.end()) return spec->default_value;
  return it->second.value_at(time, spec->default_value);
}

Status<ModelError> EffectInstance::set_param_constant(std::size_t param_index, float value) {
  const EffectParamSpec* spec = MORVANE_TRY(spec_at(*this, param_index));
  MORVANE_TRY_VOID(check_param_value(*spec, value));
  params.insert_or_assign(std::string(spec->name), Param<float>::constant(value));
  return {};
}

Status<ModelError> EffectInstance::set_param_keyframe(std::size_t param_index, std::int64_t tick, float value,
                                                      Easing easing) {
  const EffectParamSpec* spec = MORVANE_TRY(spec_at(*this, param_index));
  MORVANE_TRY_VOID(check_param_value(*spec, value));
  MORVANE_TRY_VOID(easing.validate());
  auto [it, inserted] = params.try_emplace(std::string(spec->name), Param<float>::constant(spec->default_value));
  it->second.set_keyframe(tick, value, easing);
  return {};
}

Status<ModelError> EffectInstance::remove_param_keyframe(std::size_t param_index, std::int64_t tick) {
  const EffectParamSpec* spec = MORVANE_TRY(spec_at(*this, param_index));
  auto it = params.find(spec->name);
  if (it != params.end() && it->second.remove_keyframe(tick)) return {};
  return std::unexpected(invalid(fmt::format("no keyframe at tick {} on {}.{}", tick, effect_id, spec->name)));
}

Status<ModelError> EffectInstance::shift_keyframes(std::int64_t delta) {
  for (const auto& [name, param] : params) MORVANE_TRY_VOID(param.check_shift(delta));
  for (auto& [name, param] : params) MORVANE_TRY_VOID(param.shift_keyframes(delta));
  return {};
}

Status<ModelError> EffectInstance::validate() const {
  const EffectPreset* preset = MORVANE_TRY(effect_by_id_checked(*this));
  for (const auto& [name, param] : params) {
    const EffectParamSpec* spec = preset->param(name);
    if (spec == nullptr)
      return std::unexpected(invalid(fmt::format("effect '{}' has no parameter '{}'", effect_id, name)));
    MORVANE_TRY_VOID(param.validate());
    MORVANE_TRY_VOID(param.check_values([&](float v) { return check_param_value(*spec, v); }));
  }
  return {};
}

// ---- JSON -------------------------------------------------------------------

void Mask::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("kind");
  w.string(to_string(kind));
  if (feather != 0.0f) {
    w.key("feather");
    w.f32(feather);
  }
  if (invert) {
    w.key("invert");
    w.boolean(invert);
  }
  w.end_object();
}

json::Result<Mask> Mask::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Mask", 3));
  Mask out;
  out.kind = MORVANE_TRY(r.required("kind", mask_kind_from_json));
  out.feather = MORVANE_TRY(r.with_default("feather", json::read_f32, 0.0f));
  out.invert = MORVANE_TRY(r.with_default("invert", json::read_bool, false));
  return out;
}

void ChromaKey::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("rgb");
  w.rgb(rgb);
  if (strength != 0.0f) {
    w.key("strength");
    w.f32(strength);
  }
  if (shadow != 0.0f) {
    w.key("shadow");
    w.f32(shadow);
  }
  w.end_object();
}

json::Result<ChromaKey> ChromaKey::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ChromaKey", 3));
  ChromaKey out;
  out.rgb = MORVANE_TRY(r.required("rgb", json::read_rgb));
  out.strength = MORVANE_TRY(r.with_default("strength", json::read_f32, 0.0f));
  out.shadow = MORVANE_TRY(r.with_default("shadow", json::read_f32, 0.0f));
  return out;
}

void Filter::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  if (intensity != default_look_intensity) {
    w.key("intensity");
    w.f32(intensity);
  }
  w.end_object();
}

json::Result<Filter> Filter::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Filter", 2));
  Filter out;
  out.id = MORVANE_TRY(r.required("id", json::read_string));
  out.intensity = MORVANE_TRY(r.with_default("intensity", json::read_f32, default_look_intensity));
  return out;
}

void Lut::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("path");
  w.string(path);
  if (intensity != default_look_intensity) {
    w.key("intensity");
    w.f32(intensity);
  }
  w.end_object();
}

json::Result<Lut> Lut::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Lut", 2));
  Lut out;
  out.path = MORVANE_TRY(r.required("path", json::read_string));
  out.intensity = MORVANE_TRY(r.with_default("intensity", json::read_f32, default_look_intensity));
  return out;
}

void ColorAdjustments::write_json(json::Writer& w) const {
  w.begin_object();
  const std::pair<std::string_view, float> fields[] = {{"brightness", brightness},
                                                       {"contrast", contrast},
                                                       {"saturation", saturation},
                                                       {"exposure", exposure},
                                                       {"temperature", temperature}};
  for (const auto& [key, value] : fields) {
    if (value == 0.0f) continue;
    w.key(key);
    w.f32(value);
  }
  w.end_object();
}

json::Result<ColorAdjustments> ColorAdjustments::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ColorAdjustments", 5));
  ColorAdjustments out;
  out.brightness = MORVANE_TRY(r.with_default("brightness", json::read_f32, 0.0f));
  out.contrast = MORVANE_TRY(r.with_default("contrast", json::read_f32, 0.0f));
  out.saturation = MORVANE_TRY(r.with_default("saturation", json::read_f32, 0.0f));
  out.exposure = MORVANE_TRY(r.with_default("exposure", json::read_f32, 0.0f));
  out.temperature = MORVANE_TRY(r.with_default("temperature", json::read_f32, 0.0f));
  return out;
}

void AnimationRef::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.end_object();
}

json::Result<AnimationRef> AnimationRef::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "AnimationRef", 1));
  AnimationRef out;
  out.id = MORVANE_TRY(r.required("id", json::read_string));
  return out;
}

void EffectInstance::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("effect_id");
  w.string(effect_id);
  if (!params.empty()) {
    std::vector<const std::pair<const std::string, Param<float>>*> sorted;
    sorted.reserve(params.size());
    for (const auto& entry : params) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    w.key("params");
    w.begin_array();
    for (const auto* entry : sorted) {
      w.begin_array();
      w.string(entry->first);
      entry->second.write_json(w);
      w.end_array();
    }
    w.end_array();
  }
  w.end_object();
}

json::Result<EffectInstance> EffectInstance::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "EffectInstance", 2));
  EffectInstance out;
  out.effect_id = MORVANE_TRY(r.required("effect_id", json::read_string));
  if (const json::Value* list = r.next("params")) {
    auto pairs = MORVANE_TRY(r.take("params", json::read_pairs(*list, json::read_string, Param<float>::from_json)));
    for (auto& [name, param] : pairs) out.params.insert_or_assign(std::move(name), std::move(param));
  }
  MORVANE_TRY_VOID(r.finish());
  return out;
}

// ---- debug text -------------------------------------------------------------------

std::string Mask::debug_string() const {
  return fmt::format("Mask {{ kind: {}, feather: {}, invert: {} }}", mask_kind_debug_names[static_cast<int>(kind)],
                     debug::f32(feather), invert);
}

std::string ChromaKey::debug_string() const {
  return fmt::format("ChromaKey {{ rgb: [{}, {}, {}], strength: {}, shadow: {} }}", rgb[0], rgb[1], rgb[2],
                     debug::f32(strength), debug::f32(shadow));
}

std::string Filter::debug_string() const {
  return fmt::format("Filter {{ id: {}, intensity: {} }}", debug::str(id), debug::f32(intensity));
}

std::string Lut::debug_string() const {
  return fmt::format("Lut {{ path: {}, intensity: {} }}", debug::str(path), debug::f32(intensity));
}

std::string ColorAdjustments::debug_string() const {
  return fmt::format(
      "ColorAdjustments {{ brightness: {}, contrast: {}, saturation: {}, exposure: {}, temperature: {} }}",
      debug::f32(brightness), debug::f32(contrast), debug::f32(saturation), debug::f32(exposure),
      debug::f32(temperature));
}

std::string AnimationRef::debug_string() const { return fmt::format("AnimationRef {{ id: {} }}", debug::str(id)); }

std::string EffectInstance::debug_string() const {
  std::vector<std::string> names;
  for (const auto& entry : params) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& name : names) {
    if (!list.empty()) list += ", ";
    const Param<float>& p = params.at(name);
    list += debug::str(name) + ": ";
    if (const float* c = p.constant_value()) list += fmt::format("Constant({})", debug::f32(*c));
    else list += fmt::format("Keyframed({} keyframes)", p.keyframes().size());
  }
  return fmt::format("EffectInstance {{ effect_id: {}, params: {{{}}} }}", debug::str(effect_id), list);
}

}  // namespace morvane::models
