#pragma once
// Which kinds of edit the timeline may offer for one clip: twelve flags that
// repeat, ahead of time, the preconditions the edits check when applied. A
// set flag does not promise success; the edits still check everything.
// Reads the project only.

#include <array>

#include "models/clip.hpp"
#include "models/project.hpp"
#include "models/schema.hpp"

namespace morvane::engine {

struct ClipEditCapabilities {
  bool can_transform = false;      // not on an audio lane
  bool can_animate = false;        // not on an audio lane
  bool can_adjust_audio = false;   // on an audio lane and not frozen
  bool can_reverse = false;        // a media clip, not frozen
  bool can_edit_text = false;      // generated text
  bool can_edit_shape = false;     // generated shape
  bool can_apply_effects = false;  // not on an audio lane
  bool can_grade = false;          // not on an audio lane
  bool can_trim = false;           // always
  bool can_retime = false;         // a media clip, not frozen
  bool can_duplicate = false;      // always
  bool can_extract_audio = false;  // see `clip_edit_capabilities`

  // The twelve flags in the order above, as the clip row carries them.
  std::array<bool, 12> in_order() const noexcept {
    return {can_transform,     can_animate, can_adjust_audio, can_reverse,  can_edit_text,  can_edit_shape,
            can_apply_effects, can_grade,   can_trim,         can_retime,   can_duplicate,  can_extract_audio};
  }
};

// `can_extract_audio` is set only for a media clip with a picture and a sound
// track, not frozen, on a video lane, whose audio no audio-lane clip of its
// link group already holds.
ClipEditCapabilities clip_edit_capabilities(const models::Project& project, const models::Clip& clip,
                                            models::TrackKind track_kind);

}  // namespace morvane::engine
