#include "models/project_timing.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_format.hpp"
#include "models/project_edit.hpp"
#include "models/project_look.hpp"
#include "models/retiming.hpp"

namespace morvane::models {
namespace {

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

// The clip through the clip index, refused unless its content is media.
ModelResult<Clip*> media_clip(Project& project, ClipId clip, std::string_view text) {
  Clip* found = MORVANE_TRY(find_clip(project, clip));
  if (!found->content.is<ClipSource::Media>()) return std::unexpected(invalid(std::string(text)));
  return found;
}

Status<ModelError> check_fade(std::string_view name, std::int64_t fade, std::int64_t duration) {
  if (fade < 0) return std::unexpected(invalid(fmt::format("{} must be ≥ 0", name)));
  if (fade > duration)
    return std::unexpected(
        invalid(fmt::format("{} ({} ticks) is longer than the clip ({} ticks)", name, fade, duration)));
  return {};
}

// The new timeline range of a retimed clip, checked against its lane.
ModelResult<TimeRange> placed_range(Project& project, const Clip& clip, Rational speed, const Param<float>& curve) {
  const auto& media = *clip.content.get_if<ClipSource::Media>();
  const Rational rate = project.timeline.frame_rate;
  const std::int64_t duration = MORVANE_TRY(retimed_duration(media.source.duration, rate, speed, curve));
  const TimeRange range{{clip.timeline.start.value, rate}, {duration, rate}};
  auto track_id = project.timeline.track_of_clip(clip.id);
  const Track* track = track_id ? project.timeline.track(*track_id) : nullptr;
  assert(track != nullptr && "clip is on a track");
  if (MORVANE_TRY(track->range_overlaps(range, clip.id))) return std::unexpected(ModelError::ClipOverlap{track->id});
  return range;
}

}  // namespace

std::expected<std::int64_t, TimeError> retimed_duration(RationalTime source_duration, Rational timeline_rate,
                                                        Rational speed, const Param<float>& curve) {
  const std::int64_t s = MORVANE_TRY(rescale_time(source_duration, timeline_rate.num, timeline_rate.den)).value;
  if (!speed_curve_in_effect(curve)) {
    if (speed.num == 0) return std::max<std::int64_t>(s, 1);
    const auto d = static_cast<__int128>(s) * speed.den / speed.num;
    if (d > std::numeric_limits<std::int64_t>::max() || d < std::numeric_limits<std::int64_t>::min())
      return std::unexpected(TimeError::overflow());
    return std::max<std::int64_t>(static_cast<std::int64_t>(d), 1);
  }
  const double mean = static_cast<double>(speed.num) / static_cast<double>(speed.den) * speed_curve_integral(curve, 1.0);
  if (!(mean > 0.0)) return std::max<std::int64_t>(s, 1);
  return std::max<std::int64_t>(round_saturating(static_cast<double>(s) / mean), 1);
}

Status<ModelError> set_clip_audio(Project& project, ClipId clip, std::optional<float> volume, RationalTime fade_in,
                                  RationalTime fade_out) {
  if (volume && !(std::isfinite(*volume) && *volume >= 0.0f && *volume <= max_clip_volume))
    return std::unexpected(
        invalid(fmt::format("volume must be between 0 and {}", display_number(max_clip_volume))));
  const Rational rate = project.timeline.frame_rate;
  if (fade_in.rate != rate) return std::unexpected(ModelError::RateMismatch{rate, fade_in.rate});
  if (fade_out.rate != rate) return std::unexpected(ModelError::RateMismatch{rate, fade_out.rate});
  Clip* target = MORVANE_TRY(media_clip(project, clip, "volume requires a media-backed clip"));
  const std::int64_t duration = target->timeline.duration.value;
  MORVANE_TRY_VOID(check_fade("fade_in", fade_in.value, duration));
  MORVANE_TRY_VOID(check_fade("fade_out", fade_out.value, duration));
  if (volume) target->volume = Param<float>::constant(*volume);
  target->fade_in = fade_in.value;
  target->fade_out = fade_out.value;
  return {};
}

Status<ModelError> set_clip_pitch(Project& project, ClipId clip, bool preserve_pitch) {
  Clip* target = MORVANE_TRY(media_clip(project, clip, "pitch lock requires a media-backed clip"));
  target->preserve_pitch = preserve_pitch;
  return {};
}

ModelResult<bool> set_clip_denoise(Project& project, ClipId clip, bool denoise) {
  Clip* target = MORVANE_TRY(media_clip(project, clip, "noise reduction requires a media-backed clip"));
  return std::exchange(target->denoise, denoise);
}

Status<ModelError> set_clip_speed(Project& project, ClipId clip, std::int32_t num, std::int32_t den, bool reversed) {
  if (num < 1 || den < 1) return std::unexpected(invalid("speed must be positive"));
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  if (target->freeze_frame) return std::unexpected(invalid("freeze-frame clips cannot be retimed"));
  if (!target->content.is<ClipSource::Media>())
    return std::unexpected(invalid("speed requires a media-backed clip"));
  const TimeRange range = MORVANE_TRY(placed_range(project, *target, Rational{num, den}, target->speed_curve));
  target->speed = Rational{num, den};
  target->reversed = reversed;
  target->timeline = range;
  return {};
}

Status<ModelError> set_speed_curve(Project& project, ClipId clip, std::optional<Param<float>> curve) {
  if (curve) MORVANE_TRY_VOID(validate_speed_curve_for_edit(*curve));
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  if (target->freeze_frame) return std::unexpected(invalid("freeze-frame clips cannot use speed curves"));
  if (!target->content.is<ClipSource::Media>())
    return std::unexpected(invalid("speed ramps require a media-backed clip"));
  Param<float> next = curve ? std::move(*curve) : Param<float>::constant(1.0f);
  const TimeRange range = MORVANE_TRY(placed_range(project, *target, target->speed, next));
  target->speed_curve = std::move(next);
  target->timeline = range;
  return {};
}

Status<ModelError> set_audio_role(Project& project, ClipId clip, std::optional<AudioRole> role) {
  ClipOnTrack found = MORVANE_TRY(resolve_clip_and_track(project, clip));
  if (found.track->kind != TrackKind::Audio)
    return std::unexpected(ModelError::TrackKindMismatch{found.track->id, found.track->kind});
  found.clip->audio_role = role;
  return {};
}

ModelResult<std::vector<std::int64_t>> set_beats(Project& project, ClipId clip, std::vector<std::int64_t> beats) {
  Clip* target = MORVANE_TRY(media_clip(project, clip, "beats require a media-backed clip"));
  const TimeRange& source = target->content.get_if<ClipSource::Media>()->source;
  const std::int64_t first = source.start.value;
  const std::int64_t end = saturating_end(source);
  std::erase_if(beats, [&](std::int64_t t) { return t < first || t >= end; });
  std::sort(beats.begin(), beats.end());
  beats.erase(std::unique(beats.begin(), beats.end()), beats.end());
  return std::exchange(target->beats, std::move(beats));
}

}  // namespace morvane::models
