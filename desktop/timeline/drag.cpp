#include "desktop/timeline/drag.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

namespace {

struct Attempt {
  std::int32_t frames = 0;
  std::int32_t rows = 0;
  bool snapped = false;
};

const TrackRow* track_at(const RowModel<TrackRow>& tracks, std::int64_t row) noexcept {
  if (row < 0 || static_cast<std::uint64_t>(row) >= tracks.size()) return nullptr;
  return &tracks[static_cast<std::size_t>(row)];
}

bool fits(const RowModel<TrackRow>& tracks, const std::vector<const ClipLinkEntry*>& moved,
          const std::unordered_set<std::string_view>& selected, const Attempt& attempt) {
  for (const ClipLinkEntry* entry : moved) {
    const TrackRow* target = track_at(tracks, static_cast<std::int64_t>(entry->row) + attempt.rows);
    if (target == nullptr || target->kind != entry->kind || target->locked) return false;
    const std::int32_t start = sat_add(entry->start, attempt.frames);
    const std::int32_t end = sat_add(start, entry->length);
    for (const ClipRow& other : target->clips) {
      if (selected.contains(other.id)) continue;
      if (other.start < end && start < sat_add(other.start, other.length)) return false;
    }
  }
  return true;
}

}  // namespace

DragPlan empty_drag_plan() { return {}; }

DragPlan drag_rows_model(const SequenceData& sequence, const SelectionModel& selection, std::string_view track_id,
                         std::string_view clip_id, std::int32_t delta, std::int32_t target_row,
                         std::int32_t playhead, std::int32_t threshold) {
  const RowModel<TrackRow>& tracks = sequence.tracks;
  std::unordered_set<std::string_view> selected;
  selected.reserve(selection.size());
  for (const std::string& id : selection) selected.insert(id);

  // One pass in timeline order: the moved clips as entries, and the spans of
  // the clips that stay as snap candidates.
  std::vector<ClipLinkEntry> moved_entries;
  std::vector<std::pair<std::int32_t, std::int32_t>> staying;
  std::size_t count = 0;
  for (const TrackRow& track : tracks) count += track.clips.size();
  staying.reserve(count);
  std::int32_t row = 0;
  for (const TrackRow& track : tracks) {
    for (const ClipRow& clip : track.clips) {
      if (selected.contains(clip.id))
        moved_entries.push_back({track.id, clip.id, clip.link_id, row, track.color, clip.start, clip.length,
                                 track.kind, track.locked});
      else
        staying.emplace_back(clip.start, sat_add(clip.start, clip.length));
    }
    ++row;
  }
  std::vector<const ClipLinkEntry*> moved;
  moved.reserve(moved_entries.size());
  const ClipLinkEntry* grabbed = nullptr;
  for (const ClipLinkEntry& entry : moved_entries) {
    moved.push_back(&entry);
    if (grabbed == nullptr && entry.track_id == track_id && entry.clip_id == clip_id) grabbed = &entry;
  }
  if (grabbed == nullptr) return empty_drag_plan();

  const bool one_kind =
      std::all_of(moved.begin(), moved.end(), [&](const ClipLinkEntry* e) { return e->kind == moved.front()->kind; });
  const std::int32_t rows = one_kind ? sat_sub(target_row, grabbed->row) : 0;
  std::int32_t earliest = moved.front()->start;
  for (const ClipLinkEntry* entry : moved) earliest = std::min(earliest, entry->start);
  const std::int32_t floor = sat_sub(0, earliest);
  const std::int32_t frames = std::max(delta, floor);

  // Snap the grabbed clip's edges to frame 0, the playhead and the clips that stay.
  bool snapped = false;
  std::int32_t snapped_frames = frames;
  std::int32_t guide = 0;
  if (threshold > 0) {
    const std::int32_t ps = sat_add(grabbed->start, frames);
    const std::int32_t pe = sat_add(sat_add(grabbed->start, grabbed->length), frames);
    std::int64_t best = 0;
    const auto offer = [&](std::int32_t c) {
      for (const std::int32_t edge : {ps, pe}) {
        const std::int64_t d = std::llabs(static_cast<std::int64_t>(c) - edge);
        if (d <= threshold && (!snapped || d < best)) {
          best = d;
          snapped = true;
          snapped_frames = saturate_i32(static_cast<__int128>(frames) + c - edge);
          guide = c;
        }
      }
    };
    offer(0);
    offer(playhead);
    for (const auto& [start, end] : staying) {
      offer(start);
      offer(end);
    }
    if (snapped && snapped_frames < floor) {
      snapped = false;
      guide = 0;
    }
  }

  std::vector<Attempt> attempts;
  if (snapped) attempts.push_back({snapped_frames, rows, true});
  attempts.push_back({frames, rows, false});
  if (rows != 0) {
    if (snapped) attempts.push_back({snapped_frames, 0, true});
    attempts.push_back({frames, 0, false});
  }
  const auto chosen = std::find_if(attempts.begin(), attempts.end(),
                                   [&](const Attempt& attempt) { return fits(tracks, moved, selected, attempt); });
  if (chosen == attempts.end()) return empty_drag_plan();

  std::vector<const ClipLinkEntry*> ordered = moved;
  std::stable_sort(ordered.begin(), ordered.end(), [&](const ClipLinkEntry* a, const ClipLinkEntry* b) {
    const std::int64_t row_a = static_cast<std::int64_t>(a->row) + chosen->rows;
    const std::int64_t row_b = static_cast<std::int64_t>(b->row) + chosen->rows;
    return row_a != row_b ? row_a < row_b : a->start < b->start;
  });

  std::vector<ClipSpanRect> ghosts;
  std::vector<DragTargetRow> targets;
  ghosts.reserve(ordered.size());
  targets.reserve(ordered.size());
  for (const ClipLinkEntry* entry : ordered) {
    const std::int32_t row = sat_add(entry->row, chosen->rows);
    const std::int32_t start = sat_add(entry->start, chosen->frames);
    const TrackRow* target = track_at(tracks, std::max(0, row));
    ghosts.push_back({target != nullptr ? target->color : entry->color, entry->length, row, start});
    targets.push_back({std::string(entry->clip_id), target != nullptr ? target->id : std::string(), start});
  }

  DragPlan plan;
  plan.ghosts = RowModel<ClipSpanRect>(std::move(ghosts));
  plan.targets = RowModel<DragTargetRow>(std::move(targets));
  plan.frame_delta = chosen->frames;
  plan.row_delta = chosen->rows;
  plan.snapped = chosen->snapped;
  plan.guide = chosen->snapped ? guide : 0;
  plan.unchanged = chosen->frames == 0 && chosen->rows == 0;
  plan.valid = true;
  return plan;
}

RowModel<DragTargetRow> resolve_group_move_targets(const SequenceData& sequence, const SelectionModel& selection,
                                                   std::string_view track_id, std::string_view clip_id,
                                                   std::int32_t delta, std::int32_t target_row,
                                                   std::int32_t playhead, std::int32_t threshold) {
  return drag_rows_model(sequence, selection, track_id, clip_id, delta, target_row, playhead, threshold).targets;
}

}  // namespace morvane::desktop::timeline
