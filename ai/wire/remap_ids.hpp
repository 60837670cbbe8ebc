#pragma once
// Rewriting the ids inside a staged edit command when a plan the assistant
// built on a sandbox copy of the project is replayed on the live project.
//
// Objects the plan itself creates get one id in the sandbox and another when
// the same command runs again live. The replay keeps three maps (sandbox id
// to live id, one per kind: clip, track, marker) and passes a copy of every
// staged command through `remap_wire_command_ids` before validating and
// applying it. Each id member is looked up once, only in the map of its kind;
// an id the map lacks stays as it is. Media ids are never rewritten: no edit
// command adds media, so they mean the same in both copies.
//
// Runs on the replaying thread, which owns the command and the maps.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>

#include "ai/wire/wire_command.hpp"
#include "models/ids.hpp"

namespace morvane::ai::wire {

using IdMap = std::unordered_map<std::uint64_t, std::uint64_t>;

void remap_wire_command_ids(WireCommand& command, const IdMap& clips, const IdMap& tracks,
                            const IdMap& markers) noexcept;

// One edit applied in the sandbox: the command as the model sent it and the
// object its application created there, if any (the key the replay maps to
// the live object's id).
struct StagedEdit {
  std::optional<std::variant<models::ClipId, models::TrackId, models::MarkerId>> created;
  WireCommand command;
};

}  // namespace morvane::ai::wire
