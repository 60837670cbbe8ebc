// A clip's audio gain, its beats on the timeline, the two clips derived from
// a media clip (a freeze frame and its extracted audio), and the keyframe
// shift of a split. Pure functions of the clip they are given, apart from
// `shift_keyframes`, which changes its clip.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "models/clip.hpp"
#include "models/retiming.hpp"

namespace morvane::models {

float Clip::volume_gain_at(std::int64_t local, std::int64_t duration, const Param<float>& volume,
                           std::int64_t fade_in, std::int64_t fade_out) noexcept {
  float g = volume.value_at(static_cast<double>(local), 1.0f);
  if (fade_in > 0 && local < fade_in)
    g *= static_cast<float>(std::max<std::int64_t>(local, 0)) / static_cast<float>(fade_in);
  if (fade_out > 0) {
    // duration - local in 128 bits: a local tick far outside the clip must
    // not wrap into the fade.
    const __int128 remaining = static_cast<__int128>(duration) - local;
    if (remaining < fade_out)
      g *= static_cast<float>(std::max<__int128>(remaining, 0)) / static_cast<float>(fade_out);
  }
  return g;
}

std::vector<std::int64_t> Clip::timeline_beats() const {
  const auto* media = content.get_if<ClipSource::Media>();
  if (media == nullptr || media->source.duration.value <= 0 || beats.empty()) return {};
  const std::int64_t s = media->source.start.value;
  const std::int64_t d = media->source.duration.value;
  const std::int64_t source_end = saturating_add(s, d);
  const std::int64_t t0 = timeline.start.value;
  const auto span = static_cast<double>(timeline.duration.value);
  std::vector<std::int64_t> out;
  out.reserve(beats.size());
  for (std::int64_t b : beats) {
    if (b < s || b >= source_end) continue;
    double f = static_cast<double>(static_cast<__int128>(b) - s) / static_cast<double>(d);
    if (reversed) f = 1.0 - f;
    out.push_back(saturating_add(round_saturating(f * span), t0));
  }
  std::sort(out.begin(), out.end());
  return out;
}

ModelResult<Clip> Clip::freeze_frame_clip(RationalTime at, const TimeRange& hold) const {
  const auto* media = content.get_if<ClipSource::Media>();
  if (media == nullptr)
    return std::unexpected(ModelError::invalid_parameter("freeze frame requires a media-backed clip"));
  if (freeze_frame) return std::unexpected(ModelError::invalid_parameter("clip is already a freeze frame"));
  const TimeRange& source = media->source;
  MORVANE_TRY(at.expect_rate(source.start.rate));
  MORVANE_TRY(hold.start.expect_rate(timeline.start.rate));
  MORVANE_TRY(hold.duration.expect_rate(hold.start.rate));
  const bool inside = MORVANE_TRY(source.contains(at));
  if (!at.rate.is_positive() || !hold.start.rate.is_positive() || hold.duration.value <= 0 || !inside)
    return std::unexpected(ModelError::InvalidTimeRange{});
  MORVANE_TRY(hold.end());

  const std::int64_t local = local_tick_clamped(hold.start.value);
  const ClipTransform frozen = transform.evaluate(local);
  const auto new_id = ClipId::next();
  if (!new_id) return std::unexpected(ModelError::ids_exhausted("clip"));

  Clip still = clone();
  still.id = *new_id;
  still.content = ClipSource::Media{media->media, TimeRange{at, RationalTime{1, at.rate}}};
  still.timeline = hold;
  still.freeze_frame = true;
  still.link.reset();
  still.transform.set_all_constant(frozen);
  for (EffectInstance& effect : still.effects)
    for (auto& [name, param] : effect.params) param = Param<float>::constant(param.value_at(static_cast<double>(local)));
  still.speed = Rational{1, 1};
  still.reversed = false;
  still.speed_curve = Param<float>::constant(1.0f);
  still.preserve_pitch = true;
  still.volume = Param<float>::constant(1.0f);
  still.denoise = false;
  still.beats.clear();
  still.fade_in = 0;
  still.fade_out = 0;
  still.audio_role.reset();
  still.animation_in.reset();
  still.animation_out.reset();
  still.animation_combo.reset();
  still.replaceable.reset();
  still.text_editable = false;
  return still;
}

ModelResult<Clip> Clip::extract_audio_clip() const {
  if (!content.is<ClipSource::Media>())
    return std::unexpected(ModelError::invalid_parameter("audio extraction requires a media-backed clip"));
  if (freeze_frame) return std::unexpected(ModelError::invalid_parameter("freeze-frame clips are silent"));
  const auto new_id = ClipId::next();
  if (!new_id) return std::unexpected(ModelError::ids_exhausted("clip"));
  Clip audio = make(*new_id, content, timeline);
  audio.speed = speed;
  audio.reversed = reversed;
  audio.speed_curve = speed_curve;
  audio.preserve_pitch = preserve_pitch;
  audio.volume = volume;
  audio.fade_in = fade_in;
  audio.fade_out = fade_out;
  audio.denoise = denoise;
  audio.beats = beats;
  audio.audio_role = AudioRole::Extracted;
  return audio;
}

Status<ModelError> Clip::shift_keyframes(std::int64_t delta) {
  MORVANE_TRY_VOID(transform.shift_keyframes(delta));
  MORVANE_TRY_VOID(volume.shift_keyframes(delta));
  for (EffectInstance& effect : effects)
    for (auto& [name, param] : effect.params) MORVANE_TRY_VOID(param.shift_keyframes(delta));
  if (auto* generated = content.get_if<ClipSource::Generated>())
    MORVANE_TRY_VOID(generated->generator.shift_keyframes(delta));
  return {};
}

}  // namespace morvane::models
