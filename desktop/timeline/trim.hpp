#pragma once
// Edge trim resolution: how far a dragged clip edge may move and where it
// lands. Not past the clip's own source material, not over its neighbours
// (except on the magnetic main track), never below one frame, and within the
// same limits for every linked clip, since linked clips trim together.
//
// Pure; called on the UI thread on every pointer move of an edge drag.

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/selection.hpp"

namespace morvane::desktop::timeline {

// Where no clip follows on the track.
inline constexpr std::int32_t no_next_start = 1073741823;

struct TrimContext {
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::int32_t head_room = 0;  // clamped below at 0
  std::int32_t tail_room = 0;
  std::int32_t prev_end = 0;   // latest end of a clip ending at or before the start
  std::int32_t next_start = no_next_start;  // earliest start at or after the end
  friend bool operator==(const TrimContext&, const TrimContext&) = default;
};

struct TrimResult {
  RowModel<ClipSpanRect> linked_rects;
  std::int32_t length = 0;
  std::int32_t start = 0;
  std::int32_t guide = 0;
  bool snapped = false;
  bool unchanged = true;
  bool valid = false;
};

std::optional<TrimContext> clip_trim_context(const RowModel<TrackRow>& tracks, std::string_view track_id,
                                             std::string_view clip_id);

// `delta` moves the start edge when `left_edge`, else the end edge. When the
// limits leave no room at all (degenerate rows) the edge stays put.
TrimResult resolve_clip_trim(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id,
                             std::int32_t delta, std::int32_t playhead, std::int32_t threshold, bool left_edge,
                             bool linked, bool magnet);

}  // namespace morvane::desktop::timeline
