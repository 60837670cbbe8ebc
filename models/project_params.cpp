#include "models/project_params.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_format.hpp"
#include "models/project_look.hpp"
#include "models/project_timing.hpp"

namespace morvane::models {
namespace {

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

ModelResult<EffectInstance*> chain_entry(Clip& clip, std::uint64_t index) {
  if (index >= clip.effects.size()) return std::unexpected(invalid(fmt::format("effect index {} out of range", index)));
  return &clip.effects[static_cast<std::size_t>(index)];
}

// The volume's own checks, before the clip is looked at.
ModelResult<float> checked_volume(const ParamValue& value) {
  const float v = MORVANE_TRY(value.require_scalar());
  if (!(std::isfinite(v) && v >= 0.0f && v <= max_clip_volume))
    return std::unexpected(invalid(fmt::format("volume must be between 0 and {}", display_number(max_clip_volume))));
  return v;
}

ModelResult<Clip*> volume_clip(Project& project, ClipId clip) {
  Clip* found = MORVANE_TRY(find_clip(project, clip));
  if (!found->content.is<ClipSource::Media>()) return std::unexpected(invalid("volume requires a media-backed clip"));
  return found;
}

ModelResult<Generator*> shape_generator(Clip& clip) {
  auto* generated = clip.content.get_if<ClipSource::Generated>();
  if (generated == nullptr) return std::unexpected(invalid("shape parameters apply only to generated clips"));
  return &generated->generator;
}

bool is_volume(const ClipParamTarget& target) {
  const auto* property = std::get_if<ParamTarget>(&target.value);
  return property != nullptr && property->is<ParamTarget::Volume>();
}

}  // namespace

ModelResult<std::size_t> add_effect(Project& project, ClipId clip, std::string effect_id) {
  EffectInstance instance{std::move(effect_id), {}};
  MORVANE_TRY_VOID(instance.validate());
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  found.clip->effects.push_back(std::move(instance));
  return found.clip->effects.size() - 1;
}

Status<ModelError> move_effect(Project& project, ClipId clip, std::uint64_t from, std::uint64_t to) {
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  auto& chain = target->effects;
  if (from >= chain.size())
    return std::unexpected(
        invalid(fmt::format("effect from index {} out of range for chain length {}", from, chain.size())));
  if (to >= chain.size())
    return std::unexpected(
        invalid(fmt::format("effect to index {} out of range for chain length {}", to, chain.size())));
  if (from == to) return {};
  EffectInstance moved = std::move(chain[from]);
  chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(from));
  chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  return {};
}

Status<ModelError> remove_effect(Project& project, ClipId clip, std::uint64_t index) {
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  MORVANE_TRY(chain_entry(*target, index));
  target->effects.erase(target->effects.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

Status<ModelError> set_effect_param(Project& project, ClipId clip, std::uint64_t index, std::uint64_t param,
                                    float value) {
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  EffectInstance* entry = MORVANE_TRY(chain_entry(*target, index));
  return entry->set_param_constant(static_cast<std::size_t>(param), value);
}

ModelResult<std::int64_t> clip_local_tick(Project& project, ClipId clip, RationalTime at) {
  const Rational rate = project.timeline.frame_rate;
  if (at.rate != rate) return std::unexpected(ModelError::RateMismatch{rate, at.rate});
  const Clip* target = MORVANE_TRY(find_clip(project, clip));
  const TimeRange& place = target->timeline;
  if (place.start.rate != at.rate) return std::unexpected(ModelError::RateMismatch{at.rate, place.start.rate});
  if (at.value < place.start.value || at.value >= saturating_end(place))
    return std::unexpected(invalid(fmt::format("keyframe position {} is outside clip {}", at.value, clip)));
  return at.value - place.start.value;
}

Status<ModelError> set_clip_transform(Project& project, ClipId clip, const ClipTransform& values,
                                      std::optional<RationalTime> at) {
  MORVANE_TRY_VOID(validate_transform(values));
  MORVANE_TRY(resolve_visual_clip(project, clip));
  const Rational rate = project.timeline.frame_rate;
  if (at && at->rate != rate) return std::unexpected(ModelError::RateMismatch{rate, at->rate});
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  if (at) target->transform.set_values_at(values, target->local_tick_clamped(at->value));
  else target->transform.set_all_constant(values);
  return {};
}

Status<ModelError> set_param_constant(Project& project, ClipId clip, const ClipParamTarget& target,
                                      const ParamValue& value) {
  if (is_volume(target)) {
    const float volume = MORVANE_TRY(checked_volume(value));
    Clip* found = MORVANE_TRY(volume_clip(project, clip));
    found->volume.set_constant(volume);
    return {};
  }
  MORVANE_TRY(resolve_visual_clip(project, clip));
  Clip* found = MORVANE_TRY(find_clip(project, clip));
  if (const auto* effect = std::get_if<ClipParamTarget::Effect>(&target.value)) {
    const float scalar = MORVANE_TRY(value.require_scalar());
    EffectInstance* entry = MORVANE_TRY(chain_entry(*found, effect->effect));
    return entry->set_param_constant(static_cast<std::size_t>(effect->param), scalar);
  }
  const ParamTarget& property = std::get<ParamTarget>(target.value);
  if (const auto* shape = property.get_if<ParamTarget::Shape>()) {
    Generator* generator = MORVANE_TRY(shape_generator(*found));
    return generator->set_shape_param_constant(shape->param, value);
  }
  return found->transform.set_param_constant(property, value);
}

Status<ModelError> set_param_keyframe(Project& project, ClipId clip, const ClipParamTarget& target, RationalTime at,
                                      const ParamValue& value, Easing easing) {
  if (is_volume(target)) {
    MORVANE_TRY_VOID(easing.validate());
    const float volume = MORVANE_TRY(checked_volume(value));
    MORVANE_TRY(volume_clip(project, clip));
    const std::int64_t tick = MORVANE_TRY(clip_local_tick(project, clip, at));
    Clip* found = MORVANE_TRY(find_clip(project, clip));
    found->volume.set_keyframe(tick, volume, easing);
    return {};
  }
  MORVANE_TRY(resolve_visual_clip(project, clip));
  const std::int64_t tick = MORVANE_TRY(clip_local_tick(project, clip, at));
  Clip* found = MORVANE_TRY(find_clip(project, clip));
  if (const auto* effect = std::get_if<ClipParamTarget::Effect>(&target.value)) {
    const float scalar = MORVANE_TRY(value.require_scalar());
    EffectInstance* entry = MORVANE_TRY(chain_entry(*found, effect->effect));
    return entry->set_param_keyframe(static_cast<std::size_t>(effect->param), tick, scalar, easing);
  }
  const ParamTarget& property = std::get<ParamTarget>(target.value);
  if (const auto* shape = property.get_if<ParamTarget::Shape>()) {
    Generator* generator = MORVANE_TRY(shape_generator(*found));
    return generator->set_shape_param_keyframe(shape->param, tick, value, easing);
  }
  return found->transform.set_param_keyframe(property, tick, value, easing);
}

Status<ModelError> remove_param_keyframe(Project& project, ClipId clip, const ClipParamTarget& target,
                                         RationalTime at) {
  if (is_volume(target)) {
    Clip* found = MORVANE_TRY(volume_clip(project, clip));
    const std::int64_t tick = MORVANE_TRY(clip_local_tick(project, clip, at));
    if (!found->volume.remove_keyframe(tick))
      return std::unexpected(invalid(fmt::format("no volume keyframe at {} to remove", at.value)));
    return {};
  }
  MORVANE_TRY(resolve_visual_clip(project, clip));
  const std::int64_t tick = MORVANE_TRY(clip_local_tick(project, clip, at));
  Clip* found = MORVANE_TRY(find_clip(project, clip));
  if (const auto* effect = std::get_if<ClipParamTarget::Effect>(&target.value)) {
    EffectInstance* entry = MORVANE_TRY(chain_entry(*found, effect->effect));
    return entry->remove_param_keyframe(static_cast<std::size_t>(effect->param), tick);
  }
  const ParamTarget& property = std::get<ParamTarget>(target.value);
  if (const auto* shape = property.get_if<ParamTarget::Shape>()) {
    Generator* generator = MORVANE_TRY(shape_generator(*found));
    return generator->remove_shape_param_keyframe(shape->param, tick);
  }
  return found->transform.remove_param_keyframe(property, tick);
}

}  // namespace morvane::models
