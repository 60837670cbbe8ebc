#include "desktop/preview_worker/clip_look.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.hpp"
#include "core/white_space.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/preview_worker/overrides.hpp"
#include "models/canvas.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::clip_look";

using engine::Action;

std::string adjust_text(const models::ColorAdjustments& a) {
  return fmt::format("brightness={} contrast={} saturation={} exposure={} temperature={}", a.brightness, a.contrast,
                     a.saturation, a.exposure, a.temperature);
}

}  // namespace

void set_clip_crop(WorkerState& state, const PreviewCommand::SetClipCrop& command) {
  auto clip = parse_clip_id(kLogTarget, "set-clip-crop", command.clip);
  if (!clip) return;
  if (auto error = apply_or_message(state.engine,
                                    Action::SetClipCrop{*clip, command.crop, command.flip_h, command.flip_v})) {
    log::error(kLogTarget, "set clip crop failed: " + *error, log::kv("clip_id", clip->value));
    return;
  }
  log::info(kLogTarget, "set clip crop", log::kv("clip_id", clip->value), log::kv("x", command.crop.x),
            log::kv("y", command.crop.y), log::kv("w", command.crop.w), log::kv("h", command.crop.h),
            log::kv("flip_h", command.flip_h), log::kv("flip_v", command.flip_v));
  publish_projection(state.engine, state.ctx);
}

void set_clip_filter(WorkerState& state, const PreviewCommand::SetClipFilter& command) {
  state.engine.set_look_override(std::nullopt);
  auto clip = parse_clip_id(kLogTarget, "set-clip-filter", command.clip);
  if (!clip) return;
  std::optional<models::Filter> filter;
  const std::string_view id = trim_white_space(command.filter);
  if (!id.empty()) {
    const float intensity = std::isfinite(command.intensity) ? std::clamp(command.intensity, 0.0F, 1.0F) : 0.0F;
    filter = models::Filter{std::string(id), intensity};
  }
  const std::string shown = filter ? fmt::format("{}@{}", filter->id, filter->intensity) : std::string("none");
  if (auto error = apply_or_message(state.engine, Action::SetClipFilter{*clip, std::move(filter)})) {
    log::error(kLogTarget, "set clip filter failed: " + *error, log::kv("clip_id", clip->value),
               log::kv("filter_id", command.filter), log::kv("intensity", command.intensity));
    return;
  }
  log::info(kLogTarget, "set clip filter", log::kv("clip_id", clip->value), log::kv("filter", shown));
  publish_projection(state.engine, state.ctx);
}

void set_clip_lut(WorkerState& state, const PreviewCommand::SetClipLut& command) {
  auto clip = parse_clip_id(kLogTarget, "set-clip-lut", command.clip);
  if (!clip) return;
  std::optional<models::Lut> lut;
  if (!command.path.empty()) {
    // NaN goes on unchanged: the engine judges it.
    const float intensity = std::isnan(command.intensity) ? command.intensity : std::clamp(command.intensity, 0.0F, 1.0F);
    lut = models::Lut{command.path, intensity};
  }
  const std::string shown = lut ? fmt::format("{}@{}", lut->path, lut->intensity) : std::string("none");
  if (auto error = apply_or_message(state.engine, Action::SetClipLut{*clip, std::move(lut)})) {
    log::error(kLogTarget, "set clip LUT failed: " + *error, log::kv("clip_id", clip->value),
               log::kv("path", command.path), log::kv("intensity", command.intensity));
    return;
  }
  log::info(kLogTarget, "set clip LUT", log::kv("clip_id", clip->value), log::kv("lut", shown));
  publish_projection(state.engine, state.ctx);
}

void set_clip_adjust(WorkerState& state, const PreviewCommand::SetClipAdjust& command) {
  state.engine.set_look_override(std::nullopt);
  auto clip = parse_clip_id(kLogTarget, "set-clip-adjust", command.clip);
  if (!clip) return;
  const models::ColorAdjustments adjust = sanitized_look(*clip, "", 0.0F, command.adjust).adjust;
  if (auto error = apply_or_message(state.engine, Action::SetClipAdjustments{*clip, adjust})) {
    log::error(kLogTarget, "set clip adjustments failed: " + *error, log::kv("clip_id", clip->value),
               log::kv("adjust", adjust_text(adjust)));
    return;
  }
  log::info(kLogTarget, "set clip adjustments", log::kv("clip_id", clip->value), log::kv("adjust", adjust_text(adjust)));
  publish_projection(state.engine, state.ctx);
}

void set_clip_animation(WorkerState& state, const PreviewCommand::SetClipAnimation& command) {
  auto clip = parse_clip_id(kLogTarget, "set-clip-animation", command.clip);
  if (!clip) return;
  if (command.slot > 2) {
    log::error(kLogTarget, "set-clip-animation ignored: unknown slot", log::kv("slot", static_cast<unsigned>(command.slot)));
    return;
  }
  static constexpr std::string_view slot_names[] = {"in", "out", "combo"};
  const std::string_view slot_name = slot_names[command.slot];
  const auto slot = static_cast<models::AnimationSlot>(command.slot);
  std::optional<models::AnimationRef> animation;
  if (!command.animation.empty()) animation = models::AnimationRef{command.animation};
  if (auto error = apply_or_message(state.engine, Action::SetClipAnimation{*clip, slot, std::move(animation)})) {
    log::error(kLogTarget, "set clip animation failed: " + *error, log::kv("clip_id", clip->value),
               log::kv("slot", slot_name), log::kv("animation_id", command.animation));
    return;
  }
  log::info(kLogTarget, "set clip animation", log::kv("clip_id", clip->value), log::kv("slot", slot_name),
            log::kv("animation_id", command.animation));
  publish_projection(state.engine, state.ctx);
}

void set_canvas_settings(WorkerState& state, const PreviewCommand::SetCanvasSettings& command) {
  const std::size_t index =
      command.aspect >= 0 && command.aspect <= 5 ? static_cast<std::size_t>(command.aspect) : 0;
  const auto aspect = static_cast<models::CanvasAspect>(index);
  if (auto error = apply_or_message(state.engine, Action::SetCanvas{aspect, command.background})) {
    log::error(kLogTarget, "set canvas failed: " + *error);
    return;
  }
  log::info(kLogTarget, "set canvas settings", log::kv("aspect", models::canvas_aspect_names[index]),
            log::kv("background", fmt::format("#{:02x}{:02x}{:02x}", command.background[0], command.background[1],
                                              command.background[2])));
  publish_projection(state.engine, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
