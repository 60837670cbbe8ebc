#pragma once
// How fast a clip plays: speed and direction, pitch keeping, noise
// reduction and the speed ramp. With link mode on a change reaches the
// clip's whole link group in one undo step. Runs on the preview worker
// thread.

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

void set_clip_speed(WorkerState& state, const PreviewCommand::SetClipSpeed& command);
void set_clip_pitch(WorkerState& state, const PreviewCommand::SetClipPitch& command);
void set_denoise(WorkerState& state, const PreviewCommand::SetDenoise& command);
void set_speed_curve(WorkerState& state, const PreviewCommand::SetSpeedCurve& command);
void set_speed_curve_point(WorkerState& state, const PreviewCommand::SetSpeedCurvePoint& command);

}  // namespace morvane::desktop::preview_worker
