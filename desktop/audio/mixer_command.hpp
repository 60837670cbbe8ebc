#pragma once
// The audio mix thread's messages: a fresh copy of the project to play from,
// play, pause and scrub.

#include <cstdint>
#include <memory>
#include <variant>

#include "models/project.hpp"

namespace morvane::desktop {

// Messages to the audio mix thread.
struct MixerCommand {
  // A fresh copy of the project to play from.
  struct Snapshot {
    std::unique_ptr<models::Project> project;
  };
  struct Play {
    std::int64_t tick = 0;
    std::uint64_t generation = 0;
  };
  struct Pause {};
  struct Scrub {
    std::int64_t tick = 0;
    std::uint64_t generation = 0;
  };
  std::variant<Snapshot, Play, Pause, Scrub> value;
};

}  // namespace morvane::desktop
