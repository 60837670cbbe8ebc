#pragma once
// The timeline's markers and tracks: add, update and remove a marker;
// remove, reorder and rename a track. Runs on the preview worker thread.

#include <optional>
#include <string_view>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "models/marker.hpp"

namespace morvane::desktop::preview_worker {

// "teal" .. "green", exactly as written in lower case; none for anything else.
std::optional<models::MarkerColor> marker_color_from_name(std::string_view name) noexcept;

void add_marker(WorkerState& state, const PreviewCommand::AddMarker& command);
void set_marker(WorkerState& state, const PreviewCommand::SetMarker& command);
void remove_marker(WorkerState& state, const PreviewCommand::RemoveMarker& command);
void remove_track(WorkerState& state, const PreviewCommand::RemoveTrack& command);
void move_track(WorkerState& state, const PreviewCommand::MoveTrack& command);
void set_track_name(WorkerState& state, const PreviewCommand::SetTrackName& command);

}  // namespace morvane::desktop::preview_worker
