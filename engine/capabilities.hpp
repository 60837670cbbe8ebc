#pragma once
// Which kinds of edit the timeline may offer for one clip: twelve flags that
// repeat, ahead of time, the preconditions the edits check when applied. A
// set flag does not promise success; the edits still check everything.
// Reads the project only.

#include <array>
#include <cstddef>

#include "models/clip.hpp"
#include "models/project.hpp"
#include "models/schema.hpp"

namespace morvane::engine {

struct ClipEditCapabilities {
  std::array<bool, 12> flags{};

  bool operator[](std::size_t index) const noexcept { return flags[index]; }
  // The flags the clip menu reads.
  bool can_retime() const noexcept { return flags[9]; }
  bool can_duplicate() const noexcept { return flags[10]; }
  bool can_extract_audio() const noexcept { return flags[11]; }
};

ClipEditCapabilities clip_edit_capabilities(const models::Project& project, const models::Clip& clip,
                                            models::TrackKind track_kind);

}  // namespace morvane::engine
