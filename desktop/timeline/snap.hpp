#pragma once
// Timeline snapping and drop targets: where a dragged clip, a dropped
// library item or a dragged transition lands while the pointer moves. The
// snapping rule, the landing of a moved clip, the insertion slot on the
// magnetic main track, the landing of a dropped item and the nearest cut.
//
// Pure functions of the UI's rows, called on the UI thread on every pointer
// move. Frames are 32-bit and every sum saturates; ids compare byte for
// byte; among candidates at equal distance the one visited first wins; the
// main track is the first row whose `main` flag is set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/timeline/rows.hpp"

namespace morvane::desktop::timeline {

struct SnapResult {
  std::int32_t guide = 0;
  std::int32_t start = 0;
  bool snapped = false;
  friend bool operator==(const SnapResult&, const SnapResult&) = default;
};

struct InsertSlot {
  std::int32_t insert_at = 0;  // the slot boundary in the track as it is
  std::int32_t start = 0;      // the moved clip's start once it is taken out and inserted
  bool unchanged = false;
  friend bool operator==(const InsertSlot&, const InsertSlot&) = default;
};

struct MoveTarget {
  std::string track_id;  // empty for a new track and without a result
  std::int32_t insert_at = 0;
  std::int32_t length = 0;
  std::int32_t start = 0;
  std::int32_t guide = 0;
  std::int32_t row = 0;
  bool snapped = false;
  bool insert = false;
  bool new_track = false;
  bool unchanged = true;
  bool valid = false;
  friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};

struct DropTarget {
  std::string track_id;  // empty when the item needs a new track
  std::int32_t insert_at = 0;
  std::int32_t start = 0;
  std::int32_t guide = 0;
  std::int32_t row = 0;
  bool snapped = false;
  bool insert = false;
  friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

struct CutPoint {
  std::string clip_id;  // the clip left of the cut
  std::int32_t frame = 0;
  std::int32_t row = 0;
  bool found = false;
  friend bool operator==(const CutPoint&, const CutPoint&) = default;
};

// Snaps [start, start + length) to frame 0, the playhead, the markers and
// the edges and beats of every clip but the moving one (the row with
// `clip_id` on the track `track_id`). The end takes part only when
// length >= 2 x threshold; an end snap may give a negative start.
SnapResult snap_clip_span(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id,
                          std::int32_t start, std::int32_t length, std::int32_t threshold, std::int32_t playhead);

bool span_is_free(const RowModel<ClipRow>& clips, std::int32_t start, std::int32_t length,
                  std::optional<std::string_view> excluded) noexcept;

bool is_main_track(const RowModel<TrackRow>& tracks, std::string_view track_id) noexcept;

// The row index of the main track, or nothing.
std::optional<std::size_t> main_track_index(const RowModel<TrackRow>& tracks) noexcept;

InsertSlot find_insert_slot(const RowModel<ClipRow>& clips, std::optional<std::string_view> excluded,
                            std::int32_t proposed);

MoveTarget resolve_clip_move_target(const SequenceData& sequence, std::string_view track_id,
                                    std::string_view clip_id, std::int32_t delta, std::int32_t row,
                                    std::int32_t playhead, std::int32_t threshold, bool magnet);

// `kind` is the track kind index the dropped item needs.
DropTarget resolve_drop_target(const SequenceData& sequence, std::int32_t kind, std::int32_t length,
                               std::int32_t start, std::int32_t row, std::int32_t playhead, std::int32_t threshold,
                               bool magnet);

// The butt joint nearest to `frame` on a video, text or sticker row.
CutPoint nearest_cut_point(const SequenceData& sequence, std::int32_t frame, std::int32_t row,
                           std::int32_t threshold);

}  // namespace morvane::desktop::timeline
