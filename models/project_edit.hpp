#pragma once
// Project edits that place clips: add, move, trim, remove, duplicate, shift
// the later clips of a track, split a clip in two and ripple-delete one.
//
// Free functions over a `Project` held by its one owner (the edit engine).
// Each checks everything before its first write, so a failed edit leaves the
// project as it was; only an id taken from a counter stays consumed. Every
// tick computation is checked: an overflow fails with "time arithmetic
// overflow", and products of two 64-bit values go through 128 bits.

#include <cstdint>
#include <optional>

#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::models {

// `t` at the rate num/den, rounded half away from zero. A rate with a field
// below 1 on either side gives 0 at num/den.
std::expected<RationalTime, TimeError> rescale_time(RationalTime t, std::int32_t num, std::int32_t den) noexcept;

// A media duration in timeline ticks as a new clip takes it: rounded half
// up, 0 when a rate has a field below 1, at least 1.
std::expected<std::int64_t, TimeError> clip_length_in_ticks(RationalTime duration, Rational timeline_rate) noexcept;

ModelResult<ClipId> add_media_clip(Project& project, TrackId track, MediaId media, TimeRange source, RationalTime at);
Status<ModelError> move_clip(Project& project, ClipId clip, TrackId to_track, RationalTime start);
Status<ModelError> trim_clip(Project& project, ClipId clip, TimeRange range);
// The removed clip, or nothing when it is not on the timeline.
std::optional<Clip> remove_clip(Project& project, ClipId clip);
ModelResult<ClipId> duplicate_clip(Project& project, ClipId clip, TrackId to_track, RationalTime start);
// Moves every clip of the track starting at or after `from` by `delta`. The
// new start of the earliest moved clip, or nothing when no clip moved.
ModelResult<std::optional<RationalTime>> shift_clips(Project& project, TrackId track, RationalTime from,
                                                     RationalTime delta);

// Moves the clips of `track` starting at or after `from` by `delta` ticks;
// each must start at `rate`. Checks every clip before moving any.
std::expected<void, TimeError> move_clips_from(Track& track, std::int64_t from, std::int64_t delta, Rational rate);

// The refusals of a split that the timeline alone cannot see: fades,
// animations and animated content.
Status<ModelError> check_split_allowed(const Clip& clip, std::int64_t left, std::int64_t right, Rational rate);
// Cuts the clip at `at`; the clip keeps the left part, the right part gets
// a new id, which is returned.
ModelResult<ClipId> split_clip(Project& project, ClipId clip, RationalTime at);
// Takes the clip off its track and pulls the track's later clips left by
// its length. Returns the removed clip.
ModelResult<Clip> ripple_delete(Project& project, ClipId clip);

}  // namespace morvane::models
