#pragma once
// Lanes for the track, timeline and project tests.

#include <cstdint>
#include <string>

#include "models/track.hpp"
#include "tests/models/model_fixtures.hpp"

namespace morvane::models::testing {

inline Track lane(std::uint64_t id, TrackKind kind, bool main = false) {
  Track t = Track::make(TrackId{id}, kind, std::string(to_string(kind)));
  t.main = main;
  return t;
}

}  // namespace morvane::models::testing
