#include "engine/action/edit/split.hpp"

#include <limits>

#include "core/error.hpp"
#include "core/log.hpp"
#include "models/project_edit.hpp"

namespace morvane::engine {

namespace {

constexpr std::string_view kLogTarget = "morvane_engine::action::edit::ripple_insert";

}  // namespace

using models::ModelError;

namespace {

ModelError unknown_clip(models::ClipId id) { return ModelError::UnknownClip{id}; }

// The new clip's timeline length: the source duration at the timeline rate,
// rounded half away from zero, at least 1.
EngineResult<std::int64_t> inserted_length(models::RationalTime duration, models::Rational timeline_rate) {
  const auto rescaled = MORVANE_TRY(models::rescale_time(duration, timeline_rate.num, timeline_rate.den));
  return std::max<std::int64_t>(rescaled.value, 1);
}

}  // namespace

EngineResult<InversePtr> UnsplitClipInverse::apply(DispatchContext& context) {
  models::Timeline& timeline = context.project.timeline;
  const auto right_track = timeline.track_of_clip(right_);
  if (!right_track || timeline.clip(right_) == nullptr) return std::unexpected(unknown_clip(right_));
  if (timeline.clip(left_) == nullptr) return std::unexpected(unknown_clip(left_));
  auto right_part = timeline.remove_clip(right_);
  if (!right_part) return std::unexpected(unknown_clip(right_));
  models::Clip* left = timeline.clip(left_);
  models::Clip left_part = left->clone();
  *left = std::move(before_);
  return make_inverse<ResplitClipInverse>(std::move(left_part), std::move(*right_part), left_, *right_track, right_);
}

EngineResult<InversePtr> ResplitClipInverse::apply(DispatchContext& context) {
  models::Timeline& timeline = context.project.timeline;
  models::Clip* clip = timeline.clip(left_);
  if (clip == nullptr) return std::unexpected(unknown_clip(left_));
  models::Clip before = clip->clone();
  *clip = std::move(left_part_);
  auto inserted = timeline.insert_clip(track_, std::move(right_part_));
  if (!inserted) {
    // Leave the clip whole as it was rather than half split.
    *timeline.clip(left_) = std::move(before);
    return std::unexpected(std::move(inserted).error());
  }
  return make_inverse<UnsplitClipInverse>(std::move(before), left_, right_);
}

EngineResult<InversePtr> RippleRestoreInverse::apply(DispatchContext& context) {
  models::Timeline& timeline = context.project.timeline;
  models::Track* track = timeline.track(track_);
  if (track == nullptr) return std::unexpected(ModelError{ModelError::UnknownTrack{track_}});
  const std::int64_t from = clip_.timeline.start.value;
  const models::RationalTime length = clip_.timeline.duration;
  MORVANE_TRY_VOID(models::move_clips_from(*track, from, length.value, length.rate));
  const models::ClipId id = clip_.id;
  auto inserted = timeline.insert_clip(track_, std::move(clip_));
  if (!inserted) {
    // Close the gap again: the push was checked, so its reverse cannot fail.
    (void)models::move_clips_from(*track, from + length.value, -length.value, length.rate);
    return std::unexpected(std::move(inserted).error());
  }
  return make_inverse<RippleDeleteInverse>(id);
}

EngineResult<InversePtr> RippleDeleteInverse::apply(DispatchContext& context) {
  return apply_ripple_delete(context, clip_);
}

EngineResult<CreatedClip> apply_split_clip(DispatchContext& context, models::ClipId clip, models::RationalTime at) {
  const models::Clip* current = context.project.clip(clip);
  if (current == nullptr) return std::unexpected(unknown_clip(clip));
  models::Clip before = current->clone();
  const models::ClipId right = MORVANE_TRY(models::split_clip(context.project, clip, at));
  return CreatedClip{right, make_inverse<UnsplitClipInverse>(std::move(before), clip, right)};
}

EngineResult<InversePtr> apply_ripple_delete(DispatchContext& context, models::ClipId clip) {
  const auto owner = context.project.timeline.track_of_clip(clip);
  if (!owner) return std::unexpected(unknown_clip(clip));
  models::Clip removed = MORVANE_TRY(models::ripple_delete(context.project, clip));
  return make_inverse<RippleRestoreInverse>(std::move(removed), *owner);
}

EngineResult<CreatedClip> ripple_insert(DispatchContext& context, models::TrackId track, models::MediaId media,
                                        models::TimeRange source, models::RationalTime at) {
  const models::Rational rate = context.project.timeline.frame_rate;
  const std::int64_t length = MORVANE_TRY(inserted_length(source.duration, rate));
  const models::RationalTime push{length, rate};
  const auto earliest = MORVANE_TRY(models::shift_clips(context.project, track, at, push));
  InversePtr shift_back = make_inverse<ShiftClipsInverse>(earliest.value_or(at), models::RationalTime{-length, rate}, track);

  auto added = models::add_media_clip(context.project, track, media, source, at);
  if (!added) {
    if (earliest) {
      auto rolled_back = shift_back->apply(context);
      if (!rolled_back)
        log::error(kLogTarget, "ripple-insert rollback failed; hole left open",
                   log::kv("track", track));
    }
    return std::unexpected(ModelError{std::move(added).error()});
  }
  std::vector<InversePtr> steps;
  steps.push_back(std::move(shift_back));
  steps.push_back(make_inverse<RemoveClipInverse>(*added));
  return CreatedClip{*added, make_inverse<CompoundInverse>(std::move(steps))};
}

}  // namespace morvane::engine
