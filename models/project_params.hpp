#pragma once
// Project edits of one clip's effect chain and keyframable values: add,
// move and remove effects, set an effect parameter, set the transform, and
// set or remove a constant or keyframe of any addressed value.
//
// Free functions over a `Project` held by its one owner; each checks before
// it writes, so a failed edit leaves the clip as it was. Keyframe ticks
// count timeline ticks from the clip's start.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/param.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "models/transform.hpp"

namespace morvane::models {

// Which value a parameter edit addresses: a clip property, or parameter
// number `param` (its place in the catalogue entry) of chain entry `effect`.
struct ClipParamTarget {
  struct Effect {
    std::uint64_t effect = 0;
    std::uint64_t param = 0;
  };
  std::variant<ParamTarget, Effect> value;
};

// The index of the new entry (the old chain length).
ModelResult<std::size_t> add_effect(Project& project, ClipId clip, std::string effect_id);
// `to` is the effect's final index; both address the chain before the move.
Status<ModelError> move_effect(Project& project, ClipId clip, std::uint64_t from, std::uint64_t to);
Status<ModelError> remove_effect(Project& project, ClipId clip, std::uint64_t index);
Status<ModelError> set_effect_param(Project& project, ClipId clip, std::uint64_t index, std::uint64_t param,
                                    float value);

// The clip-local tick of a timeline time inside the clip.
ModelResult<std::int64_t> clip_local_tick(Project& project, ClipId clip, RationalTime at);

// With `at`: constants take the values and animated values get a keyframe
// at the clip-local tick (clamped into the clip). Without: all constants.
Status<ModelError> set_clip_transform(Project& project, ClipId clip, const ClipTransform& values,
                                      std::optional<RationalTime> at);

Status<ModelError> set_param_constant(Project& project, ClipId clip, const ClipParamTarget& target,
                                      const ParamValue& value);
Status<ModelError> set_param_keyframe(Project& project, ClipId clip, const ClipParamTarget& target, RationalTime at,
                                      const ParamValue& value, Easing easing);
Status<ModelError> remove_param_keyframe(Project& project, ClipId clip, const ClipParamTarget& target,
                                         RationalTime at);

}  // namespace morvane::models
