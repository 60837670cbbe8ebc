#pragma once
// Project edits of how one clip sounds and how its media is timed: volume
// and fades, pitch lock, noise reduction, constant speed with reversal,
// speed ramps, the audio role and the beat list.
//
// Speed and ramp edits are the only ones here that move anything: they
// recompute the clip's timeline duration from its source duration, keep its
// start and never push a neighbour aside. Free functions over a `Project`
// held by its one owner; a failed edit leaves the clip as it was.

#include <cstdint>
#include <optional>
#include <vector>

#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/param.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::models {

inline constexpr float max_clip_volume = 10.0f;

// No volume leaves the volume (keyframes included) as it is; a volume
// replaces it with a constant. The fades are timeline ticks.
Status<ModelError> set_clip_audio(Project& project, ClipId clip, std::optional<float> volume, RationalTime fade_in,
                                  RationalTime fade_out);
Status<ModelError> set_clip_pitch(Project& project, ClipId clip, bool preserve_pitch);
// The previous `denoise` value.
ModelResult<bool> set_clip_denoise(Project& project, ClipId clip, bool denoise);
Status<ModelError> set_clip_speed(Project& project, ClipId clip, std::int32_t num, std::int32_t den, bool reversed);
// No curve is the constant 1 (no ramp).
Status<ModelError> set_speed_curve(Project& project, ClipId clip, std::optional<Param<float>> curve);
Status<ModelError> set_audio_role(Project& project, ClipId clip, std::optional<AudioRole> role);
// Keeps the ticks inside the used source range, sorted and unique; returns
// the previous list.
ModelResult<std::vector<std::int64_t>> set_beats(Project& project, ClipId clip, std::vector<std::int64_t> beats);

// The timeline duration of `source_duration` played at num/den along
// `curve`, at `timeline_rate`: at least one tick.
std::expected<std::int64_t, TimeError> retimed_duration(RationalTime source_duration, Rational timeline_rate,
                                                        Rational speed, const Param<float>& curve);

}  // namespace morvane::models
