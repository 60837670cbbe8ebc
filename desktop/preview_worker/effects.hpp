#pragma once
// A clip's effect chain and the transition at its end. Runs on the preview
// worker thread.

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

void add_effect(WorkerState& state, const PreviewCommand::AddEffect& command);
void remove_effect(WorkerState& state, const PreviewCommand::RemoveEffect& command);
void set_effect_param(WorkerState& state, const PreviewCommand::SetEffectParam& command);
void add_transition(WorkerState& state, const PreviewCommand::AddTransition& command);
void remove_transition(WorkerState& state, const PreviewCommand::RemoveTransition& command);
void set_transition(WorkerState& state, const PreviewCommand::SetTransition& command);

}  // namespace morvane::desktop::preview_worker
