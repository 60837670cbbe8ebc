#pragma once
// Placing what the library drops on the timeline: a media pool item or a
// generated clip lands on the lane of its kind, at the first free place or
// with ripple, as one undo step; and renaming the project. Also the
// placement arithmetic the file drop and the clipboard share. Runs on the
// preview worker thread.

#include <cstdint>
#include <expected>
#include <string>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "models/media.hpp"
#include "models/time.hpp"
#include "models/track.hpp"

namespace morvane::desktop::preview_worker {

// A media duration `value` counted at `media_rate`, in ticks at
// `timeline_rate`: rounded to the nearest tick, halves away from zero; 0 when
// a rate has a part below 1. Not raised to 1: callers place at least 1 tick.
std::int64_t media_ticks_on_timeline(std::int64_t value, models::Rational media_rate,
                                     models::Rational timeline_rate) noexcept;

// The item's placement length on the timeline: at least 1 tick.
std::int64_t media_placement_ticks(const models::MediaSource& media, models::Rational timeline_rate) noexcept;

// The whole media as a clip's source range (at the media's own rate).
models::TimeRange whole_media(const models::MediaSource& media) noexcept;

// The earliest start at or after `start` where `length` ticks fit on the
// track without touching a clip that begins later.
std::int64_t first_free_start(const models::Track& track, std::int64_t start, std::int64_t length);

// Where a drop of the kind lands: the dropped-on track when it has the
// kind, an empty main track for video, or a new track at the drop row.
struct LaneChoice {
  models::TrackId track;
  std::int64_t start = 0;
};
std::expected<LaneChoice, std::string> lane_of_kind(engine::Engine& engine, const std::string& track_id,
                                                    models::TrackKind kind, std::int64_t lane, std::int64_t start,
                                                    std::int64_t length);

void place_library_media(WorkerState& state, const PreviewCommand::DropMedia& command);
void place_generated_clip(WorkerState& state, const PreviewCommand::DropGenerator& command);
void rename_project(WorkerState& state, const PreviewCommand::RenameProject& command);

}  // namespace morvane::desktop::preview_worker
