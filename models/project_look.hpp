#pragma once
// Project edits of one clip's look: its catalogue filter, 3D LUT, mask,
// chroma key, colour adjustments, animations and stabilisation. Also the
// lookups the clip edits share: a clip with its lane, and the test that a
// clip is backed by media and sits on a visual lane.
//
// Free functions over a `Project` held by its one owner (the edit engine).
// Each checks everything before its first write, so a failed edit leaves
// the clip exactly as it was.

#include <optional>
#include <string_view>

#include "models/catalog.hpp"
#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/project.hpp"

namespace morvane::models {

struct ClipOnTrack {
  Track* track;
  Clip* clip;
};

// The clip's lane through the clip index ("unknown clip"), the lane itself
// ("unknown track"), then the clip on it ("unknown clip").
ModelResult<ClipOnTrack> resolve_clip_and_track(Project& project, ClipId clip);
// The same, refusing a clip on an Audio lane with the track kind error.
ModelResult<ClipOnTrack> resolve_visual_clip(Project& project, ClipId clip);
// The clip through the clip index, else "unknown clip".
ModelResult<Clip*> find_clip(Project& project, ClipId clip);

// A media clip on a lane that is not Audio; otherwise the track kind error,
// or "<feature> requires a media-backed clip".
ModelResult<Clip*> require_media_clip(Project& project, ClipId clip, std::string_view feature);

Status<ModelError> set_clip_filter(Project& project, ClipId clip, std::optional<Filter> filter);
Status<ModelError> set_clip_lut(Project& project, ClipId clip, std::optional<Lut> lut);
Status<ModelError> set_clip_mask(Project& project, ClipId clip, std::optional<Mask> mask);
Status<ModelError> set_clip_chroma(Project& project, ClipId clip, std::optional<ChromaKey> chroma);
Status<ModelError> set_clip_adjustments(Project& project, ClipId clip, ColorAdjustments adjust);
// Entrance or exit clears the combo; a combo clears entrance and exit;
// clearing a slot touches no other.
Status<ModelError> set_clip_animation(Project& project, ClipId clip, AnimationSlot slot,
                                      std::optional<AnimationRef> animation);
Status<ModelError> set_clip_stabilize(Project& project, ClipId clip, std::optional<StabilizeLevel> level);

}  // namespace morvane::models
