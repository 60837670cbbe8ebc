#include "engine/action/edit/compound.hpp"

#include <fmt/format.h>

#include "core/log.hpp"

namespace morvane::engine {

EngineResult<void> CompoundSteps::step(EngineResult<InversePtr> applied) {
  if (applied) {
    entries_.push_back(std::move(*applied));
    return {};
  }
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    auto undone = (*it)->apply(context_);
    if (!undone) {
      log::error(target_, fmt::format("{} rollback failed after {}: {}", label_, applied.error().message(),
                                      undone.error().message()));
      break;
    }
  }
  entries_.clear();
  return std::unexpected(std::move(applied).error());
}

}  // namespace morvane::engine
