#pragma once
// Freeze frame: a still of one frame of a video clip, put into the clip's
// own lane at `at` for `duration`, with the rest of the lane pushed later by
// that length. Everything is checked first; the edit then runs as existing
// steps (clear a lone link, split, shift, insert) whose entries form one
// compound undo entry.

#include "engine/action/edit/placement.hpp"
#include "engine/history.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace morvane::engine {

// The still's id and the compound entry.
EngineResult<CreatedClip> freeze_frame(DispatchContext& context, models::ClipId clip, models::RationalTime at,
                                       models::RationalTime duration);

}  // namespace morvane::engine
