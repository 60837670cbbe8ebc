#include "desktop/preview_worker/overrides.hpp"

#include <utility>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kTarget = "morvane_desktop::preview_worker::overrides";

std::optional<models::ClipId> parse_clip(std::string_view command, const std::string& text) {
  auto id = parse_id(text);
  if (!id) {
    log::error(kTarget, std::string(command) + " ignored: unparsable clip id", log::kv("clip", text));
    return std::nullopt;
  }
  return models::ClipId{*id};
}

}  // namespace

bool is_live_override(const PreviewCommand& command) noexcept {
  return command.is<PreviewCommand::OverrideGeneratorSize>() || command.is<PreviewCommand::OverrideLook>() ||
         command.is<PreviewCommand::OverrideGenerator>() || command.is<PreviewCommand::OverrideTransform>();
}

std::int64_t override_tick(const PreviewCommand& command) noexcept {
  return std::visit(
      [](const auto& c) -> std::int64_t {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, PreviewCommand::OverrideGeneratorSize> ||
                      std::is_same_v<C, PreviewCommand::OverrideLook> ||
                      std::is_same_v<C, PreviewCommand::OverrideGenerator> ||
                      std::is_same_v<C, PreviewCommand::OverrideTransform>)
          return c.tick;
        else
          return 0;
      },
      command.value);
}

void apply_live_override(WorkerState& state, PreviewCommand command) {
  if (auto* transform = command.get_if<PreviewCommand::OverrideTransform>()) {
    if (auto clip = parse_clip(command.name(), transform->clip))
      state.engine.transform_override = std::pair(*clip, transform->transform);
  } else if (auto* generator = command.get_if<PreviewCommand::OverrideGenerator>()) {
    if (auto clip = parse_clip(command.name(), generator->clip))
      state.engine.set_live_override(std::pair(*clip, std::move(generator->generator)));
  } else if (auto* look = command.get_if<PreviewCommand::OverrideLook>()) {
    if (auto clip = parse_clip(command.name(), look->clip)) {
      std::optional<models::Filter> filter;
      if (!look->filter.empty()) filter = models::Filter{look->filter, look->intensity};
      state.engine.set_look_override(engine::LookOverride{*clip, std::move(filter), look->adjust});
    }
  } else {
    // Resizing generated content follows the timeline's resize rule, which
    // arrives with the clip operations.
    log::warn(kTarget, "preview command not handled on this build", log::kv("command", command.name()));
  }
}

void begin_transform_gesture(WorkerState&, PreviewCommand::BeginTransformGesture) {
  // Gesture sprites arrive with the transform gestures; until then every
  // drag renders through the transform override.
  log::debug(kTarget, "preview command not handled on this build", log::kv("command", "begin-transform-gesture"));
}

void end_gesture_sprite_mode(WorkerState& state) {
  if (!state.sprite_mode) return;
  state.sprite_mode = false;
  if (!state.ctx.poster) return;
  auto posted = state.ctx.poster->post([preview = state.preview] {
    if (auto s = preview.upgrade()) s->sprite_mode = false;
  });
  if (!posted) log::error(kTarget, "failed to leave gesture sprite mode in UI: " + posted.error().message());
}

}  // namespace morvane::desktop::preview_worker
