#pragma once
// dispatch: the engine's edit step. One match over `Action` that runs the
// one applier of the variant and turns its result into an `EngineOutcome`
// and an undo entry. Around the structural edits (those that move, trim,
// cut, remove or insert clips, or remove tracks) it drops the transitions
// whose clips no longer touch, and the undo entry then restores them too.
//
// Pure with respect to the engine: no revision, no history push. Runs on
// the engine's thread.

#include <optional>

#include "engine/action.hpp"
#include "engine/error.hpp"
#include "engine/history.hpp"
#include "engine/outcome.hpp"
#include "models/project_layout.hpp"

namespace morvane::engine {

struct Dispatched {
  EngineOutcome outcome;
  InversePtr inverse;  // null for requests that leave no undo entry
};

EngineResult<Dispatched> dispatch(DispatchContext& context, Action action);

// Writes a snapshot of every track's transition list back.
class RestoreTransitionsInverse final : public Inverse {
 public:
  explicit RestoreTransitionsInverse(models::TransitionSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreTransitionsInverse"; }

 private:
  models::TransitionSnapshot snapshot_;
};

// A snapshot, only when some track holds a transition.
std::optional<models::TransitionSnapshot> snapshot_transitions(const models::Project& project);
// The applier's entry, or a compound of it and the restoring of `snapshot`
// when the prune removed anything.
InversePtr prune_transitions_after_edit(models::Project& project, std::optional<models::TransitionSnapshot> snapshot,
                                        InversePtr applied);

}  // namespace morvane::engine
