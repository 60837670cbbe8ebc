#include "engine/action/edit/freeze_frame.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "engine/action/edit/compound.hpp"
#include "engine/action/edit/split.hpp"
#include "engine/action/edit/tracks.hpp"

namespace morvane::engine {
namespace {

constexpr std::string_view kLogTarget = "morvane_engine::action::edit::freeze_frame";

using models::ClipId;
using models::ModelError;
using models::Rational;
using models::RationalTime;
using models::TimeRange;

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

// Time arithmetic failures of this edit answer as the model's errors.
template <typename T>
std::expected<T, ModelError> as_model(std::expected<T, models::TimeError> result) {
  if (!result) return std::unexpected(ModelError{result.error()});
  return *std::move(result);
}

// Every clip at the timeline's rate, at least one tick long, with a
// representable end, and none starting before the previous one ends.
Status<ModelError> check_track_sound(const models::Track& track, Rational rate) {
  std::optional<std::int64_t> previous_end;
  for (const models::Clip* c : track.clips_in_order()) {
    const TimeRange& place = c->timeline;
    MORVANE_TRY(place.start.expect_rate(rate));
    MORVANE_TRY(place.duration.expect_rate(rate));
    if (place.duration.value < 1) return std::unexpected(ModelError::InvalidTimeRange{});
    const std::int64_t end = MORVANE_TRY(place.end()).value;
    if (previous_end && place.start.value < *previous_end) return std::unexpected(ModelError::ClipOverlap{track.id});
    previous_end = end;
  }
  return {};
}

// The first clip other than `clip` in `link`, lanes in timeline order.
std::optional<ClipId> other_member(const models::Timeline& timeline, ClipId clip, std::uint64_t link) {
  for (models::TrackId lane : timeline.order) {
    const models::Track* t = timeline.track(lane);
    if (t == nullptr) continue;
    for (const models::Clip* c : t->clips_in_order())
      if (c->id != clip && c->link == link) return c->id;
  }
  return std::nullopt;
}

// A later clip of the lane whose link group would not move with it.
Status<ModelError> check_shifted_links(const models::Timeline& timeline, const models::Track& track,
                                               std::int64_t at) {
  for (const models::Clip* c : track.clips_in_order()) {
    if (c->timeline.start.value < at || !c->link) continue;
    for (models::TrackId lane : timeline.order) {
      const models::Track* t = timeline.track(lane);
      if (t == nullptr) continue;
      for (const auto& [id, other] : t->clips) {
        if (id == c->id || other.link != c->link) continue;
        if (lane != track.id || other.timeline.start.value < at)
          return std::unexpected(
              invalid(fmt::format("freezing would desynchronize linked clip {}; unlink the group first", c->id)));
      }
    }
  }
  return {};
}

}  // namespace

EngineResult<CreatedClip> freeze_frame(DispatchContext& context, ClipId clip, RationalTime at, RationalTime duration) {
  models::Project& project = context.project;
  const models::Timeline& timeline = project.timeline;
  const Rational rate = timeline.frame_rate;

  MORVANE_TRY(as_model(at.expect_rate(rate)));
  MORVANE_TRY(as_model(duration.expect_rate(rate)));
  if (!rate.is_positive() || duration.value < 1) return std::unexpected(ModelError{ModelError::InvalidTimeRange{}});

  const auto track_id = timeline.track_of_clip(clip);
  if (!track_id) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  const models::Track* track = timeline.track(*track_id);
  if (track == nullptr) return std::unexpected(ModelError{ModelError::UnknownTrack{*track_id}});
  if (track->kind != models::TrackKind::Video)
    return std::unexpected(
        invalid(fmt::format("freeze frame requires a clip on a video track (clip {} is on {})", clip, track->id)));
  if (track->locked) return std::unexpected(invalid(fmt::format("source video track {} is locked", track->id)));
  MORVANE_TRY_VOID(check_track_sound(*track, rate));

  const models::Clip* source = track->clip(clip);
  if (source == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  const auto* media_ref = source->content.get_if<models::ClipSource::Media>();
  if (media_ref == nullptr) return std::unexpected(invalid("freeze frame requires a media-backed clip"));
  if (source->freeze_frame) return std::unexpected(invalid(fmt::format("clip {} is already a freeze frame", clip)));
  const models::MediaSource* media = project.media(media_ref->media);
  if (media == nullptr) return std::unexpected(ModelError{ModelError::UnknownMedia{media_ref->media}});
  if (media->is_image || (media->width == 0 && media->has_audio))
    return std::unexpected(invalid(fmt::format("clip {} does not reference video media", clip)));

  const std::int64_t start = source->timeline.start.value;
  const std::int64_t end = MORVANE_TRY(as_model(source->timeline.end())).value;
  if (at.value < start || at.value > end) return std::unexpected(ModelError{ModelError::InvalidTimeRange{}});
  if (at.value == start && (source->animation_in || source->animation_combo))
    return std::unexpected(invalid("cannot freeze at a clip start with an active entrance/combo animation"));
  if (at.value == end && (source->animation_out || source->animation_combo))
    return std::unexpected(invalid("cannot freeze at a clip end with an active exit/combo animation"));

  bool lone_link = false;
  if (source->link) {
    if (auto other = other_member(timeline, clip, *source->link))
      return std::unexpected(invalid(
          fmt::format("clip {} is linked to {}; unlink the group before freezing a frame", clip, *other)));
    lone_link = true;
  }
  MORVANE_TRY_VOID(check_shifted_links(timeline, *track, at.value));

  const RationalTime shown{at.value == end ? at.value - 1 : at.value, rate};
  const auto frozen = MORVANE_TRY(source->source_time_at(shown));
  if (!frozen) return std::unexpected(ModelError{ModelError::InvalidTimeRange{}});

  MORVANE_TRY(as_model(at.add(duration)));
  for (const models::Clip* c : track->clips_in_order()) {
    if (c->timeline.start.value < at.value) continue;
    MORVANE_TRY(as_model(c->timeline.start.add(duration)));
    MORVANE_TRY(as_model(MORVANE_TRY(as_model(c->timeline.end())).add(duration)));
  }
  const bool split = start < at.value && at.value < end;
  if (split) MORVANE_TRY(as_model(RationalTime{end, rate}.add(duration)));

  models::Clip still = MORVANE_TRY(source->freeze_frame_clip(*frozen, TimeRange{at, duration}));
  const ClipId still_id = still.id;
  const models::TrackId lane = track->id;

  CompoundSteps steps(context, kLogTarget, "freeze-frame");
  if (lone_link) MORVANE_TRY_VOID(steps.step(RestoreLinksInverse(LinkList{{clip, std::nullopt}}).apply(context)));
  if (split) {
    auto cut = apply_split_clip(context, clip, at);
    MORVANE_TRY_VOID(steps.step(cut ? EngineResult<InversePtr>(std::move(cut->inverse))
                                    : EngineResult<InversePtr>(std::unexpected(std::move(cut).error()))));
  }
  MORVANE_TRY_VOID(steps.step(apply_shift_clips(context, lane, at, duration)));
  MORVANE_TRY_VOID(steps.step(RestoreClipInverse(std::move(still), lane).apply(context)));
  return CreatedClip{still_id, std::move(steps).finish()};
}

}  // namespace morvane::engine
