#pragma once
// Live overrides and transform gestures: uncommitted values the UI sends
// while a control is dragged, stored in the engine's override slots that
// every preview render applies. Runs on the preview worker thread.

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

// Whether the command is one of the live overrides the loop coalesces.
bool is_live_override(const PreviewCommand& command) noexcept;
// The tick a live override shows.
std::int64_t override_tick(const PreviewCommand& command) noexcept;

// Stores the override in the engine's slot (nothing is rendered).
void apply_live_override(WorkerState& state, PreviewCommand command);

// Starts a transform gesture (may switch sprite mode on).
void begin_transform_gesture(WorkerState& state, PreviewCommand::BeginTransformGesture command);
// Leaves sprite mode and tells the UI; nothing when sprite mode is off.
void end_gesture_sprite_mode(WorkerState& state);

}  // namespace morvane::desktop::preview_worker
