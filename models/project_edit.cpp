#include "models/project_edit.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "models/catalog.hpp"
#include "models/retiming.hpp"

namespace morvane::models {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

std::expected<std::int64_t, TimeError> narrow(i128 v) noexcept {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
    return std::unexpected(TimeError::overflow());
  return static_cast<std::int64_t>(v);
}

// v * p / q for a positive speed p/q, truncating toward zero.
std::expected<std::int64_t, TimeError> times_speed(std::int64_t v, Rational speed) noexcept {
  return narrow(static_cast<i128>(v) * speed.num / speed.den);
}

ModelResult<ClipId> new_clip_id() {
  auto id = ClipId::next();
  if (!id) return std::unexpected(ModelError::ids_exhausted("clip"));
  return *id;
}

TimeRange on_timeline(std::int64_t start, std::int64_t duration, Rational rate) {
  return TimeRange{RationalTime{start, rate}, RationalTime{duration, rate}};
}

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

// The two source pieces of a split media clip.
struct SourcePieces {
  TimeRange left;
  TimeRange right;
};

ModelResult<SourcePieces> split_source(const Project& project, const Clip& clip, const ClipSource::Media& media,
                                       RationalTime at) {
  if (project.media(media.media) == nullptr) return std::unexpected(ModelError::UnknownMedia{media.media});
  const TimeRange& src = media.source;
  const Rational rate = src.start.rate;
  const std::int64_t ss = src.start.value;
  const std::int64_t sd = src.duration.value;
  auto piece = [&](std::int64_t start, std::int64_t duration) {
    return TimeRange{RationalTime{start, rate}, RationalTime{duration, rate}};
  };
  if (clip.freeze_frame) return SourcePieces{piece(ss, 1), piece(ss, 1)};
  if (sd < 2) return std::unexpected(ModelError::InvalidTimeRange{});

  const auto cur_time = MORVANE_TRY(clip.source_time_at(at));
  const RationalTime before = MORVANE_TRY(at.subtract({1, at.rate}));
  const auto prev_time = MORVANE_TRY(clip.source_time_at(before));
  if (!cur_time || !prev_time) return std::unexpected(ModelError::InvalidTimeRange{});
  const std::int64_t cur = cur_time->value;
  const std::int64_t prev = prev_time->value;

  SourcePieces out;
  std::int64_t left_duration = 0;
  if (!clip.reversed) {
    if (!(prev < cur)) return std::unexpected(ModelError::InvalidTimeRange{});
    left_duration = MORVANE_TRY(checked_sub(cur, ss));
    out.left = piece(ss, left_duration);
    out.right = piece(cur, MORVANE_TRY(checked_sub(sd, left_duration)));
  } else {
    if (!(cur < prev)) return std::unexpected(ModelError::InvalidTimeRange{});
    const std::int64_t after = MORVANE_TRY(checked_add(cur, 1));
    left_duration = MORVANE_TRY(checked_sub(MORVANE_TRY(checked_add(ss, sd)), after));
    out.left = piece(after, left_duration);
    out.right = piece(ss, MORVANE_TRY(checked_sub(after, ss)));
  }
  if (left_duration <= 0 || left_duration >= sd) return std::unexpected(ModelError::InvalidTimeRange{});
  return out;
}

}  // namespace

std::expected<RationalTime, TimeError> rescale_time(RationalTime t, std::int32_t num, std::int32_t den) noexcept {
  const Rational target{num, den};
  if (!t.rate.is_positive() || !target.is_positive()) return RationalTime{0, target};
  return t.rescale(target);
}

std::expected<std::int64_t, TimeError> clip_length_in_ticks(RationalTime duration, Rational timeline_rate) noexcept {
  std::int64_t ticks = 0;
  if (duration.rate.is_positive() && timeline_rate.is_positive() &&
      (duration.rate == timeline_rate || duration.value > 0))
    ticks = MORVANE_TRY(duration.rescale(timeline_rate)).value;
  return ticks >= 2 ? ticks : 1;
}

ModelResult<ClipId> add_media_clip(Project& project, TrackId track, MediaId media, TimeRange source,
                                   RationalTime at) {
  const MediaSource* entry = project.media(media);
  if (entry == nullptr) return std::unexpected(ModelError::UnknownMedia{media});
  MORVANE_TRY(source.start.expect_rate(entry->frame_rate));
  const Rational rate = project.timeline.frame_rate;
  MORVANE_TRY(at.expect_rate(rate));
  if (source.duration.value < 1) return std::unexpected(ModelError::InvalidTimeRange{});
  if (source.start.value < 0) return std::unexpected(ModelError::SourceOutOfBounds{});
  if (!entry->is_image) {
    const RationalTime end = MORVANE_TRY(source.start.add({source.duration.value, source.start.rate}));
    if (end.value > entry->duration.value) return std::unexpected(ModelError::SourceOutOfBounds{});
  }
  const std::int64_t length = MORVANE_TRY(clip_length_in_ticks(source.duration, rate));
  const TimeRange place = on_timeline(at.value, length, rate);
  MORVANE_TRY(place.end());
  const ClipId id = MORVANE_TRY(new_clip_id());
  Clip clip = Clip::make(id, ClipSource::Media{media, source}, place);
  return project.timeline.insert_clip(track, std::move(clip));
}

Status<ModelError> move_clip(Project& project, ClipId clip_id, TrackId to_track, RationalTime start) {
  Timeline& timeline = project.timeline;
  const Rational rate = timeline.frame_rate;
  MORVANE_TRY(start.expect_rate(rate));
  if (start.value < 0) return std::unexpected(ModelError::InvalidTimeRange{});
  const auto owner = timeline.track_of_clip(clip_id);
  Clip* clip = timeline.clip(clip_id);
  if (!owner || clip == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  Track* target = timeline.track(to_track);
  if (target == nullptr) return std::unexpected(ModelError::UnknownTrack{to_track});
  if (!Generator::fits_track_kind(clip->content, target->kind))
    return std::unexpected(ModelError::TrackKindMismatch{to_track, target->kind});

  const TimeRange range = on_timeline(start.value, clip->timeline.duration.value, rate);
  MORVANE_TRY(range.end());
  const bool same_track = *owner == to_track;
  const auto leave_out = same_track ? std::optional(clip_id) : std::nullopt;
  if (MORVANE_TRY(target->range_overlaps(range, leave_out))) return std::unexpected(ModelError::ClipOverlap{to_track});

  if (same_track) {
    clip->timeline = range;
    return {};
  }
  Clip moved = *timeline.remove_clip(clip_id);
  moved.timeline = range;
  MORVANE_TRY(timeline.insert_clip(to_track, std::move(moved)));
  return {};
}

Status<ModelError> trim_clip(Project& project, ClipId clip_id, TimeRange range) {
  Timeline& timeline = project.timeline;
  if (range.duration.value < 1) return std::unexpected(ModelError::InvalidTimeRange{});
  const auto owner = timeline.track_of_clip(clip_id);
  Clip* clip = timeline.clip(clip_id);
  if (!owner || clip == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  const Rational rate = timeline.frame_rate;
  MORVANE_TRY(range.start.expect_rate(rate));
  MORVANE_TRY(range.end());
  if (MORVANE_TRY(timeline.track(*owner)->range_overlaps(range, clip_id)))
    return std::unexpected(ModelError::ClipOverlap{*owner});

  std::optional<TimeRange> new_source;
  if (auto* media = clip->content.get_if<ClipSource::Media>()) {
    const TimeRange& old = media->source;
    if (clip->freeze_frame) {
      new_source = TimeRange{old.start, RationalTime{1, old.start.rate}};
    } else {
      const MediaSource* entry = project.media(media->media);
      if (entry == nullptr) return std::unexpected(ModelError::UnknownMedia{media->media});
      // A speed with a zero or negative field cannot map ticks; refuse it
      // rather than divide by it.
      MORVANE_TRY_VOID(validate_speed(clip->speed));
      const Rational media_rate = entry->frame_rate;
      const std::int64_t moved = MORVANE_TRY(checked_sub(range.start.value, clip->timeline.start.value));
      const RationalTime moved_src = MORVANE_TRY(rescale_time({moved, rate}, media_rate.num, media_rate.den));
      const std::int64_t delta_src = MORVANE_TRY(times_speed(moved_src.value, clip->speed));
      const RationalTime length_src = MORVANE_TRY(rescale_time(range.duration, media_rate.num, media_rate.den));
      const std::int64_t duration_src = std::max<std::int64_t>(MORVANE_TRY(times_speed(length_src.value, clip->speed)), 1);
      std::int64_t start = 0;
      if (!clip->reversed) {
        start = MORVANE_TRY(checked_add(old.start.value, delta_src));
      } else {
        const RationalTime old_end = MORVANE_TRY(old.start.add({old.duration.value, old.start.rate}));
        start = MORVANE_TRY(checked_sub(MORVANE_TRY(checked_sub(old_end.value, delta_src)), duration_src));
      }
      if (entry->is_image) {
        start = std::max<std::int64_t>(start, 0);
      } else {
        const std::int64_t end = MORVANE_TRY(checked_add(start, duration_src));
        if (start < 0 || end > entry->duration.value) return std::unexpected(ModelError::SourceOutOfBounds{});
      }
      new_source = TimeRange{RationalTime{start, media_rate}, RationalTime{duration_src, media_rate}};
    }
  }

  clip->timeline = range;
  if (new_source) clip->content.get_if<ClipSource::Media>()->source = *new_source;
  return {};
}

std::optional<Clip> remove_clip(Project& project, ClipId clip) { return project.timeline.remove_clip(clip); }

ModelResult<ClipId> duplicate_clip(Project& project, ClipId clip_id, TrackId to_track, RationalTime start) {
  Timeline& timeline = project.timeline;
  const Rational rate = timeline.frame_rate;
  MORVANE_TRY(start.expect_rate(rate));
  if (start.value < 0) return std::unexpected(ModelError::InvalidTimeRange{});
  const Clip* clip = timeline.clip(clip_id);
  if (clip == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  const Track* target = timeline.track(to_track);
  if (target == nullptr) return std::unexpected(ModelError::UnknownTrack{to_track});
  if (!Generator::fits_track_kind(clip->content, target->kind))
    return std::unexpected(ModelError::TrackKindMismatch{to_track, target->kind});
  const TimeRange range{start, clip->timeline.duration};
  MORVANE_TRY(range.end());
  if (MORVANE_TRY(target->range_overlaps(range))) return std::unexpected(ModelError::ClipOverlap{to_track});

  Clip copy = clip->clone();
  copy.id = MORVANE_TRY(new_clip_id());
  copy.timeline.start = start;
  copy.link.reset();
  return timeline.insert_clip(to_track, std::move(copy));
}

std::expected<void, TimeError> move_clips_from(Track& track, std::int64_t from, std::int64_t delta, Rational rate) {
  for (const auto& [id, clip] : track.clips) {
    if (clip.timeline.start.value < from) continue;
    MORVANE_TRY(clip.timeline.start.expect_rate(rate));
    MORVANE_TRY(clip.timeline.start.add({delta, rate}));
  }
  for (auto& [id, clip] : track.clips) {
    if (clip.timeline.start.value < from) continue;
    clip.timeline.start = RationalTime{clip.timeline.start.value + delta, rate};
  }
  return {};
}

ModelResult<std::optional<RationalTime>> shift_clips(Project& project, TrackId track_id, RationalTime from,
                                                     RationalTime delta) {
  const Rational rate = project.timeline.frame_rate;
  MORVANE_TRY(from.expect_rate(rate));
  MORVANE_TRY(delta.expect_rate(rate));
  if (delta.value == 0) return std::unexpected(ModelError::InvalidTimeRange{});
  Track* track = project.timeline.track(track_id);
  if (track == nullptr) return std::unexpected(ModelError::UnknownTrack{track_id});

  std::int64_t earlier_end = 0;
  std::optional<std::int64_t> first_later;
  for (const auto& [id, clip] : track->clips) {
    const std::int64_t start = clip.timeline.start.value;
    if (start < from.value) {
      earlier_end = std::max(earlier_end, MORVANE_TRY(checked_add(start, clip.timeline.duration.value)));
    } else if (!first_later || start < *first_later) {
      first_later = start;
    }
  }
  if (!first_later) return std::optional<RationalTime>{};
  const std::int64_t new_first = MORVANE_TRY(checked_add(*first_later, delta.value));
  if (new_first < 0) return std::unexpected(ModelError::InvalidTimeRange{});
  if (delta.value < 0 && new_first < earlier_end) return std::unexpected(ModelError::ClipOverlap{track_id});
  MORVANE_TRY_VOID(move_clips_from(*track, from.value, delta.value, rate));
  return std::optional(RationalTime{new_first, rate});
}

Status<ModelError> check_split_allowed(const Clip& clip, std::int64_t left, std::int64_t right, Rational rate) {
  if (left < clip.fade_in) return std::unexpected(invalid("cannot split inside a clip's fade-in"));
  if (right < clip.fade_out) return std::unexpected(invalid("cannot split inside a clip's fade-out"));
  const std::int64_t duration = clip.timeline.duration.value;
  if (!clip.animation_combo) {
    auto window = [&](std::int64_t ticks) { return animation_window(ticks, rate.num, rate.den); };
    if (clip.animation_in && window(left) != window(duration))
      return std::unexpected(invalid("split would retime the clip's entrance animation"));
    if (clip.animation_out && window(right) != window(duration))
      return std::unexpected(invalid("split would retime the clip's exit animation"));
  } else {
    std::int64_t phase = std::numeric_limits<std::int64_t>::max();
    if (rate.num != 0) {
      const double second = std::round(1.0 / (static_cast<double>(rate.den) / static_cast<double>(rate.num)));
      if (std::isnan(second) || second < 1.0) phase = 1;
      else if (second < 9223372036854775807.0) phase = static_cast<std::int64_t>(second);
    }
    if (left % phase != 0)
      return std::unexpected(
          invalid(fmt::format("cannot split a combo-animated clip away from its {}-tick phase boundary", phase)));
  }
  if (const auto* generated = clip.content.get_if<ClipSource::Generated>()) {
    if (const auto* sticker = generated->generator.get_if<Generator::Sticker>()) {
      const StickerPreset* preset = sticker_by_id(sticker->asset);
      if (preset != nullptr && preset->animated)
        return std::unexpected(invalid("cannot split an animated sticker without an animation-time offset"));
    }
    if (generated->generator.is<Generator::Lottie>())
      return std::unexpected(invalid("cannot split a Lottie clip without an animation-time offset"));
  }
  return {};
}

ModelResult<ClipId> split_clip(Project& project, ClipId clip_id, RationalTime at) {
  Timeline& timeline = project.timeline;
  const auto owner = timeline.track_of_clip(clip_id);
  const Clip* clip = timeline.clip(clip_id);
  if (!owner || clip == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  const Rational rate = timeline.frame_rate;
  MORVANE_TRY(at.expect_rate(rate));
  const std::int64_t start = clip->timeline.start.value;
  const std::int64_t duration = clip->timeline.duration.value;
  const std::int64_t end = MORVANE_TRY(clip->timeline.start.add({duration, clip->timeline.start.rate})).value;
  if (!(start < at.value && at.value < end)) return std::unexpected(ModelError::InvalidTimeRange{});
  const std::int64_t left = at.value - start;
  const std::int64_t right = end - at.value;
  MORVANE_TRY_VOID(check_split_allowed(*clip, left, right, rate));
  auto [left_curve, right_curve] =
      MORVANE_TRY(split_speed_curve(clip->speed_curve, static_cast<double>(left) / static_cast<double>(duration)));

  std::optional<SourcePieces> pieces;
  if (const auto* media = clip->content.get_if<ClipSource::Media>())
    pieces = MORVANE_TRY(split_source(project, *clip, *media, at));

  Clip right_part = clip->clone();
  right_part.id = MORVANE_TRY(new_clip_id());
  right_part.timeline = on_timeline(at.value, right, rate);
  right_part.link.reset();
  if (pieces) right_part.content.get_if<ClipSource::Media>()->source = pieces->right;
  MORVANE_TRY_VOID(right_part.shift_keyframes(-left));
  right_part.speed_curve = std::move(right_curve);
  right_part.fade_in = 0;
  if (!clip->animation_combo) right_part.animation_in.reset();

  Clip* left_part = timeline.clip(clip_id);
  left_part->timeline = on_timeline(start, left, rate);
  left_part->fade_out = 0;
  if (!left_part->animation_combo) left_part->animation_out.reset();
  if (pieces) left_part->content.get_if<ClipSource::Media>()->source = pieces->left;
  left_part->speed_curve = std::move(left_curve);
  return timeline.insert_clip(*owner, std::move(right_part));
}

ModelResult<Clip> ripple_delete(Project& project, ClipId clip_id) {
  Timeline& timeline = project.timeline;
  const auto owner = timeline.track_of_clip(clip_id);
  const Clip* clip = timeline.clip(clip_id);
  if (!owner || clip == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  Track& track = *timeline.track(*owner);
  const std::int64_t start = clip->timeline.start.value;
  const RationalTime length = clip->timeline.duration;
  // Check every later clip before the removal changes anything.
  for (const auto& [id, other] : track.clips) {
    if (id == clip_id || other.timeline.start.value < start) continue;
    MORVANE_TRY(other.timeline.start.expect_rate(length.rate));
    MORVANE_TRY(other.timeline.start.subtract(length));
  }
  const std::int64_t delta = MORVANE_TRY(checked_sub(0, length.value));
  Clip removed = *timeline.remove_clip(clip_id);
  MORVANE_TRY_VOID(move_clips_from(track, start, delta, length.rate));
  return removed;
}

}  // namespace morvane::models
