#pragma once
// Extract audio: gives a video clip's sound a clip of its own on an Audio
// lane (a free one, the one asked for, or a new "A<n>"), linked to the video
// clip in a new link group, so that from then on the new clip carries the
// sound. Everything is checked first; the edit then runs as steps (add the
// lane, insert the clip, link the pair) whose entries form one compound
// undo entry.

#include <optional>

#include "engine/action/edit/placement.hpp"
#include "engine/history.hpp"
#include "models/ids.hpp"

namespace morvane::engine {

// The audio clip's id and the compound entry.
EngineResult<CreatedClip> extract_audio(DispatchContext& context, models::ClipId clip,
                                        std::optional<models::TrackId> track);

}  // namespace morvane::engine
