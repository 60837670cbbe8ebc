#pragma once
// Appliers of the transition edits. A transition is addressed by its left
// clip; the undo entry of each edit restores every track's transition list
// as it was before the edit.

#include <cstdint>
#include <string_view>

#include "engine/history.hpp"
#include "models/ids.hpp"

namespace morvane::engine {

EngineResult<InversePtr> apply_add_transition(DispatchContext& context, models::ClipId clip,
                                              std::string_view transition);
EngineResult<InversePtr> apply_remove_transition(DispatchContext& context, models::ClipId clip);
EngineResult<InversePtr> apply_set_transition(DispatchContext& context, models::ClipId clip, std::int64_t duration);

}  // namespace morvane::engine
