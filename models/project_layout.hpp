#pragma once
// Project edits of the transition lists: snapshots of every lane's list,
// the removal of transitions whose clips no longer touch, and the removal and
// resizing of one transition addressed by its left clip.
//
// Free functions over a `Project` held by its one owner (the edit engine);
// a failed edit changes nothing.

#include <cstdint>
#include <utility>
#include <vector>

#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/project.hpp"
#include "models/transition.hpp"

namespace morvane::models {

// One entry per track of the timeline's order that exists, in that order,
// empty lists included; each list a full copy.
using TransitionSnapshot = std::vector<std::pair<TrackId, std::vector<Transition>>>;

TransitionSnapshot transition_snapshot(const Project& project);
// Drops every transition whose clips no longer touch; true when any went.
bool prune_stale_transitions(Project& project);
// Writes the stored lists back to the tracks that still exist; tracks with
// no entry keep their lists.
void restore_transitions(Project& project, TransitionSnapshot snapshot);

Status<ModelError> remove_transition(Project& project, ClipId clip);
// A duration below 2 is stored as 1.
Status<ModelError> set_transition_duration(Project& project, ClipId clip, std::int64_t duration);

}  // namespace morvane::models
