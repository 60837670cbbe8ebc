#pragma once
// Placing one clip on the timeline: moves and insert-moves (with the
// main-lane magnet), trims (with link partners and the main track's
// ripple), committing a generated clip's content or shape size, and a
// track's flags. Runs on the preview worker thread.

#include <optional>
#include <string_view>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "models/generator.hpp"
#include "models/project.hpp"

namespace morvane::desktop::preview_worker {

void move_clip(WorkerState& state, const PreviewCommand::MoveClip& command);
void trim_clip(WorkerState& state, const PreviewCommand::TrimClip& command);
void set_generator(WorkerState& state, PreviewCommand::SetGenerator command);
void set_generator_size(WorkerState& state, const PreviewCommand::SetGeneratorSize& command);
void set_track_flag(WorkerState& state, const PreviewCommand::SetTrackFlag& command);

// The clip's shape content at the new size (each side below 1 becomes 1,
// keyframes of the size dropped); none when a side is not finite, the id
// names no clip or the clip is not a shape.
std::optional<models::Generator> sized_shape_generator(const models::Project& project, std::string_view clip,
                                                       float width, float height);

}  // namespace morvane::desktop::preview_worker
