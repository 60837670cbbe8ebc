#include "desktop/timeline/snap.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

namespace {

std::int64_t distance(std::int32_t a, std::int32_t b) noexcept {
  return std::llabs(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

std::int32_t end_of(const ClipRow& row) noexcept { return sat_add(row.start, row.length); }

// Keeps the nearest candidate; a later one must be strictly closer.
class Snapper {
 public:
  Snapper(std::int32_t start, std::int32_t length, std::int32_t threshold, bool end_allowed) noexcept
      : start_(start), length_(length), end_(sat_add(start, length)), threshold_(threshold), end_allowed_(end_allowed) {
    result_ = {start, start, false};
  }

  void offer(std::int32_t c) noexcept {
    take(distance(c, start_), c, c);
    if (end_allowed_) take(distance(c, end_), sat_sub(c, length_), c);
  }

  const SnapResult& result() const noexcept { return result_; }

 private:
  void take(std::int64_t d, std::int32_t start, std::int32_t guide) noexcept {
    if (d > threshold_ || (result_.snapped && d >= best_)) return;
    best_ = d;
    result_ = {guide, start, true};
  }

  std::int32_t start_;
  std::int32_t length_;
  std::int32_t end_;
  std::int32_t threshold_;
  bool end_allowed_;
  std::int64_t best_ = 0;
  SnapResult result_;
};

struct Span {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

const TrackRow* track_at(const RowModel<TrackRow>& tracks, std::int32_t row) noexcept {
  if (row < 0 || static_cast<std::size_t>(row) >= tracks.size()) return nullptr;
  return &tracks[static_cast<std::size_t>(row)];
}

}  // namespace

SnapResult snap_clip_span(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id,
                          std::int32_t start, std::int32_t length, std::int32_t threshold, std::int32_t playhead) {
  if (threshold <= 0) return {start, start, false};
  const bool end_allowed = static_cast<std::int64_t>(length) >= 2 * static_cast<std::int64_t>(threshold);
  Snapper snapper(start, length, threshold, end_allowed);
  snapper.offer(0);
  snapper.offer(playhead);
  for (const MarkerRow& marker : sequence.markers) snapper.offer(marker.frame);
  for (const TrackRow& track : sequence.tracks) {
    const bool own_track = track.id == track_id;
    for (const ClipRow& row : track.clips) {
      if (own_track && row.id == clip_id) continue;
      snapper.offer(row.start);
      snapper.offer(end_of(row));
      for (const std::int32_t beat : row.beats) snapper.offer(beat);
    }
  }
  return snapper.result();
}

bool span_is_free(const RowModel<ClipRow>& clips, std::int32_t start, std::int32_t length,
                  std::optional<std::string_view> excluded) noexcept {
  const std::int32_t end = sat_add(start, length);
  return std::none_of(clips.begin(), clips.end(), [&](const ClipRow& row) {
    if (excluded && row.id == *excluded) return false;
    return row.start < end && start < end_of(row);
  });
}

std::optional<std::size_t> main_track_index(const RowModel<TrackRow>& tracks) noexcept {
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].main) return i;
  return std::nullopt;
}

bool is_main_track(const RowModel<TrackRow>& tracks, std::string_view track_id) noexcept {
  const auto index = main_track_index(tracks);
  return index && tracks[*index].id == track_id;
}

InsertSlot find_insert_slot(const RowModel<ClipRow>& clips, std::optional<std::string_view> excluded,
                            std::int32_t proposed) {
  std::vector<Span> spans;
  spans.reserve(clips.size());
  bool found = false;
  std::int32_t own_start = 0;
  std::int32_t own_length = 0;
  for (const ClipRow& row : clips) {
    if (excluded && row.id == *excluded) {
      if (!found) {
        found = true;
        own_start = row.start;
        own_length = row.length;
      }
      continue;
    }
    spans.push_back({row.start, end_of(row)});
  }
  if (spans.empty()) return {found ? own_start : 0, 0, found};
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });

  const std::size_t n = spans.size();
  std::size_t slot = n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t middle =
        spans[i].start + (static_cast<std::int64_t>(spans[i].end) - spans[i].start) / 2;
    if (middle > proposed) {
      slot = i;
      break;
    }
  }
  const auto adjusted = [&](std::int32_t frame, const Span& span) {
    return found && span.start > own_start ? sat_sub(frame, own_length) : frame;
  };
  std::int32_t last_end = spans.front().end;
  std::int32_t last_adjusted_end = adjusted(spans.front().end, spans.front());
  for (const Span& span : spans) {
    last_end = std::max(last_end, span.end);
    last_adjusted_end = std::max(last_adjusted_end, adjusted(span.end, span));
  }
  const auto before_own = static_cast<std::size_t>(
      std::count_if(spans.begin(), spans.end(), [&](const Span& span) { return span.start < own_start; }));

  if (found && slot == before_own)
    return {own_start, slot < n ? adjusted(spans[slot].start, spans[slot]) : last_adjusted_end, true};
  if (slot < n) return {spans[slot].start, adjusted(spans[slot].start, spans[slot]), false};
  return {last_end, last_adjusted_end, false};
}

MoveTarget resolve_clip_move_target(const SequenceData& sequence, std::string_view track_id,
                                    std::string_view clip_id, std::int32_t delta, std::int32_t row,
                                    std::int32_t playhead, std::int32_t threshold, bool magnet) {
  const RowModel<TrackRow>& tracks = sequence.tracks;
  const TrackRow* source = nullptr;
  for (const TrackRow& track : tracks) {
    if (track.id == track_id) {
      source = &track;
      break;
    }
  }
  if (source == nullptr) return {};
  const ClipRow* clip = nullptr;
  for (const ClipRow& candidate : source->clips) {
    if (candidate.id == clip_id) {
      clip = &candidate;
      break;
    }
  }
  if (clip == nullptr) return {};

  const std::int32_t proposed = std::max(0, sat_add(clip->start, delta));
  const std::int32_t length = clip->length;

  const auto main_index = main_track_index(tracks);
  if (magnet && source->kind == 0 && main_index && row >= 0 && static_cast<std::size_t>(row) == *main_index &&
      !tracks[*main_index].locked) {
    const TrackRow& main = tracks[*main_index];
    const InsertSlot slot =
        find_insert_slot(main.clips, &main == source ? std::optional(clip_id) : std::nullopt, proposed);
    MoveTarget out;
    out.track_id = main.id;
    out.insert_at = slot.insert_at;
    out.length = length;
    out.start = slot.start;
    out.row = row;
    out.insert = true;
    out.unchanged = slot.unchanged;
    out.valid = true;
    return out;
  }

  const SnapResult snap = snap_clip_span(sequence, track_id, clip_id, proposed, length, threshold, playhead);
  const std::int32_t snapped_start = std::max(0, snap.start);
  const TrackRow* target = track_at(tracks, row);
  if (target != nullptr && (target->kind != source->kind || target->locked)) target = nullptr;

  MoveTarget out;
  out.length = length;
  out.row = row;
  out.valid = true;
  if (target != nullptr) {
    const auto excluded = target == source ? std::optional(clip_id) : std::nullopt;
    const bool same_track = target == source;
    if (span_is_free(target->clips, snapped_start, length, excluded)) {
      out.track_id = target->id;
      out.start = snapped_start;
      out.guide = snap.snapped ? snap.guide : 0;
      out.snapped = snap.snapped;
      out.unchanged = snapped_start == clip->start && same_track;
      return out;
    }
    if (snapped_start != proposed && snap.snapped && span_is_free(target->clips, proposed, length, excluded)) {
      out.track_id = target->id;
      out.start = proposed;
      out.unchanged = proposed == clip->start && same_track;
      return out;
    }
  }
  out.new_track = true;
  out.row = std::clamp<std::int64_t>(row, 0, static_cast<std::int64_t>(tracks.size()));
  out.start = snapped_start;
  out.guide = snap.snapped ? snap.guide : 0;
  out.snapped = snap.snapped;
  out.unchanged = false;
  return out;
}

DropTarget resolve_drop_target(const SequenceData& sequence, std::int32_t kind, std::int32_t length,
                               std::int32_t start, std::int32_t row, std::int32_t playhead, std::int32_t threshold,
                               bool magnet) {
  const RowModel<TrackRow>& tracks = sequence.tracks;
  const TrackRow* target = track_at(tracks, row);
  if (target != nullptr && (target->kind != kind || target->locked)) target = nullptr;
  const auto main_index = main_track_index(tracks);
  if (target == nullptr && kind == 0 && main_index) {
    const TrackRow& main = tracks[*main_index];
    if (main.clips.empty() && !main.locked) {
      target = &main;
      row = static_cast<std::int32_t>(*main_index);
    }
  }

  DropTarget out;
  out.row = row;
  if (target != nullptr) out.track_id = target->id;
  if (kind == 0 && magnet && target != nullptr && main_index && target == &tracks[*main_index]) {
    const InsertSlot slot = find_insert_slot(target->clips, std::nullopt, std::max(0, start));
    out.insert_at = slot.insert_at;
    out.start = slot.start;
    out.insert = true;
    return out;
  }
  const SnapResult snap = snap_clip_span(sequence, "", "", start, length, threshold, playhead);
  out.snapped = snap.snapped && snap.start >= 0;
  out.start = std::max(0, snap.start);
  out.guide = out.snapped ? snap.guide : 0;
  return out;
}

CutPoint nearest_cut_point(const SequenceData& sequence, std::int32_t frame, std::int32_t row,
                           std::int32_t threshold) {
  CutPoint out;
  out.row = row;
  const TrackRow* track = track_at(sequence.tracks, row);
  if (threshold <= 0 || track == nullptr || track->locked || track->kind == 1 || track->kind > 3) return out;

  std::vector<const ClipRow*> clips;
  clips.reserve(track->clips.size());
  for (const ClipRow& clip : track->clips) clips.push_back(&clip);
  std::stable_sort(clips.begin(), clips.end(), [](const ClipRow* a, const ClipRow* b) { return a->start < b->start; });

  std::int64_t best = static_cast<std::int64_t>(threshold) + 1;
  for (std::size_t k = 0; k + 1 < clips.size(); ++k) {
    const std::int32_t end = end_of(*clips[k]);
    if (end != clips[k + 1]->start) continue;
    const std::int64_t d = distance(end, frame);
    if (d <= threshold && d < best) {
      best = d;
      out.frame = end;
      out.clip_id = clips[k]->id;
      out.found = true;
    }
  }
  return out;
}

}  // namespace morvane::desktop::timeline
