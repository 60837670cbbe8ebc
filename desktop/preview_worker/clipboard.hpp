#pragma once
// Edits of selections and single clips from the timeline's menus: the
// worker's own clip clipboard with paste and duplicate, deleting and moving
// selections, closing the main track's gaps, split with link partners,
// unlinking, reverse, extracting audio, and undo and redo. Each user edit
// is one undo step or leaves the project as it was. Runs on the preview
// worker thread; the clipboard is worker state and no other thread sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

// A block of the named clips; none when no text names a clip on the
// timeline (unparsable and unknown ids are skipped).
std::optional<Clipboard> copy_selection(const models::Project& project, const std::vector<std::string>& clip_ids);

// Pastes the block at `tick` as one undo step (rolled back on failure).
void paste_clipboard(WorkerState& state, const Clipboard& clipboard, std::int64_t tick, bool magnet);

// One clip of a block, where it should land before the common shift.
struct BlockItem {
  models::TrackId track;
  std::int64_t start = 0;
  const ClipboardEntry* entry = nullptr;
};

// Adds the items with the smallest common shift to the right at which none
// overlaps a clip of its track, then links the copies of linked sources.
// Runs inside the caller's history group, which rolls back on an error.
std::expected<void, std::string> place_clip_block(engine::Engine& engine, const std::vector<BlockItem>& items);

// The smallest common shift of `place_clip_block`, without placing.
std::int64_t block_shift(const models::Timeline& timeline, const std::vector<BlockItem>& items);

void duplicate_clips(WorkerState& state, const std::vector<std::string>& clip_ids, bool magnet);
void delete_clips(WorkerState& state, const std::vector<std::string>& clip_ids, bool magnet);
void ripple_delete_clips(WorkerState& state, const std::vector<std::string>& clip_ids);
void move_clip_group(WorkerState& state, const std::vector<ClipMove>& moves);
// Closes every gap of the main track from tick 0, keeping the clips' order.
void pack_main_track(WorkerState& state);

void split_with_partners(WorkerState& state, const std::string& clip_id, std::int64_t at_tick, bool link_mode);
void dissolve_link_groups(WorkerState& state, const std::vector<std::string>& clip_ids);
void reverse_clip(WorkerState& state, const std::string& clip_id);
void extract_clip_audio(WorkerState& state, const std::string& clip_id);
void history_step(WorkerState& state, bool redo);

}  // namespace morvane::desktop::preview_worker
