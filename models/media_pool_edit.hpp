#pragma once
// Project edits of the media pool that the edit engine's import and
// removal requests make: finding an entry by its file, and removing an
// entry no clip uses.

#include <filesystem>
#include <optional>

#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/media.hpp"
#include "models/project.hpp"

namespace morvane::models {

// The first entry (in the pool's own order) whose path names the same file.
std::optional<MediaId> find_media_by_path(const Project& project, const std::filesystem::path& path);
// The removed entry; refused while a clip shows it ("still referenced"),
// or when the pool has no such entry.
ModelResult<MediaSource> remove_media(Project& project, MediaId media);

}  // namespace morvane::models
