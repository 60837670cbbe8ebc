#include "engine/action/edit/placement.hpp"

#include <limits>

#include "core/error.hpp"
#include "models/project_edit.hpp"

namespace morvane::engine {

using models::ModelError;

EngineResult<InversePtr> RemoveClipInverse::apply(DispatchContext& context) {
  return apply_remove_clip(context, clip_);
}

EngineResult<InversePtr> RestoreClipInverse::apply(DispatchContext& context) {
  const models::ClipId id = MORVANE_TRY(context.project.timeline.insert_clip(track_, std::move(clip_)));
  return make_inverse<RemoveClipInverse>(id);
}

EngineResult<InversePtr> MoveClipInverse::apply(DispatchContext& context) {
  return apply_move_clip(context, clip_, track_, start_);
}

EngineResult<InversePtr> ShiftClipsInverse::apply(DispatchContext& context) {
  return apply_shift_clips(context, track_, from_, delta_);
}

EngineResult<CreatedClip> apply_add_clip(DispatchContext& context, models::TrackId track, models::MediaId media,
                                         models::TimeRange source, models::RationalTime start) {
  const models::ClipId id = MORVANE_TRY(models::add_media_clip(context.project, track, media, source, start));
  return CreatedClip{id, make_inverse<RemoveClipInverse>(id)};
}

EngineResult<InversePtr> apply_move_clip(DispatchContext& context, models::ClipId clip, models::TrackId to_track,
                                         models::RationalTime start) {
  const auto owner = context.project.timeline.track_of_clip(clip);
  const models::Clip* current = context.project.clip(clip);
  if (!owner || current == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  const models::RationalTime old_start = current->timeline.start;
  MORVANE_TRY_VOID(models::move_clip(context.project, clip, to_track, start));
  return make_inverse<MoveClipInverse>(old_start, clip, *owner);
}

EngineResult<InversePtr> apply_trim_clip(DispatchContext& context, models::ClipId clip, models::TimeRange range) {
  const models::Clip* current = context.project.clip(clip);
  if (current == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  models::Clip before = current->clone();
  MORVANE_TRY_VOID(models::trim_clip(context.project, clip, range));
  return make_inverse<ClipSnapshotInverse>(std::move(before));
}

EngineResult<InversePtr> apply_remove_clip(DispatchContext& context, models::ClipId clip) {
  const auto owner = context.project.timeline.track_of_clip(clip);
  if (!owner) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  auto removed = models::remove_clip(context.project, clip);
  if (!removed) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  return make_inverse<RestoreClipInverse>(std::move(*removed), *owner);
}

EngineResult<CreatedClip> apply_duplicate_clip(DispatchContext& context, models::ClipId clip,
                                               models::TrackId to_track, models::RationalTime start) {
  const models::ClipId id = MORVANE_TRY(models::duplicate_clip(context.project, clip, to_track, start));
  return CreatedClip{id, make_inverse<RemoveClipInverse>(id)};
}

EngineResult<InversePtr> apply_shift_clips(DispatchContext& context, models::TrackId track, models::RationalTime from,
                                           models::RationalTime delta) {
  // The undo shifts by -delta, which must exist.
  if (delta.value == std::numeric_limits<std::int64_t>::min())
    return std::unexpected(models::TimeError::overflow());
  const auto earliest = MORVANE_TRY(models::shift_clips(context.project, track, from, delta));
  const models::RationalTime back{-delta.value, delta.rate};
  return make_inverse<ShiftClipsInverse>(earliest.value_or(from), back, track);
}

}  // namespace morvane::engine
