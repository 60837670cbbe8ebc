#pragma once
// Appliers of the in-place edits of one clip: its look, its audio and
// timing, its effect chain and keyframable values, its content and template
// marks, and its crop. Each snapshots the whole clip, runs one project edit
// and hands the snapshot back as the undo entry; only the beat clearing
// (which keeps just the list) and the addition of a generated clip (whose
// undo removes it) differ.
//
// A missing clip is reported before anything in the payload is checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/action.hpp"
#include "engine/action/edit/placement.hpp"
#include "engine/history.hpp"
#include "models/clip.hpp"
#include "models/ids.hpp"

namespace morvane::engine {

// Puts a clip's beat list back.
class RestoreBeatsInverse final : public Inverse {
 public:
  RestoreBeatsInverse(std::vector<std::int64_t> beats, models::ClipId clip) : beats_(std::move(beats)), clip_(clip) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreBeatsInverse"; }

 private:
  std::vector<std::int64_t> beats_;
  models::ClipId clip_;
};

// ---- look ----
EngineResult<InversePtr> apply_set_clip_filter(DispatchContext& c, models::ClipId clip,
                                               std::optional<models::Filter> filter);
EngineResult<InversePtr> apply_set_clip_lut(DispatchContext& c, models::ClipId clip, std::optional<models::Lut> lut);
EngineResult<InversePtr> apply_set_clip_mask(DispatchContext& c, models::ClipId clip, std::optional<models::Mask> mask);
EngineResult<InversePtr> apply_set_clip_chroma(DispatchContext& c, models::ClipId clip,
                                               std::optional<models::ChromaKey> chroma);
EngineResult<InversePtr> apply_set_clip_adjustments(DispatchContext& c, models::ClipId clip,
                                                    models::ColorAdjustments adjust);
EngineResult<InversePtr> apply_set_clip_animation(DispatchContext& c, models::ClipId clip, models::AnimationSlot slot,
                                                  std::optional<models::AnimationRef> animation);
EngineResult<InversePtr> apply_set_clip_stabilize(DispatchContext& c, models::ClipId clip,
                                                  std::optional<models::StabilizeLevel> level);

// ---- audio and timing ----
EngineResult<InversePtr> apply_set_clip_audio(DispatchContext& c, models::ClipId clip, std::optional<float> volume,
                                              models::RationalTime fade_in, models::RationalTime fade_out);
EngineResult<InversePtr> apply_set_clip_pitch(DispatchContext& c, models::ClipId clip, bool preserve_pitch);
EngineResult<InversePtr> apply_set_denoise(DispatchContext& c, models::ClipId clip, bool denoise);
EngineResult<InversePtr> apply_set_clip_speed(DispatchContext& c, models::ClipId clip, models::Rational speed,
                                              bool reversed);
EngineResult<InversePtr> apply_set_speed_curve(DispatchContext& c, models::ClipId clip,
                                               std::optional<models::Param<float>> curve);
EngineResult<InversePtr> apply_set_audio_role(DispatchContext& c, models::ClipId clip,
                                              std::optional<models::AudioRole> role);
EngineResult<InversePtr> apply_clear_beats(DispatchContext& c, models::ClipId clip);

// ---- effects and parameters ----
EngineResult<InversePtr> apply_add_effect(DispatchContext& c, models::ClipId clip, std::string effect);
EngineResult<InversePtr> apply_remove_effect(DispatchContext& c, models::ClipId clip, std::uint64_t index);
EngineResult<InversePtr> apply_move_effect(DispatchContext& c, models::ClipId clip, std::uint64_t from,
                                           std::uint64_t to);
EngineResult<InversePtr> apply_set_effect_param(DispatchContext& c, models::ClipId clip, std::uint64_t index,
                                                std::uint64_t param, float value);
EngineResult<InversePtr> apply_set_clip_transform(DispatchContext& c, models::ClipId clip,
                                                  models::ClipTransform values, std::optional<models::RationalTime> at);
EngineResult<InversePtr> apply_set_param_keyframe(DispatchContext& c, models::ClipId clip, const ParamTarget& param,
                                                  models::RationalTime at, models::ParamValue value,
                                                  models::Easing easing);
EngineResult<InversePtr> apply_remove_param_keyframe(DispatchContext& c, models::ClipId clip,
                                                     const ParamTarget& param, models::RationalTime at);
EngineResult<InversePtr> apply_set_param_constant(DispatchContext& c, models::ClipId clip, const ParamTarget& param,
                                                  models::ParamValue value);

// ---- content, slots and crop ----
EngineResult<CreatedClip> apply_add_generated(DispatchContext& c, models::TrackId track, models::Generator generator,
                                              models::TimeRange range);
EngineResult<InversePtr> apply_set_generator(DispatchContext& c, models::ClipId clip, models::Generator generator);
EngineResult<InversePtr> apply_replace_clip_media(DispatchContext& c, models::ClipId clip, models::MediaId media,
                                                  models::TimeRange source);
EngineResult<InversePtr> apply_set_replaceable(DispatchContext& c, models::ClipId clip,
                                               std::optional<models::Replaceable> slot);
EngineResult<InversePtr> apply_set_text_editable(DispatchContext& c, models::ClipId clip, bool editable);
EngineResult<InversePtr> apply_set_clip_crop(DispatchContext& c, models::ClipId clip, models::CropRect crop,
                                             bool flip_h, bool flip_v);

}  // namespace morvane::engine
