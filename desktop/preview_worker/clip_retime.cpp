#include "desktop/preview_worker/clip_retime.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::clip_retime";

using engine::Action;

// Applies the action built for each target inside one history group; false
// (logged, rolled back, republished) when one target refused. Returns the
// number of targets on success.
std::optional<std::size_t> apply_to_group(WorkerState& s, models::ClipId clip, std::string_view failed,
                                          const std::function<Action(models::ClipId)>& build) {
  const std::vector<models::ClipId> targets =
      s.link_mode ? linked_partner_ids(s.engine.project, clip) : std::vector<models::ClipId>{clip};
  s.engine.begin_group();
  for (const models::ClipId target : targets) {
    if (auto error = apply_or_message(s.engine, build(target))) {
      log::error(kLogTarget, std::string(failed) + *error, log::kv("clip_id", target.value));
      (void)engine::history_rollback_group(s.engine);
      publish_projection(s.engine, s.ctx);
      return std::nullopt;
    }
  }
  s.engine.end_group();
  return targets.size();
}

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void set_clip_speed(WorkerState& state, const PreviewCommand::SetClipSpeed& command) {
  auto clip = parse_clip_id(kLogTarget, "set-clip-speed", command.clip);
  if (!clip) return;
  if (!fits_i32(command.num) || !fits_i32(command.den)) {
    log::error(kLogTarget, "set clip speed failed: speed out of range", log::kv("clip_id", clip->value));
    return;
  }
  const models::Rational speed{static_cast<std::int32_t>(command.num), static_cast<std::int32_t>(command.den)};
  auto count = apply_to_group(state, *clip, "set clip speed failed: ", [&](models::ClipId target) -> Action {
    return Action::SetClipSpeed{target, speed, command.reversed};
  });
  if (!count) return;
  log::info(kLogTarget, "retimed clip", log::kv("clip_id", clip->value), log::kv("clips", *count),
            log::kv("num", command.num), log::kv("den", command.den), log::kv("reversed", command.reversed));
  publish_projection(state.engine, state.ctx);
}

void set_clip_pitch(WorkerState& state, const PreviewCommand::SetClipPitch& command) {
  auto clip = parse_clip_id(kLogTarget, "set-clip-pitch", command.clip);
  if (!clip) return;
  auto count = apply_to_group(state, *clip, "set clip pitch failed: ", [&](models::ClipId target) -> Action {
    return Action::SetClipPitch{target, command.preserve};
  });
  if (!count) return;
  log::info(kLogTarget, "set clip pitch", log::kv("clip_id", clip->value), log::kv("clips", *count),
            log::kv("preserve", command.preserve));
  publish_projection(state.engine, state.ctx);
}

void set_denoise(WorkerState& state, const PreviewCommand::SetDenoise& command) {
  auto clip = parse_clip_id(kLogTarget, "set-denoise", command.clip);
  if (!clip) return;
  auto count = apply_to_group(state, *clip, "set denoise failed: ", [&](models::ClipId target) -> Action {
    return Action::SetDenoise{target, command.denoise};
  });
  if (!count) return;
  log::info(kLogTarget, "set denoise", log::kv("clip_id", clip->value), log::kv("clips", *count),
            log::kv("denoise", command.denoise));
  publish_projection(state.engine, state.ctx);
}

void set_speed_curve(WorkerState& state, const PreviewCommand::SetSpeedCurve& command) {
  auto clip = parse_clip_id(kLogTarget, "set-speed-curve", command.clip);
  if (!clip) return;
  auto count = apply_to_group(state, *clip, "set speed curve failed: ", [&](models::ClipId target) -> Action {
    return Action::SetSpeedCurve{target, command.curve};
  });
  if (!count) return;
  const std::size_t points = command.curve ? command.curve->keyframes().size() : 0;
  log::info(kLogTarget, "set speed ramp", log::kv("clip_id", clip->value), log::kv("clips", *count),
            log::kv("points", points));
  publish_projection(state.engine, state.ctx);
}

void set_speed_curve_point(WorkerState& state, const PreviewCommand::SetSpeedCurvePoint& command) {
  auto clip = parse_clip_id(kLogTarget, "set-speed-curve-point", command.clip);
  if (!clip) return;
  const models::Clip* found = state.engine.project.clip(*clip);
  if (found == nullptr) {
    log::error(kLogTarget, "set-speed-curve-point ignored: unknown clip", log::kv("clip_id", clip->value));
    return;
  }
  models::SpeedCurve curve = found->speed_curve;
  const auto keys = curve.keyframes();
  if (curve.is_constant() || command.index >= keys.size()) {
    log::warn(kLogTarget, "set-speed-curve-point ignored: index out of range", log::kv("clip_id", clip->value),
              log::kv("index", command.index));
    return;
  }
  const models::Keyframe<float> key = keys[command.index];
  // A NaN stays NaN here; the engine's speed-curve check refuses it.
  const float value = std::isnan(command.value) ? command.value : std::clamp(command.value, 0.05F, 100.0F);
  curve.set_keyframe(key.tick, value, key.easing);
  set_speed_curve(state, PreviewCommand::SetSpeedCurve{command.clip, std::move(curve)});
}

}  // namespace morvane::desktop::preview_worker
