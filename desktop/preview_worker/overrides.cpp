#include "desktop/preview_worker/overrides.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/log.hpp"
#include "core/white_space.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/preview_worker/render.hpp"
#include "desktop/preview_worker/timeline_ops.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::overrides";

using C = PreviewCommand;
using Clock = std::chrono::steady_clock;

float unit_clamp(float value, float low, float high) {
  if (!std::isfinite(value)) return 0.0F;
  return std::clamp(value, low, high);
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string_view param_name(const engine::ParamTarget& param) {
  using P = engine::ParamTarget;
  return std::visit(
      [](const auto& p) -> std::string_view {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, P::Position>) return "position";
        else if constexpr (std::is_same_v<T, P::AnchorPoint>) return "anchor";
        else if constexpr (std::is_same_v<T, P::Scale>) return "scale";
        else if constexpr (std::is_same_v<T, P::Rotation>) return "rotation";
        else if constexpr (std::is_same_v<T, P::Opacity>) return "opacity";
        else if constexpr (std::is_same_v<T, P::Speed>) return "speed";
        else if constexpr (std::is_same_v<T, P::Volume>) return "volume";
        else if constexpr (std::is_same_v<T, P::Effect>) return "effect";
        else return "shape";
      },
      param.value);
}

// A keyframe row as the UI names it, with the value it sends. Position and
// anchor rows are edited one component at a time ("position_x"); the other
// component keeps the clip's value at the tick.
struct NamedParam {
  engine::ParamTarget target;
  models::ParamValue value;
};

std::optional<NamedParam> named_param(const models::Project& project, models::ClipId clip, std::string_view name,
                                      std::int64_t tick, float value) {
  using P = engine::ParamTarget;
  using V = models::ParamValue;
  const auto pair_row = [&](bool anchor, int component) -> std::optional<NamedParam> {
    models::Vec2 current = anchor ? models::Vec2{0.5F, 0.5F} : models::Vec2{0.0F, 0.0F};
    if (const models::Clip* c = project.clip(clip)) {
      const models::ClipTransform now = c->transform.evaluate(tick - c->timeline.start.value);
      current = anchor ? now.anchor_point : now.position;
    }
    current[static_cast<std::size_t>(component)] = value;
    if (anchor) return NamedParam{P{P::AnchorPoint{}}, V::Vec2{current}};
    return NamedParam{P{P::Position{}}, V::Vec2{current}};
  };
  if (name == "position_x") return pair_row(false, 0);
  if (name == "position_y") return pair_row(false, 1);
  if (name == "anchor_x") return pair_row(true, 0);
  if (name == "anchor_y") return pair_row(true, 1);
  if (name == "scale") return NamedParam{P{P::Scale{}}, V::Scalar{value}};
  if (name == "rotation") return NamedParam{P{P::Rotation{}}, V::Scalar{value}};
  if (name == "opacity") return NamedParam{P{P::Opacity{}}, V::Scalar{value}};
  if (name == "speed") return NamedParam{P{P::Speed{}}, V::Scalar{value}};
  if (name == "volume") return NamedParam{P{P::Volume{}}, V::Scalar{value}};
  return std::nullopt;
}

void bump_keyframe_epoch(const PublicationContext& ctx) {
  if (!ctx.poster) return;
  auto posted = ctx.poster->post([editor = ctx.editor] {
    if (auto e = editor.upgrade()) ++e->keyframe_commit_epoch;
  });
  if (!posted) log::error(kLogTarget, "failed to bump keyframe commit epoch: " + posted.error().message());
}

bool transform_keyframed(const models::Clip& clip) {
  const models::AnimatedTransform& t = clip.transform;
  return !t.position.is_constant() || !t.anchor_point.is_constant() || !t.scale.is_constant() ||
         !t.rotation.is_constant() || !t.opacity.is_constant();
}

}  // namespace

engine::LookOverride sanitized_look(models::ClipId clip, std::string_view filter, float intensity,
                                    const models::ColorAdjustments& adjust) {
  engine::LookOverride look{clip, std::nullopt, {}};
  const std::string_view id = trim_white_space(filter);
  if (!id.empty()) look.filter = models::Filter{std::string(id), unit_clamp(intensity, 0.0F, 1.0F)};
  look.adjust.brightness = unit_clamp(adjust.brightness, -1.0F, 1.0F);
  look.adjust.contrast = unit_clamp(adjust.contrast, -1.0F, 1.0F);
  look.adjust.saturation = unit_clamp(adjust.saturation, -1.0F, 1.0F);
  look.adjust.exposure = unit_clamp(adjust.exposure, -1.0F, 1.0F);
  look.adjust.temperature = unit_clamp(adjust.temperature, -1.0F, 1.0F);
  return look;
}

bool is_live_override(const PreviewCommand& command) noexcept {
  return command.is<C::OverrideGeneratorSize>() || command.is<C::OverrideLook>() ||
         command.is<C::OverrideGenerator>() || command.is<C::OverrideTransform>();
}

std::int64_t override_tick(const PreviewCommand& command) noexcept {
  return std::visit(
      [](const auto& c) -> std::int64_t {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::OverrideGeneratorSize> || std::is_same_v<T, C::OverrideLook> ||
                      std::is_same_v<T, C::OverrideGenerator> || std::is_same_v<T, C::OverrideTransform>)
          return c.tick;
        else
          return 0;
      },
      command.value);
}

void apply_live_override(WorkerState& state, PreviewCommand command) {
  if (auto* transform = command.get_if<C::OverrideTransform>()) {
    if (auto clip = parse_clip_id(kLogTarget, "transform override", transform->clip))
      state.engine.transform_override = std::pair(*clip, transform->transform);
  } else if (auto* generator = command.get_if<C::OverrideGenerator>()) {
    if (auto clip = parse_clip_id(kLogTarget, "generator override", generator->clip))
      state.engine.set_live_override(std::pair(*clip, std::move(generator->generator)));
  } else if (auto* look = command.get_if<C::OverrideLook>()) {
    if (auto clip = parse_clip_id(kLogTarget, "look override", look->clip))
      state.engine.set_look_override(sanitized_look(*clip, look->filter, look->intensity, look->adjust));
  } else if (auto* sized = command.get_if<C::OverrideGeneratorSize>()) {
    if (auto generator = sized_shape_generator(state.engine.project, sized->clip, sized->width, sized->height))
      state.engine.set_live_override(std::pair(models::ClipId{*parse_id(sized->clip)}, std::move(*generator)));
  }
}

void begin_transform_gesture(WorkerState& state, PreviewCommand::BeginTransformGesture command) {
  auto clip = parse_clip_id(kLogTarget, "begin transform gesture", command.clip);
  if (!clip) return;
  const auto start = Clock::now();
  const auto [width, height] = preview_output_size(state.fit);
  auto sprites =
      state.engine.render_gesture_sprites(models::RationalTime{command.tick, state.tick_rate}, *clip, width, height);
  if (!sprites) {
    log::error(kLogTarget, "gesture frame render failed: " + sprites.error().message(), log::kv("clip_id", clip->value),
               log::kv("tick", command.tick));
    state.sprite_mode = false;
    return;
  }
  if (!*sprites) {
    log::debug(kLogTarget, "gesture sprite unavailable; using override path", log::kv("clip_id", clip->value),
               log::kv("tick", command.tick));
    state.sprite_mode = false;
    return;
  }
  compute_quality_tier(state.fit, elapsed_ms(start));
  engine::GestureSprites images = std::move(**sprites);
  SharedFrame below = frame_to_image(std::move(images.below));
  SharedFrame own = frame_to_image(std::move(images.clip));
  SharedFrame above = images.above ? frame_to_image(std::move(*images.above)) : nullptr;
  state.sprite_mode = true;
  if (!state.ctx.poster) {
    log::error(kLogTarget, "failed to deliver gesture frames to UI: no UI event loop");
    state.sprite_mode = false;
    return;
  }
  auto posted = state.ctx.poster->post([preview = state.preview, below, own, above] {
    auto p = preview.upgrade();
    if (!p) return;
    p->sprite_below = below;
    p->sprite_clip = own;
    p->has_sprite_above = above != nullptr;
    if (above) p->sprite_above = above;
    p->sprite_mode = true;
  });
  if (!posted) {
    log::error(kLogTarget, "failed to deliver gesture frames to UI: " + posted.error().message());
    state.sprite_mode = false;
  }
}

void end_gesture_sprite_mode(WorkerState& state) {
  if (!state.sprite_mode) return;
  state.sprite_mode = false;
  if (!state.ctx.poster) return;
  auto posted = state.ctx.poster->post([preview = state.preview] {
    if (auto s = preview.upgrade()) s->sprite_mode = false;
  });
  if (!posted) log::error(kLogTarget, "failed to clear gesture sprite mode on UI: " + posted.error().message());
}

void render_exact_frame(WorkerState& state, std::int64_t tick) {
  const bool was_sprite = std::exchange(state.sprite_mode, false);
  const auto start = Clock::now();
  const auto [width, height] = preview_output_size(state.fit);
  auto image = state.engine.render_preview(models::RationalTime{tick, state.tick_rate}, width, height);
  if (!image) {
    if (was_sprite) {
      state.sprite_mode = true;
      end_gesture_sprite_mode(state);
    }
    log::error(kLogTarget, "preview frame failed: " + image.error().message(), log::kv("tick", tick));
    return;
  }
  compute_quality_tier(state.fit, elapsed_ms(start));
  if (!state.ctx.poster) {
    log::error(kLogTarget, "failed to deliver preview frame to UI: no UI event loop");
    return;
  }
  auto posted = state.ctx.poster->post([preview = state.preview, frame = frame_to_image(std::move(*image)), was_sprite] {
    auto p = preview.upgrade();
    if (!p) return;
    if (was_sprite) p->sprite_mode = false;
    p->frame = frame;
  });
  if (!posted) log::error(kLogTarget, "failed to deliver preview frame to UI: " + posted.error().message());
}

void commit_transform(WorkerState& state, const std::string& text, std::int64_t tick,
                      const models::ClipTransform& transform) {
  auto clip = parse_clip_id(kLogTarget, "set-transform", text);
  if (!clip) return;
  const models::Clip* found = state.engine.project.clip(*clip);
  const bool keyframed = found != nullptr && transform_keyframed(*found);
  auto error = apply_or_message(state.engine, engine::Action::SetClipTransform{
                                                  *clip, transform, models::RationalTime{tick, state.tick_rate}});
  if (!error) {
    log::info(kLogTarget, "set clip transform", log::kv("clip_id", clip->value),
              log::kv("transform", fmt::format("pos=({}, {}) anchor=({}, {}) scale={} rotation={} opacity={}",
                                               transform.position[0], transform.position[1],
                                               transform.anchor_point[0], transform.anchor_point[1],
                                               transform.scale, transform.rotation, transform.opacity)));
    if (keyframed) bump_keyframe_epoch(state.ctx);
  } else {
    log::error(kLogTarget, "set transform failed: " + *error, log::kv("clip_id", clip->value));
  }
  publish_projection(state.engine, state.ctx);
}

void fit_clip(WorkerState& state, const PreviewCommand::FitClip& command) {
  auto clip = parse_clip_id(kLogTarget, "fit/fill", command.clip);
  if (!clip) return;
  const models::Project& project = state.engine.project;
  const models::Clip* found = project.clip(*clip);
  const auto [canvas_w, canvas_h] = state.engine.render().canvas_size(project);
  double source_w = canvas_w;
  double source_h = canvas_h;
  bool known = found != nullptr;
  if (known) {
    if (const auto* media = found->content.get_if<models::ClipSource::Media>()) {
      const models::MediaSource* source = project.media(media->media);
      known = source != nullptr;
      if (known) {
        source_w = source->width;
        source_h = source->height;
      }
    }
  }
  const double visible_w = known ? source_w * static_cast<double>(found->crop.w) : 0.0;
  const double visible_h = known ? source_h * static_cast<double>(found->crop.h) : 0.0;
  if (!known || !(visible_w > 0.0) || !(visible_h > 0.0) || canvas_w == 0 || canvas_h == 0) {
    log::error(kLogTarget, "fit/fill ignored: unknown clip or degenerate content", log::kv("clip_id", clip->value));
    return;
  }
  const double rx = canvas_w / visible_w;
  const double ry = canvas_h / visible_h;
  const double scale = command.fill ? std::max(rx, ry) / std::min(rx, ry) : 1.0;
  models::ClipTransform transform = found->transform.evaluate(command.tick - found->timeline.start.value);
  transform.position = {0.0F, 0.0F};
  transform.scale = static_cast<float>(scale);
  commit_transform(state, command.clip, command.tick, transform);
}

std::vector<TransformKeyframe> keyframes_at_tick(const models::AnimatedTransform& transform, std::int64_t tick) {
  std::vector<TransformKeyframe> out;
  for (const auto& key : transform.position.keyframes()) {
    if (key.tick == tick) out.push_back({engine::ParamTarget{engine::ParamTarget::Position{}},
                                         models::ParamValue::Vec2{key.value}, key.easing});
  }
  const auto scalar = [&](const models::Param<float>& param, engine::ParamTarget target) {
    for (const auto& key : param.keyframes()) {
      if (key.tick == tick) out.push_back({target, models::ParamValue::Scalar{key.value}, key.easing});
    }
  };
  scalar(transform.scale, engine::ParamTarget{engine::ParamTarget::Scale{}});
  scalar(transform.rotation, engine::ParamTarget{engine::ParamTarget::Rotation{}});
  scalar(transform.opacity, engine::ParamTarget{engine::ParamTarget::Opacity{}});
  return out;
}

void set_param_keyframe(WorkerState& state, const PreviewCommand::SetParamKeyframe& command) {
  auto clip = parse_clip_id(kLogTarget, "set-param-keyframe", command.clip);
  if (!clip) return;
  auto param = named_param(state.engine.project, *clip, command.param, command.tick, command.value);
  if (!param) {
    log::error(kLogTarget, "set-param-keyframe ignored: unknown param", log::kv("clip_id", clip->value),
               log::kv("param", command.param));
    return;
  }
  auto error = apply_or_message(state.engine,
                                engine::Action::SetParamKeyframe{*clip, param->target,
                                                                 models::RationalTime{command.tick, state.tick_rate},
                                                                 param->value, command.easing});
  if (error) {
    log::error(kLogTarget, "set param keyframe failed: " + *error, log::kv("clip_id", clip->value),
               log::kv("param", command.param));
    return;
  }
  log::info(kLogTarget, "set param keyframe", log::kv("clip_id", clip->value), log::kv("param", command.param),
            log::kv("tick", command.tick));
  publish_projection(state.engine, state.ctx);
}

void remove_param_keyframe(WorkerState& state, const PreviewCommand::RemoveParamKeyframe& command) {
  auto clip = parse_clip_id(kLogTarget, "remove-param-keyframe", command.clip);
  if (!clip) return;
  auto param = named_param(state.engine.project, *clip, command.param, command.tick, 0.0F);
  if (!param) {
    log::error(kLogTarget, "remove-param-keyframe ignored: unknown param", log::kv("clip_id", clip->value),
               log::kv("param", command.param));
    return;
  }
  auto error = apply_or_message(state.engine, engine::Action::RemoveParamKeyframe{
                                                  *clip, param->target, models::RationalTime{command.tick, state.tick_rate}});
  if (error) {
    log::error(kLogTarget, "remove param keyframe failed: " + *error, log::kv("clip_id", clip->value),
               log::kv("param", command.param));
    return;
  }
  log::info(kLogTarget, "removed param keyframe", log::kv("clip_id", clip->value), log::kv("param", command.param),
            log::kv("tick", command.tick));
  publish_projection(state.engine, state.ctx);
}

void retime_keyframes(WorkerState& state, const PreviewCommand::RetimeKeyframes& command) {
  auto clip = parse_clip_id(kLogTarget, "retime-keyframes", command.clip);
  if (!clip) return;
  if (command.from == command.to) return;
  const models::Clip* found = state.engine.project.clip(*clip);
  if (found == nullptr) {
    log::error(kLogTarget, "retime-keyframes ignored: clip not on the timeline", log::kv("clip_id", clip->value));
    return;
  }
  const auto keys = keyframes_at_tick(found->transform, command.from - found->timeline.start.value);
  if (keys.empty()) {
    log::error(kLogTarget, "retime-keyframes ignored: no keyframes at tick", log::kv("clip_id", clip->value),
               log::kv("from_tick", command.from));
    return;
  }
  const models::RationalTime from{command.from, state.tick_rate};
  const models::RationalTime to{command.to, state.tick_rate};
  state.engine.begin_group();
  for (const TransformKeyframe& key : keys) {
    if (auto error = apply_or_message(state.engine, engine::Action::RemoveParamKeyframe{*clip, key.param, from})) {
      log::error(kLogTarget, "retime keyframes failed removing: " + *error, log::kv("clip_id", clip->value),
                 log::kv("param", param_name(key.param)));
      (void)engine::history_rollback_group(state.engine);
      return;
    }
    if (auto error = apply_or_message(state.engine,
                                      engine::Action::SetParamKeyframe{*clip, key.param, to, key.value, key.easing})) {
      log::error(kLogTarget, "retime keyframes failed setting: " + *error, log::kv("clip_id", clip->value),
                 log::kv("param", param_name(key.param)));
      (void)engine::history_rollback_group(state.engine);
      return;
    }
  }
  state.engine.end_group();
  log::info(kLogTarget, "retimed keyframes", log::kv("clip_id", clip->value), log::kv("from_tick", command.from),
            log::kv("to_tick", command.to));
  publish_projection(state.engine, state.ctx);
}

void remove_keyframes_at(WorkerState& state, const PreviewCommand::RemoveKeyframes& command) {
  auto clip = parse_clip_id(kLogTarget, "remove-keyframes", command.clip);
  if (!clip) return;
  const models::Clip* found = state.engine.project.clip(*clip);
  if (found == nullptr) {
    log::error(kLogTarget, "remove-keyframes ignored: clip not on the timeline", log::kv("clip_id", clip->value));
    return;
  }
  const auto keys = keyframes_at_tick(found->transform, command.tick - found->timeline.start.value);
  if (keys.empty()) {
    log::error(kLogTarget, "remove-keyframes ignored: no keyframes at tick", log::kv("clip_id", clip->value),
               log::kv("tick", command.tick));
    return;
  }
  const models::RationalTime at{command.tick, state.tick_rate};
  state.engine.begin_group();
  for (const TransformKeyframe& key : keys) {
    if (auto error = apply_or_message(state.engine, engine::Action::RemoveParamKeyframe{*clip, key.param, at})) {
      log::error(kLogTarget, "remove keyframes failed: " + *error, log::kv("clip_id", clip->value),
                 log::kv("param", param_name(key.param)));
      (void)engine::history_rollback_group(state.engine);
      return;
    }
  }
  state.engine.end_group();
  log::info(kLogTarget, "removed keyframes at tick", log::kv("clip_id", clip->value), log::kv("tick", command.tick));
  publish_projection(state.engine, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
