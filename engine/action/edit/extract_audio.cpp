#include "engine/action/edit/extract_audio.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "engine/action/edit/compound.hpp"
#include "engine/action/edit/tracks.hpp"

namespace morvane::engine {
namespace {

constexpr std::string_view kLogTarget = "morvane_engine::action::edit::extract_audio";

using models::ClipId;
using models::ModelError;
using models::TrackId;
using models::TrackKind;

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

std::optional<ClipId> other_member(const models::Timeline& timeline, ClipId clip, std::uint64_t link) {
  for (TrackId lane : timeline.order) {
    const models::Track* t = timeline.track(lane);
    if (t == nullptr) continue;
    for (const models::Clip* c : t->clips_in_order())
      if (c->id != clip && c->link == link) return c->id;
  }
  return std::nullopt;
}

bool link_in_use(const models::Timeline& timeline, std::uint64_t link) {
  for (const auto& [id, track] : timeline.tracks)
    for (const auto& [clip_id, c] : track.clips)
      if (c.link == link) return true;
  return false;
}

bool clip_id_in_use(const models::Timeline& timeline, ClipId id) { return timeline.clip_index.contains(id); }

// The lane asked for, checked; or the first free Audio lane in timeline
// order; or nothing, when a new lane is needed.
models::ModelResult<std::optional<TrackId>> choose_lane(const models::Timeline& timeline,
                                                        std::optional<TrackId> wanted, const models::TimeRange& range) {
  if (wanted) {
    const models::Track* t = timeline.track(*wanted);
    if (t == nullptr) return std::unexpected(ModelError::UnknownTrack{*wanted});
    if (t->kind != TrackKind::Audio) return std::unexpected(ModelError::TrackKindMismatch{t->id, t->kind});
    if (t->locked) return std::unexpected(invalid(fmt::format("target audio track {} is locked", t->id)));
    if (MORVANE_TRY(t->range_overlaps(range))) return std::unexpected(ModelError::ClipOverlap{t->id});
    return wanted;
  }
  for (TrackId lane : timeline.order) {
    const models::Track* t = timeline.track(lane);
    if (t == nullptr || t->kind != TrackKind::Audio || t->locked) continue;
    if (!MORVANE_TRY(t->range_overlaps(range))) return std::optional<TrackId>(lane);
  }
  return std::optional<TrackId>();
}

models::ModelResult<models::Track> new_audio_lane(const models::Timeline& timeline) {
  std::size_t audio_lanes = 0;
  for (const auto& [id, t] : timeline.tracks)
    if (t.kind == TrackKind::Audio) ++audio_lanes;
  std::optional<TrackId> id;
  do {
    id = TrackId::next();
    if (!id) return std::unexpected(ModelError::ids_exhausted("track"));
  } while (timeline.tracks.contains(*id));
  return models::Track::make(*id, TrackKind::Audio, fmt::format("A{}", audio_lanes + 1));
}

}  // namespace

EngineResult<CreatedClip> extract_audio(DispatchContext& context, ClipId clip, std::optional<TrackId> target) {
  models::Project& project = context.project;
  const models::Timeline& timeline = project.timeline;

  const auto track_id = timeline.track_of_clip(clip);
  if (!track_id) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  const models::Track* track = timeline.track(*track_id);
  if (track == nullptr) return std::unexpected(ModelError{ModelError::UnknownTrack{*track_id}});
  const models::Clip* video = track->clip(clip);
  if (video == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  const auto* media_ref = video->content.get_if<models::ClipSource::Media>();
  if (media_ref == nullptr) return std::unexpected(invalid("extract audio requires a media-backed clip"));
  if (track->kind != TrackKind::Video)
    return std::unexpected(
        invalid(fmt::format("extract audio requires a clip on a video track (clip {} is on {})", clip, track->id)));
  if (track->locked) return std::unexpected(invalid(fmt::format("source video track {} is locked", track->id)));
  const models::MediaSource* media = project.media(media_ref->media);
  if (media == nullptr) return std::unexpected(ModelError{ModelError::UnknownMedia{media_ref->media}});
  if (media->is_image || (media->width == 0 && media->has_audio))
    return std::unexpected(invalid(fmt::format("clip {} does not reference video media", clip)));
  if (!media->has_audio) return std::unexpected(invalid(fmt::format("clip {} has no audio stream to extract", clip)));
  if (timeline.has_linked_audio(clip))
    return std::unexpected(invalid(fmt::format("clip {} already has extracted audio", clip)));
  if (video->link)
    if (auto other = other_member(timeline, clip, *video->link))
      return std::unexpected(invalid(
          fmt::format("clip {} is linked to {}; unlink the group before extracting audio", clip, *other)));

  const std::optional<TrackId> free_lane = MORVANE_TRY(choose_lane(timeline, target, video->timeline));
  std::optional<models::Track> new_lane;
  if (!free_lane) new_lane = MORVANE_TRY(new_audio_lane(timeline));
  const TrackId lane = free_lane ? *free_lane : new_lane->id;

  models::Clip audio = MORVANE_TRY(video->extract_audio_clip());
  while (clip_id_in_use(timeline, audio.id)) audio = MORVANE_TRY(video->extract_audio_clip());
  std::optional<std::uint64_t> link;
  do {
    link = models::link_id_counter.next();
    if (!link) return std::unexpected(ModelError::ids_exhausted("link"));
  } while (link_in_use(timeline, *link));
  const ClipId audio_id = audio.id;

  CompoundSteps steps(context, kLogTarget, "extract-audio");
  if (new_lane) {
    const std::size_t index = timeline.order.size();
    MORVANE_TRY_VOID(steps.step(RestoreTrackInverse(std::move(*new_lane), index).apply(context)));
  }
  MORVANE_TRY_VOID(steps.step(RestoreClipInverse(std::move(audio), lane).apply(context)));
  MORVANE_TRY_VOID(steps.step(RestoreLinksInverse(LinkList{{clip, link}, {audio_id, link}}).apply(context)));
  return CreatedClip{audio_id, std::move(steps).finish()};
}

}  // namespace morvane::engine
