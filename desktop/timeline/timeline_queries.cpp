#include "desktop/timeline/timeline_queries.hpp"

#include <algorithm>

namespace morvane::desktop::library_rows {

namespace {

template <class Match>
const models::Clip* first_clip(const models::Timeline& timeline, Match match) {
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr) continue;
    for (const models::Clip* clip : track->clips_in_order())
      if (match(*track, *clip)) return clip;
  }
  return nullptr;
}

}  // namespace

const models::Clip* find_link_group_clip(const models::Timeline& timeline, std::uint64_t group) {
  return first_clip(timeline, [&](const models::Track&, const models::Clip& clip) { return clip.link == group; });
}

const models::Clip* find_clip_in_link_groups(const models::Timeline& timeline, std::span<const std::uint64_t> groups) {
  return first_clip(timeline, [&](const models::Track&, const models::Clip& clip) {
    return clip.link && std::find(groups.begin(), groups.end(), *clip.link) != groups.end();
  });
}

const models::Clip* find_overlapping_voice_clip(const models::Timeline& timeline, models::TrackId excluded,
                                                models::TimeRange range) {
  return first_clip(timeline, [&](const models::Track& track, const models::Clip& clip) {
    if (track.kind != models::TrackKind::Audio || !track.duck_source || track.id == excluded) return false;
    const models::TimeRange& span = clip.timeline;
    if (!(span.start.rate == range.start.rate) || span.duration.value < 1 || range.duration.value < 1) return false;
    // 128-bit sums: starts and lengths may each be near the 64-bit limit.
    const __int128 range_start = range.start.value;
    const __int128 clip_start = span.start.value;
    return range_start < clip_start + span.duration.value && clip_start < range_start + range.duration.value;
  });
}

std::vector<std::pair<models::ClipId, models::Generator>> collect_generated_clip_sources(
    const models::Timeline& timeline) {
  std::vector<std::pair<models::ClipId, models::Generator>> out;
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr) continue;
    for (const auto& [clip_id, clip] : track->clips_iter()) {
      if (const auto* generated = std::get_if<models::ClipSource::Generated>(&clip.content.value))
        out.emplace_back(clip_id, generated->generator);
    }
  }
  return out;
}

}  // namespace morvane::desktop::library_rows
