#include "desktop/timeline/trim.hpp"

#include <algorithm>
#include <vector>

#include "desktop/timeline/snap.hpp"
#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

namespace {

struct LinkedClip {
  TrimContext context;
  std::int32_t row = 0;
  UiColor color{};
};

struct DeltaRange {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

DeltaRange delta_range(const TrimContext& c, bool left_edge, bool magnetic) noexcept {
  const std::int32_t end = sat_add(c.start, c.length);
  if (left_edge) {
    std::int32_t floor = std::max(0, sat_sub(c.start, c.head_room));
    if (!magnetic) floor = std::max(floor, c.prev_end);
    return {sat_sub(floor, c.start), sat_sub(c.length, 1)};
  }
  std::int32_t ceiling = sat_add(end, c.tail_room);
  if (!magnetic) ceiling = std::min(ceiling, c.next_start);
  return {sat_sub(1, c.length), sat_sub(ceiling, end)};
}

}  // namespace

std::optional<TrimContext> clip_trim_context(const RowModel<TrackRow>& tracks, std::string_view track_id,
                                             std::string_view clip_id) {
  const TrackRow* track = nullptr;
  for (const TrackRow& candidate : tracks) {
    if (candidate.id == track_id) {
      track = &candidate;
      break;
    }
  }
  if (track == nullptr) return std::nullopt;
  const ClipRow* clip = nullptr;
  for (const ClipRow& candidate : track->clips) {
    if (candidate.id == clip_id) {
      clip = &candidate;
      break;
    }
  }
  if (clip == nullptr) return std::nullopt;

  TrimContext context{clip->start, clip->length, std::max(0, clip->head_room), std::max(0, clip->tail_room), 0,
                      no_next_start};
  const std::int32_t end = sat_add(clip->start, clip->length);
  for (const ClipRow& other : track->clips) {
    if (&other == clip) continue;
    const std::int32_t other_end = sat_add(other.start, other.length);
    if (other_end <= clip->start) context.prev_end = std::max(context.prev_end, other_end);
    if (other.start >= end) context.next_start = std::min(context.next_start, other.start);
  }
  return context;
}

TrimResult resolve_clip_trim(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id,
                             std::int32_t delta, std::int32_t playhead, std::int32_t threshold, bool left_edge,
                             bool linked, bool magnet) {
  const RowModel<TrackRow>& tracks = sequence.tracks;
  const auto context = clip_trim_context(tracks, track_id, clip_id);
  if (!context) return {};
  const TrimContext& c = *context;
  const std::int32_t edge = left_edge ? c.start : sat_add(c.start, c.length);

  std::string_view link_id;
  for (const TrackRow& track : tracks) {
    if (track.id != track_id) continue;
    for (const ClipRow& clip : track.clips) {
      if (clip.id == clip_id) {
        link_id = clip.link_id;
        break;
      }
    }
    break;
  }

  std::vector<LinkedClip> linked_clips;
  DeltaRange range = delta_range(c, left_edge, magnet && is_main_track(tracks, track_id));
  if (linked && !link_id.empty()) {
    std::int32_t row = 0;
    for (const TrackRow& track : tracks) {
      for (const ClipRow& clip : track.clips) {
        if (clip.link_id != link_id || clip.id == clip_id) continue;
        const auto other = clip_trim_context(tracks, track.id, clip.id);
        if (!other) continue;
        linked_clips.push_back({*other, row, track.color});
        const DeltaRange limits = delta_range(*other, left_edge, magnet && is_main_track(tracks, track.id));
        range.lower = std::max(range.lower, limits.lower);
        range.upper = std::min(range.upper, limits.upper);
      }
      ++row;
    }
  }

  const SnapResult snap = snap_clip_span(sequence, track_id, clip_id, sat_add(edge, delta), 0, threshold, playhead);
  // No room at all (degenerate rows): the edge stays where it is.
  const std::int32_t d =
      range.lower > range.upper ? 0 : std::clamp(sat_sub(snap.start, edge), range.lower, range.upper);
  const std::int32_t new_edge = sat_add(edge, d);

  TrimResult out;
  out.snapped = range.lower <= range.upper && snap.snapped && new_edge == snap.start;
  out.guide = out.snapped ? snap.guide : 0;
  out.start = left_edge ? sat_add(c.start, d) : c.start;
  out.length = left_edge ? sat_sub(c.length, d) : sat_add(c.length, d);
  std::vector<ClipSpanRect> rects;
  rects.reserve(linked_clips.size());
  for (const LinkedClip& other : linked_clips) {
    const TrimContext& o = other.context;
    rects.push_back({other.color, left_edge ? sat_sub(o.length, d) : sat_add(o.length, d), other.row,
                     left_edge ? sat_add(o.start, d) : o.start});
  }
  out.linked_rects = RowModel<ClipSpanRect>(std::move(rects));
  out.unchanged = out.start == c.start && out.length == c.length;
  out.valid = true;
  return out;
}

}  // namespace morvane::desktop::timeline
