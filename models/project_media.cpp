// Replacing what a clip shows by a span of a media pool entry: used by
// template filling and by the edit engine's replace-media edit.

#include "core/error.hpp"
#include "models/project.hpp"

namespace morvane::models {

Status<ModelError> Project::replace_clip_media(ClipId clip_id, MediaId media_id, TimeRange source) {
  const auto owner = timeline.track_of_clip(clip_id);
  if (!owner) return std::unexpected(ModelError::UnknownClip{clip_id});
  Track* lane = timeline.track(*owner);
  if (lane == nullptr) return std::unexpected(ModelError::UnknownTrack{*owner});
  Clip* clip = lane->clip(clip_id);
  if (clip == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  if (clip->freeze_frame)
    return std::unexpected(ModelError::invalid_parameter("cannot replace the media of a freeze-frame clip"));
  const MediaSource* entry = media(media_id);
  if (entry == nullptr) return std::unexpected(ModelError::UnknownMedia{media_id});
  if (source.start.rate != entry->frame_rate)
    return std::unexpected(ModelError::RateMismatch{entry->frame_rate, source.start.rate});
  if (source.duration.value < 1) return std::unexpected(ModelError::InvalidTimeRange{});
  if (source.start.value < 0) return std::unexpected(ModelError::SourceOutOfBounds{});
  if (!entry->is_image) {
    const auto end = checked_add(source.start.value, source.duration.value);
    if (!end || *end > entry->duration.value) return std::unexpected(ModelError::SourceOutOfBounds{});
  }
  if (lane->kind != TrackKind::Video && lane->kind != TrackKind::Audio)
    return std::unexpected(ModelError::TrackKindMismatch{lane->id, lane->kind});
  clip->content = ClipSource::Media{media_id, source};
  return {};
}

}  // namespace morvane::models
