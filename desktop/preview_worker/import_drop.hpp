#pragma once
// Bringing files into the open project: the import into the media pool
// (dialog, stock and generated media, the assistant's request) and files
// dropped from the operating system, which a drop on the timeline also
// places as clips in one undo step. Runs on the preview worker thread.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

// Imports one file as its own history entry. With a publish target a good
// import also queues the item's previews and republishes the projection.
ImportReply import_into_pool(engine::Engine& engine, const std::filesystem::path& path,
                             const PublicationContext* publish_target);

void import_media(WorkerState& state, const PreviewCommand::ImportMedia& command);
void import_media_with_reply(WorkerState& state, PreviewCommand::ImportMediaWithReply& command);
void drop_files(WorkerState& state, const PreviewCommand::DropFiles& command);

// One file of a timeline drop, ready to place.
struct DropPlacement {
  models::MediaId media;
  models::TimeRange source;
  std::int64_t length = 1;  // timeline ticks, at least 1
};

// Places the entries of one kind on one lane: the track at the drop row, an
// empty main track (video), or a new track at the row. With the magnet on
// and the main track as the lane, video is inserted with ripple at the
// nearest clip middle; otherwise the entries follow one another in free
// space from the drop tick.
void place_dropped_files(engine::Engine& engine, const std::vector<DropPlacement>& entries, models::TrackKind kind,
                         std::int64_t row, std::int64_t tick, bool magnet);

}  // namespace morvane::desktop::preview_worker
