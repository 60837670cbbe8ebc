#pragma once
// Live overrides and transform gestures: uncommitted values the UI sends
// while a control is dragged, stored in the engine's override slots that
// every preview render applies; the commands that commit a transform, fit
// or fill a clip, and edit the keyframes of its transform rows. Runs on the
// preview worker thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "models/param.hpp"
#include "models/transform.hpp"

namespace morvane::desktop::preview_worker {

// Whether the command is one of the live overrides the loop coalesces.
bool is_live_override(const PreviewCommand& command) noexcept;
// The tick a live override shows.
std::int64_t override_tick(const PreviewCommand& command) noexcept;

// Stores the override in the engine's slot (nothing is rendered). A
// generator size that builds no content stores nothing.
void apply_live_override(WorkerState& state, PreviewCommand command);

// Starts a transform gesture (may switch sprite mode on).
void begin_transform_gesture(WorkerState& state, PreviewCommand::BeginTransformGesture command);
// Leaves sprite mode and tells the UI; nothing when sprite mode is off.
void end_gesture_sprite_mode(WorkerState& state);

// Renders the tick without the frame cache and posts it; leaves sprite mode
// in the same UI update when it was on.
void render_exact_frame(WorkerState& state, std::int64_t tick);

// Sets the clip's transform at the tick through the engine (a keyframe on
// keyframed values) and republishes.
void commit_transform(WorkerState& state, const std::string& clip, std::int64_t tick,
                      const models::ClipTransform& transform);
// Scales the clip to fit (1.0) or fill the canvas, centred.
void fit_clip(WorkerState& state, const PreviewCommand::FitClip& command);

void set_param_keyframe(WorkerState& state, const PreviewCommand::SetParamKeyframe& command);
void remove_param_keyframe(WorkerState& state, const PreviewCommand::RemoveParamKeyframe& command);
void retime_keyframes(WorkerState& state, const PreviewCommand::RetimeKeyframes& command);
void remove_keyframes_at(WorkerState& state, const PreviewCommand::RemoveKeyframes& command);

// One keyframe a transform row holds at a tick.
struct TransformKeyframe {
  engine::ParamTarget param;
  models::ParamValue value;
  models::Easing easing;
};
// The keyframes that position, scale, rotation and opacity hold exactly at
// the clip-local tick, in that order (the anchor point is left out).
std::vector<TransformKeyframe> keyframes_at_tick(const models::AnimatedTransform& transform, std::int64_t tick);

// The look override as stored: filter id trimmed (blank means none),
// intensity clamped into 0..1 and adjustments into -1..1, non-finite to 0.
engine::LookOverride sanitized_look(models::ClipId clip, std::string_view filter, float intensity,
                                    const models::ColorAdjustments& adjust);

}  // namespace morvane::desktop::preview_worker
