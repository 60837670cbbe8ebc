#include "models/project_look.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace morvane::models {
namespace {

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

bool is_media(const Clip& clip) { return clip.content.is<ClipSource::Media>(); }

}  // namespace

ModelResult<ClipOnTrack> resolve_clip_and_track(Project& project, ClipId clip) {
  auto track_id = project.timeline.track_of_clip(clip);
  if (!track_id) return std::unexpected(ModelError::UnknownClip{clip});
  Track* track = project.timeline.track(*track_id);
  if (track == nullptr) return std::unexpected(ModelError::UnknownTrack{*track_id});
  auto found = track->clips.find(clip);
  if (found == track->clips.end()) return std::unexpected(ModelError::UnknownClip{clip});
  return ClipOnTrack{track, &found->second};
}

ModelResult<ClipOnTrack> resolve_visual_clip(Project& project, ClipId clip) {
  ClipOnTrack found = MORVANE_TRY(resolve_clip_and_track(project, clip));
  if (found.track->kind == TrackKind::Audio)
    return std::unexpected(ModelError::TrackKindMismatch{found.track->id, found.track->kind});
  return found;
}

ModelResult<Clip*> find_clip(Project& project, ClipId clip) {
  Clip* found = project.timeline.clip(clip);
  if (found == nullptr) return std::unexpected(ModelError::UnknownClip{clip});
  return found;
}

ModelResult<Clip*> require_media_clip(Project& project, ClipId clip, std::string_view feature) {
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  if (!is_media(*found.clip)) return std::unexpected(invalid(fmt::format("{} requires a media-backed clip", feature)));
  return found.clip;
}

Status<ModelError> set_clip_filter(Project& project, ClipId clip, std::optional<Filter> filter) {
  if (filter) MORVANE_TRY_VOID(filter->validate());
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  found.clip->filter = std::move(filter);
  return {};
}

Status<ModelError> set_clip_lut(Project& project, ClipId clip, std::optional<Lut> lut) {
  if (lut) MORVANE_TRY_VOID(lut->validate());
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  found.clip->lut = std::move(lut);
  return {};
}

Status<ModelError> set_clip_mask(Project& project, ClipId clip, std::optional<Mask> mask) {
  if (mask) MORVANE_TRY_VOID(mask->validate());
  Clip* target = MORVANE_TRY(require_media_clip(project, clip, "a mask"));
  target->mask = mask;
  return {};
}

Status<ModelError> set_clip_chroma(Project& project, ClipId clip, std::optional<ChromaKey> chroma) {
  if (chroma) MORVANE_TRY_VOID(chroma->validate());
  Clip* target = MORVANE_TRY(require_media_clip(project, clip, "chroma key"));
  target->chroma_key = chroma;
  return {};
}

Status<ModelError> set_clip_adjustments(Project& project, ClipId clip, ColorAdjustments adjust) {
  MORVANE_TRY_VOID(adjust.validate());
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  found.clip->adjust = adjust;
  return {};
}

Status<ModelError> set_clip_animation(Project& project, ClipId clip, AnimationSlot slot,
                                      std::optional<AnimationRef> animation) {
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  Clip& target = *found.clip;
  if (animation) {
    const AnimationPreset* preset = animation_by_id(animation->id);
    if (preset == nullptr) return std::unexpected(invalid(fmt::format("unknown animation '{}'", animation->id)));
    if (preset->slot != slot)
      return std::unexpected(invalid(fmt::format("animation '{}' does not fit that slot", animation->id)));
    const auto* generated = target.content.get_if<ClipSource::Generated>();
    const bool is_text = generated != nullptr && generated->generator.is<Generator::Text>();
    if (preset->text_preset && !is_text)
      return std::unexpected(invalid(fmt::format("animation '{}' is a text preset", animation->id)));
  }
  const bool setting = animation.has_value();
  switch (slot) {
    case AnimationSlot::In:
      target.animation_in = std::move(animation);
      if (setting) target.animation_combo.reset();
      break;
    case AnimationSlot::Out:
      target.animation_out = std::move(animation);
      if (setting) target.animation_combo.reset();
      break;
    case AnimationSlot::Combo:
      target.animation_combo = std::move(animation);
      if (setting) {
        target.animation_in.reset();
        target.animation_out.reset();
      }
      break;
  }
  return {};
}

Status<ModelError> set_clip_stabilize(Project& project, ClipId clip, std::optional<StabilizeLevel> level) {
  Clip* target = MORVANE_TRY(require_media_clip(project, clip, "stabilization"));
  const auto& media = *target->content.get_if<ClipSource::Media>();
  if (const MediaSource* source = project.media(media.media); source != nullptr && source->is_image)
    return std::unexpected(invalid("stabilization requires video (stills have no motion)"));
  target->stabilize = level;
  return {};
}

}  // namespace morvane::models
