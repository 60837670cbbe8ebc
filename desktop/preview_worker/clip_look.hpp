#pragma once
// Committing a clip's look, crop and animations, and the canvas settings.
// Runs on the preview worker thread.

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

void set_clip_crop(WorkerState& state, const PreviewCommand::SetClipCrop& command);
void set_clip_filter(WorkerState& state, const PreviewCommand::SetClipFilter& command);
void set_clip_lut(WorkerState& state, const PreviewCommand::SetClipLut& command);
void set_clip_adjust(WorkerState& state, const PreviewCommand::SetClipAdjust& command);
void set_clip_animation(WorkerState& state, const PreviewCommand::SetClipAnimation& command);
void set_canvas_settings(WorkerState& state, const PreviewCommand::SetCanvasSettings& command);

}  // namespace morvane::desktop::preview_worker
