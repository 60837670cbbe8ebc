#include "desktop/preview_worker/effects.hpp"

#include <string>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "models/catalog.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::effects";

using engine::Action;

// Applies the action; logs the success (and publishes) or the failure with
// the same extra field.
template <class... F>
void apply_logged(WorkerState& s, models::ClipId clip, Action action, std::string_view done, std::string_view failed,
                  const log::Kv<F>&... fields) {
  if (auto error = apply_or_message(s.engine, std::move(action))) {
    log::error(kLogTarget, std::string(failed) + *error, log::kv("clip_id", clip.value), fields...);
    return;
  }
  log::info(kLogTarget, done, log::kv("clip_id", clip.value), fields...);
  publish_projection(s.engine, s.ctx);
}

}  // namespace

void add_effect(WorkerState& state, const PreviewCommand::AddEffect& command) {
  auto clip = parse_clip_id(kLogTarget, "add-effect", command.clip);
  if (!clip) return;
  apply_logged(state, *clip, Action::AddEffect{*clip, command.effect}, "added effect", "add effect failed: ",
               log::kv("effect_id", command.effect));
}

void remove_effect(WorkerState& state, const PreviewCommand::RemoveEffect& command) {
  auto clip = parse_clip_id(kLogTarget, "remove-effect", command.clip);
  if (!clip) return;
  apply_logged(state, *clip, Action::RemoveEffect{*clip, command.index}, "removed effect", "remove effect failed: ",
               log::kv("index", command.index));
}

void set_effect_param(WorkerState& state, const PreviewCommand::SetEffectParam& command) {
  auto clip = parse_clip_id(kLogTarget, "set-effect-param", command.clip);
  if (!clip) return;
  std::optional<std::uint64_t> position;
  if (const models::Clip* found = state.engine.project.clip(*clip); found && command.index < found->effects.size()) {
    if (const models::EffectPreset* entry = models::effect_by_id(found->effects[command.index].effect_id)) {
      for (std::size_t i = 0; i < entry->params.size(); ++i) {
        if (entry->params[i].name == command.param) {
          position = i;
          break;
        }
      }
    }
  }
  if (!position) {
    log::error(kLogTarget, "set-effect-param ignored: unknown param", log::kv("clip_id", clip->value),
               log::kv("index", command.index), log::kv("param", command.param));
    return;
  }
  apply_logged(state, *clip, Action::SetEffectParam{*clip, command.index, *position, command.value},
               "set effect param", "set effect param failed: ", log::kv("index", command.index),
               log::kv("param", command.param), log::kv("value", command.value));
}

void add_transition(WorkerState& state, const PreviewCommand::AddTransition& command) {
  auto clip = parse_clip_id(kLogTarget, "add-transition", command.clip);
  if (!clip) return;
  apply_logged(state, *clip, Action::AddTransition{*clip, command.transition}, "added transition",
               "add transition failed: ", log::kv("transition_id", command.transition));
}

void remove_transition(WorkerState& state, const PreviewCommand::RemoveTransition& command) {
  auto clip = parse_clip_id(kLogTarget, "remove-transition", command.clip);
  if (!clip) return;
  apply_logged(state, *clip, Action::RemoveTransition{*clip}, "removed transition", "remove transition failed: ");
}

void set_transition(WorkerState& state, const PreviewCommand::SetTransition& command) {
  auto clip = parse_clip_id(kLogTarget, "set-transition", command.clip);
  if (!clip) return;
  apply_logged(state, *clip, Action::SetTransition{*clip, command.duration}, "set transition duration",
               "set transition failed: ", log::kv("duration", command.duration));
}

}  // namespace morvane::desktop::preview_worker
