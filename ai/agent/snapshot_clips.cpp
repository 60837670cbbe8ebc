#include "ai/agent/snapshot_clips.hpp"

#include "ai/agent/snapshot.hpp"

namespace morvane::ai {

namespace {

double frame_duration(models::Rational rate) noexcept {
  if (rate.num == 0) return 0.0;
  return static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

std::optional<std::string> preset_id(const std::optional<models::AnimationRef>& slot) {
  if (!slot) return std::nullopt;
  return slot->id;
}

}  // namespace

void snapshot_track_clips(std::span<const models::Clip* const> clips, std::vector<ClipSnapshot>& out,
                          models::Rational frame_rate, const models::MediaPool& media, const models::Track& track) {
  const double d = frame_duration(frame_rate);
  for (const models::Clip* clip : clips) {
    ClipSnapshot& entry = out.emplace_back();
    entry.id = clip->id.value;
    entry.start_frames = clip->timeline.start.value;
    entry.duration_frames = clip->timeline.duration.value;
    entry.start_seconds = d * static_cast<double>(entry.start_frames);
    entry.duration_seconds = d * static_cast<double>(entry.duration_frames);
    entry.content = snapshot_clip_content(clip->content, media);
    if (clip->fade_in > 0) entry.fade_in = d * static_cast<double>(clip->fade_in);
    if (clip->fade_out > 0) entry.fade_out = d * static_cast<double>(clip->fade_out);
    entry.link = clip->link;
    if (clip->speed.num != clip->speed.den)
      entry.speed = static_cast<double>(clip->speed.num) / static_cast<double>(clip->speed.den);
    const float* curve = clip->speed_curve.constant_value();
    if (curve == nullptr || !(*curve == 1.0f)) entry.speed_ramp = true;
    if (const float* volume = clip->volume.constant_value(); volume != nullptr && !(*volume == 1.0f))
      entry.volume = static_cast<double>(*volume);
    const models::CropRect& crop = clip->crop;
    if (!(crop.x == 0.0f && crop.y == 0.0f && crop.w == 1.0f && crop.h == 1.0f)) {
      const float right = 1.0f - crop.x - crop.w;
      const float bottom = 1.0f - crop.y - crop.h;
      entry.crop = std::array<double, 4>{crop.x, crop.y, right, bottom};
    }
    if (clip->reversed) entry.reversed = true;
    if (clip->flip_h) entry.flip_h = true;
    if (clip->flip_v) entry.flip_v = true;
    if (!clip->preserve_pitch) entry.pitch_follows_speed = true;
    entry.effects = snapshot_clip_effects(clip->effects);
    if (const models::Transition* transition = track.transition_from(clip->id))
      entry.transition = transition->transition_id;
    if (clip->mask) entry.mask = std::string(models::mask_kind_names[static_cast<std::size_t>(clip->mask->kind)]);
    if (clip->filter) entry.filter = clip->filter->id;
    entry.animation_in = preset_id(clip->animation_in);
    entry.animation_out = preset_id(clip->animation_out);
    entry.animation_combo = preset_id(clip->animation_combo);
    if (clip->audio_role)
      entry.audio_role = std::string(models::audio_role_names[static_cast<std::size_t>(*clip->audio_role)]);
  }
}

}  // namespace morvane::ai
