#pragma once
// Four queries over a timeline that the preview worker and the selection
// code share. Each walks the tracks in stacking order and, within a track,
// its clips by start; the first hit wins. Pure functions over a timeline
// the caller owns.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"
#include "models/timeline.hpp"

namespace morvane::desktop::library_rows {

// The first clip of the link group; null when none.
const models::Clip* find_link_group_clip(const models::Timeline& timeline, std::uint64_t group);

// The first clip whose link group is one of `groups`.
const models::Clip* find_clip_in_link_groups(const models::Timeline& timeline, std::span<const std::uint64_t> groups);

// The first clip of a voice lane (an audio track that ducks others) other
// than `excluded` that overlaps `range` at the same rate. Clips touching end
// to start do not overlap.
const models::Clip* find_overlapping_voice_clip(const models::Timeline& timeline, models::TrackId excluded,
                                                models::TimeRange range);

// Every generated clip with a copy of its content, tracks in stacking order.
std::vector<std::pair<models::ClipId, models::Generator>> collect_generated_clip_sources(
    const models::Timeline& timeline);

}  // namespace morvane::desktop::library_rows
