#pragma once
// Project edits of what a clip shows and how a template treats it: add a
// generated clip, swap its generator, mark text as editable, mark or clear a
// template slot, and set the crop and mirroring. (Replacing a clip's media
// is `Project::replace_clip_media`.)
//
// Free functions over a `Project` held by its one owner; each checks before
// it writes, so a failed edit leaves the project as it was.

#include <optional>

#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::models {

// A text generator whose style names a text effect preset takes the preset's
// stroke, background and shadow; every other generator is left alone.
Status<ModelError> apply_text_effect_preset(Generator& generator);

// A new clip of default settings showing `generator` over `range` on `track`.
ModelResult<ClipId> add_generated(Project& project, TrackId track, Generator generator, TimeRange range);
// Replaces the generator of a generated clip with one its lane holds; every
// other field of the clip stays.
Status<ModelError> set_generator(Project& project, ClipId clip, Generator generator);
Status<ModelError> set_text_editable(Project& project, ClipId clip, bool editable);
// An audio-only slot sits on an Audio lane, every other slot on a Video lane.
Status<ModelError> set_replaceable(Project& project, ClipId clip, std::optional<Replaceable> slot);
Status<ModelError> set_clip_crop(Project& project, ClipId clip, CropRect crop, bool flip_h, bool flip_v);

}  // namespace morvane::models
