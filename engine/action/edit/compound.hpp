#pragma once
// The running of a compound edit: each step's entry is kept in step order;
// when a step fails, the entries already kept are applied newest first and
// the step's error is answered. A failing roll-back is logged at ERROR under
// the edit's own target and stops there.

#include <string_view>
#include <vector>

#include "engine/history.hpp"

namespace morvane::engine {

class CompoundSteps {
 public:
  // `label` names the edit in the roll-back log ("freeze-frame").
  CompoundSteps(DispatchContext& context, std::string_view target, std::string_view label)
      : context_(context), target_(target), label_(label) {}

  // Keeps the step's entry, or rolls back and passes its error on.
  EngineResult<void> step(EngineResult<InversePtr> applied);
  // The kept entries as one entry, applied from the last to the first.
  InversePtr finish() && { return make_inverse<CompoundInverse>(std::move(entries_)); }

 private:
  DispatchContext& context_;
  std::string_view target_;
  std::string_view label_;
  std::vector<InversePtr> entries_;
};

}  // namespace morvane::engine
