#include "engine/outcome.hpp"

#include <fmt/format.h>

#include "core/overloaded.hpp"

namespace morvane::engine {

std::string EditChange::debug_string() const {
  using C = EditChange;
  return std::visit(
      Overloaded{
          [](const C::Created& c) { return fmt::format("Created({})", c.clip); },
          [](const C::CreatedTrack& c) { return fmt::format("CreatedTrack({})", c.track); },
          [](const C::Updated& c) { return fmt::format("Updated({})", c.clip); },
          [](const C::Removed& c) { return fmt::format("Removed({})", c.clip); },
          [](const C::RemovedTrack& c) { return fmt::format("RemovedTrack({})", c.track); },
          [](const C::ShiftedTrack& c) { return fmt::format("ShiftedTrack({})", c.track); },
          [](const C::UpdatedTrack& c) { return fmt::format("UpdatedTrack({})", c.track); },
          [](const C::CreatedMarker& c) { return fmt::format("CreatedMarker({})", c.marker); },
          [](const C::UpdatedMarker& c) { return fmt::format("UpdatedMarker({})", c.marker); },
          [](const C::RemovedMarker& c) { return fmt::format("RemovedMarker({})", c.marker); },
          [](const C::UpdatedCanvas&) { return std::string("UpdatedCanvas"); },
          [](const C::UpdatedProject&) { return std::string("UpdatedProject"); },
      },
      value);
}

const EditChange* EngineOutcome::edit() const noexcept {
  const auto* edited = std::get_if<Edited>(&value);
  return edited == nullptr ? nullptr : &edited->change;
}

std::string EngineOutcome::debug_string() const {
  using O = EngineOutcome;
  return std::visit(
      Overloaded{
          [](const O::Imported& o) { return fmt::format("Imported {{ media: {} }}", o.media); },
          [](const O::RemovedMedia& o) { return fmt::format("RemovedMedia {{ media: {} }}", o.media); },
          [](const O::Saved&) { return std::string("Saved"); },
          [](const O::Opened&) { return std::string("Opened"); },
          [](const O::Loaded&) { return std::string("Loaded"); },
          [](const O::Relinked& o) { return fmt::format("Relinked {{ media: {} }}", o.media); },
          [](const O::Exported& o) { return fmt::format("Exported {{ frames: {} }}", o.frames); },
          [](const O::SavedTemplate&) { return std::string("SavedTemplate"); },
          [](const O::AppliedTemplate&) { return std::string("AppliedTemplate"); },
          [](const O::Edited& o) { return fmt::format("Edited({})", o.change.debug_string()); },
      },
      value);
}

}  // namespace morvane::engine
