#pragma once
// The timeline's clip selection, kept by the UI as a list of clip ids and an
// anchor clip with its track. Clips that share a link id form a group; with
// linked selection on, selecting one member selects the group. Here: the
// flat list of clip entries, group expansion, click, toggle and marquee
// results, the clean-up of a selection whose clips may be gone, the
// selection's highlight rectangles and two membership tests.
//
// Pure functions of the UI's rows, called on the UI thread. Ids compare
// byte for byte. "Sorted" means by (row, start) with a stable sort, so equal
// keys keep timeline order (tracks in model order, clips in model order).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/timeline/rows.hpp"

namespace morvane::desktop::timeline {

// The selected clip ids, in selection order.
using SelectionModel = RowModel<std::string>;

// Views into the rows of the sequence it was collected from, which must
// outlive it.
struct ClipLinkEntry {
  std::string_view track_id;
  std::string_view clip_id;
  std::string_view link_id;
  std::int32_t row = 0;
  UiColor color{};
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::int32_t kind = 0;
  bool locked = false;
};

struct ClipSelection {
  std::string clip_id;   // the anchor; empty when there is none
  std::string track_id;  // the anchor's track
  SelectionModel ids;
};

struct ClipSpanRect {
  UiColor color{};
  std::int32_t length = 0;
  std::int32_t row = 0;
  std::int32_t start = 0;
  friend bool operator==(const ClipSpanRect&, const ClipSpanRect&) = default;
};

// One entry per clip, track by track and clip by clip in model order.
std::vector<ClipLinkEntry> collect_all_clip_links(const SequenceData& sequence);

// The clip's link group, sorted, when linked selection is on and the clip
// has a link; else the clip id alone (also for an id no clip has).
std::vector<std::string> expand_linked_selection(const std::vector<ClipLinkEntry>& entries, std::string_view clip_id,
                                                 bool linked);

ClipSelection select_clip(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id,
                          bool linked);
ClipSelection toggle_clip_selection(const SequenceData& sequence, const SelectionModel& selection,
                                    std::string_view track_id, std::string_view clip_id, bool linked);
// The selection without ids of clips that are gone, anchored at `preferred`
// when it is still selected, else at the first selected clip when sorted.
ClipSelection selection_anchor(const SequenceData& sequence, const SelectionModel& selection,
                               std::string_view preferred);
// Clips on unlocked tracks within frames [from, to) and rows (top, bottom).
ClipSelection marquee_selection(const SequenceData& sequence, std::int32_t from, std::int32_t to, float top,
                                float bottom, bool linked);
RowModel<ClipSpanRect> selection_rects(const SequenceData& sequence, const SelectionModel& selection);
bool selection_contains(const SelectionModel& selection, std::string_view clip_id) noexcept;
bool selection_has_linked_clips(const SequenceData& sequence, const SelectionModel& selection);

}  // namespace morvane::desktop::timeline
