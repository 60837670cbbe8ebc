#pragma once
// Selection drag: when one of several selected clips is dragged, the whole
// selection moves by the same frames and, when it can, the same rows. The
// plan snaps the grabbed clip's edges to frame 0, the playhead and the clips
// that stay, keeps every clip at frame 0 or later, and falls back (without
// the snap, then without the row change) until every moved clip fits on a
// compatible unlocked track without overlapping a clip that stays.
//
// Pure; called on the UI thread on every pointer move of a drag.

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/selection.hpp"

namespace morvane::desktop::timeline {

struct DragTargetRow {
  std::string clip_id;
  std::string track_id;  // empty when the target row does not exist
  std::int32_t start = 0;
  friend bool operator==(const DragTargetRow&, const DragTargetRow&) = default;
};

struct DragPlan {
  RowModel<ClipSpanRect> ghosts;
  RowModel<DragTargetRow> targets;  // in the order of `ghosts`
  std::int32_t frame_delta = 0;
  std::int32_t row_delta = 0;
  std::int32_t guide = 0;
  bool snapped = false;
  bool unchanged = true;
  bool valid = false;
};

DragPlan empty_drag_plan();

// `track_id` and `clip_id` name the grabbed clip, `delta` the frames asked
// for and `target_row` the row it is dragged to.
DragPlan drag_rows_model(const SequenceData& sequence, const SelectionModel& selection, std::string_view track_id,
                         std::string_view clip_id, std::int32_t delta, std::int32_t target_row,
                         std::int32_t playhead, std::int32_t threshold);

// The moves of a group drag: one (clip, track, start) per moved clip.
RowModel<DragTargetRow> resolve_group_move_targets(const SequenceData& sequence, const SelectionModel& selection,
                                                   std::string_view track_id, std::string_view clip_id,
                                                   std::int32_t delta, std::int32_t target_row,
                                                   std::int32_t playhead, std::int32_t threshold);

}  // namespace morvane::desktop::timeline
