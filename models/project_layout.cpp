#include "models/project_layout.hpp"

#include <algorithm>

#include "core/error.hpp"

namespace morvane::models {
namespace {

ModelError no_transition() {
  return ModelError::invalid_parameter("clip has no transition at its right junction");
}

// The transition list of the clip's track, or the clip's error.
ModelResult<std::vector<Transition>*> transitions_of(Project& project, ClipId clip) {
  const auto owner = project.timeline.track_of_clip(clip);
  if (!owner) return std::unexpected(ModelError::UnknownClip{clip});
  Track* track = project.timeline.track(*owner);
  if (track == nullptr) return std::unexpected(no_transition());
  return &track->transitions;
}

}  // namespace

TransitionSnapshot transition_snapshot(const Project& project) {
  TransitionSnapshot out;
  out.reserve(project.timeline.order.size());
  for (TrackId id : project.timeline.order) {
    const Track* track = project.timeline.track(id);
    if (track != nullptr) out.emplace_back(id, track->transitions);
  }
  return out;
}

bool prune_stale_transitions(Project& project) {
  bool pruned = false;
  for (TrackId id : project.timeline.order) {
    Track* track = project.timeline.track(id);
    if (track != nullptr && track->prune_transitions()) pruned = true;
  }
  return pruned;
}

void restore_transitions(Project& project, TransitionSnapshot snapshot) {
  for (auto& [id, list] : snapshot) {
    Track* track = project.timeline.track(id);
    if (track != nullptr) track->transitions = std::move(list);
  }
}

Status<ModelError> remove_transition(Project& project, ClipId clip) {
  auto* list = MORVANE_TRY(transitions_of(project, clip));
  auto it = std::find_if(list->begin(), list->end(), [&](const Transition& t) { return t.left == clip; });
  if (it == list->end()) return std::unexpected(no_transition());
  list->erase(it);
  return {};
}

Status<ModelError> set_transition_duration(Project& project, ClipId clip, std::int64_t duration) {
  auto* list = MORVANE_TRY(transitions_of(project, clip));
  auto it = std::find_if(list->begin(), list->end(), [&](const Transition& t) { return t.left == clip; });
  if (it == list->end()) return std::unexpected(no_transition());
  it->duration = duration >= 2 ? duration : 1;
  return {};
}

}  // namespace morvane::models
