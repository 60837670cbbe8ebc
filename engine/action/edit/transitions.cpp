#include "engine/action/edit/transitions.hpp"

#include "core/error.hpp"
#include "engine/action/dispatch.hpp"
#include "models/project_layout.hpp"

namespace morvane::engine {
namespace {

template <class Edit>
EngineResult<InversePtr> with_snapshot(DispatchContext& context, Edit edit) {
  models::TransitionSnapshot snapshot = models::transition_snapshot(context.project);
  MORVANE_TRY_VOID(edit());
  return make_inverse<RestoreTransitionsInverse>(std::move(snapshot));
}

}  // namespace

EngineResult<InversePtr> apply_add_transition(DispatchContext& context, models::ClipId clip,
                                              std::string_view transition) {
  return with_snapshot(context, [&] { return context.project.add_transition(clip, transition); });
}

EngineResult<InversePtr> apply_remove_transition(DispatchContext& context, models::ClipId clip) {
  return with_snapshot(context, [&] { return models::remove_transition(context.project, clip); });
}

EngineResult<InversePtr> apply_set_transition(DispatchContext& context, models::ClipId clip, std::int64_t duration) {
  return with_snapshot(context, [&] { return models::set_transition_duration(context.project, clip, duration); });
}

}  // namespace morvane::engine
