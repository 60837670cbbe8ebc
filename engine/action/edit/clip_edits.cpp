#include "engine/action/edit/clip_edits.hpp"

#include <utility>

#include "core/error.hpp"
#include "models/project_content.hpp"
#include "models/project_look.hpp"
#include "models/project_params.hpp"
#include "models/project_timing.hpp"

namespace morvane::engine {
namespace {

using models::ClipId;
using models::ModelError;
using models::Project;

// Snapshot, mutate, and hand the snapshot back as the undo entry.
template <class Mutation>
EngineResult<InversePtr> snapshot_edit(DispatchContext& context, ClipId clip, Mutation&& mutation) {
  const models::Clip* found = context.project.clip(clip);
  if (found == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  models::Clip snapshot = found->clone();
  auto done = mutation(context.project);
  if (!done) return std::unexpected(ModelError{std::move(done).error()});
  return make_inverse<ClipSnapshotInverse>(std::move(snapshot));
}

models::ClipParamTarget to_model(const ParamTarget& target) {
  using T = models::ParamTarget;
  return std::visit(
      [](const auto& t) -> models::ClipParamTarget {
        using V = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<V, ParamTarget::Position>) return {T{T::Position{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::AnchorPoint>) return {T{T::AnchorPoint{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::Scale>) return {T{T::Scale{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::Rotation>) return {T{T::Rotation{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::Opacity>) return {T{T::Opacity{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::Speed>) return {T{T::Speed{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::Volume>) return {T{T::Volume{}}};
        else if constexpr (std::is_same_v<V, ParamTarget::Effect>)
          return {models::ClipParamTarget::Effect{t.effect, t.param}};
        else return {T{T::Shape{t.param}}};
      },
      target.value);
}

}  // namespace

EngineResult<InversePtr> RestoreBeatsInverse::apply(DispatchContext& context) {
  auto previous = models::set_beats(context.project, clip_, std::move(beats_));
  if (!previous) return std::unexpected(std::move(previous).error());
  return make_inverse<RestoreBeatsInverse>(std::move(*previous), clip_);
}

// ---- look ----

EngineResult<InversePtr> apply_set_clip_filter(DispatchContext& c, ClipId clip, std::optional<models::Filter> filter) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_filter(p, clip, std::move(filter)); });
}
EngineResult<InversePtr> apply_set_clip_lut(DispatchContext& c, ClipId clip, std::optional<models::Lut> lut) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_lut(p, clip, std::move(lut)); });
}
EngineResult<InversePtr> apply_set_clip_mask(DispatchContext& c, ClipId clip, std::optional<models::Mask> mask) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_mask(p, clip, mask); });
}
EngineResult<InversePtr> apply_set_clip_chroma(DispatchContext& c, ClipId clip,
                                               std::optional<models::ChromaKey> chroma) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_chroma(p, clip, chroma); });
}
EngineResult<InversePtr> apply_set_clip_adjustments(DispatchContext& c, ClipId clip, models::ColorAdjustments adjust) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_adjustments(p, clip, adjust); });
}
EngineResult<InversePtr> apply_set_clip_animation(DispatchContext& c, ClipId clip, models::AnimationSlot slot,
                                                  std::optional<models::AnimationRef> animation) {
  return snapshot_edit(c, clip,
                       [&](Project& p) { return models::set_clip_animation(p, clip, slot, std::move(animation)); });
}
EngineResult<InversePtr> apply_set_clip_stabilize(DispatchContext& c, ClipId clip,
                                                  std::optional<models::StabilizeLevel> level) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_stabilize(p, clip, level); });
}

// ---- audio and timing ----

EngineResult<InversePtr> apply_set_clip_audio(DispatchContext& c, ClipId clip, std::optional<float> volume,
                                              models::RationalTime fade_in, models::RationalTime fade_out) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_audio(p, clip, volume, fade_in, fade_out); });
}
EngineResult<InversePtr> apply_set_clip_pitch(DispatchContext& c, ClipId clip, bool preserve_pitch) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_pitch(p, clip, preserve_pitch); });
}
EngineResult<InversePtr> apply_set_denoise(DispatchContext& c, ClipId clip, bool denoise) {
  return snapshot_edit(c, clip, [&](Project& p) -> Status<ModelError> {
    MORVANE_TRY(models::set_clip_denoise(p, clip, denoise));
    return {};
  });
}
EngineResult<InversePtr> apply_set_clip_speed(DispatchContext& c, ClipId clip, models::Rational speed, bool reversed) {
  return snapshot_edit(c, clip,
                       [&](Project& p) { return models::set_clip_speed(p, clip, speed.num, speed.den, reversed); });
}
EngineResult<InversePtr> apply_set_speed_curve(DispatchContext& c, ClipId clip,
                                               std::optional<models::Param<float>> curve) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_speed_curve(p, clip, std::move(curve)); });
}
EngineResult<InversePtr> apply_set_audio_role(DispatchContext& c, ClipId clip, std::optional<models::AudioRole> role) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_audio_role(p, clip, role); });
}
EngineResult<InversePtr> apply_clear_beats(DispatchContext& c, ClipId clip) {
  auto previous = models::set_beats(c.project, clip, {});
  if (!previous) return std::unexpected(std::move(previous).error());
  return make_inverse<RestoreBeatsInverse>(std::move(*previous), clip);
}

// ---- effects and parameters ----

EngineResult<InversePtr> apply_add_effect(DispatchContext& c, ClipId clip, std::string effect) {
  return snapshot_edit(c, clip, [&](Project& p) -> Status<ModelError> {
    MORVANE_TRY(models::add_effect(p, clip, std::move(effect)));
    return {};
  });
}
EngineResult<InversePtr> apply_remove_effect(DispatchContext& c, ClipId clip, std::uint64_t index) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::remove_effect(p, clip, index); });
}
EngineResult<InversePtr> apply_move_effect(DispatchContext& c, ClipId clip, std::uint64_t from, std::uint64_t to) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::move_effect(p, clip, from, to); });
}
EngineResult<InversePtr> apply_set_effect_param(DispatchContext& c, ClipId clip, std::uint64_t index,
                                                std::uint64_t param, float value) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_effect_param(p, clip, index, param, value); });
}
EngineResult<InversePtr> apply_set_clip_transform(DispatchContext& c, ClipId clip, models::ClipTransform values,
                                                  std::optional<models::RationalTime> at) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_transform(p, clip, values, at); });
}
EngineResult<InversePtr> apply_set_param_keyframe(DispatchContext& c, ClipId clip, const ParamTarget& param,
                                                  models::RationalTime at, models::ParamValue value,
                                                  models::Easing easing) {
  return snapshot_edit(
      c, clip, [&](Project& p) { return models::set_param_keyframe(p, clip, to_model(param), at, value, easing); });
}
EngineResult<InversePtr> apply_remove_param_keyframe(DispatchContext& c, ClipId clip, const ParamTarget& param,
                                                     models::RationalTime at) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::remove_param_keyframe(p, clip, to_model(param), at); });
}
EngineResult<InversePtr> apply_set_param_constant(DispatchContext& c, ClipId clip, const ParamTarget& param,
                                                  models::ParamValue value) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_param_constant(p, clip, to_model(param), value); });
}

// ---- content, slots and crop ----

EngineResult<CreatedClip> apply_add_generated(DispatchContext& c, models::TrackId track, models::Generator generator,
                                              models::TimeRange range) {
  auto made = models::add_generated(c.project, track, std::move(generator), range);
  if (!made) return std::unexpected(std::move(made).error());
  return CreatedClip{*made, make_inverse<RemoveClipInverse>(*made)};
}
EngineResult<InversePtr> apply_set_generator(DispatchContext& c, ClipId clip, models::Generator generator) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_generator(p, clip, std::move(generator)); });
}
EngineResult<InversePtr> apply_replace_clip_media(DispatchContext& c, ClipId clip, models::MediaId media,
                                                  models::TimeRange source) {
  return snapshot_edit(c, clip, [&](Project& p) { return p.replace_clip_media(clip, media, source); });
}
EngineResult<InversePtr> apply_set_replaceable(DispatchContext& c, ClipId clip,
                                               std::optional<models::Replaceable> slot) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_replaceable(p, clip, std::move(slot)); });
}
EngineResult<InversePtr> apply_set_text_editable(DispatchContext& c, ClipId clip, bool editable) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_text_editable(p, clip, editable); });
}
EngineResult<InversePtr> apply_set_clip_crop(DispatchContext& c, ClipId clip, models::CropRect crop, bool flip_h,
                                             bool flip_v) {
  return snapshot_edit(c, clip, [&](Project& p) { return models::set_clip_crop(p, clip, crop, flip_h, flip_v); });
}

}  // namespace morvane::engine
