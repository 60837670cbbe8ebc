#include "models/media_pool_edit.hpp"

namespace morvane::models {

std::optional<MediaId> find_media_by_path(const Project& project, const std::filesystem::path& path) {
  for (const auto& [id, entry] : project.media_pool)
    if (paths_equivalent(entry.path, path)) return id;
  return std::nullopt;
}

ModelResult<MediaSource> remove_media(Project& project, MediaId media) {
  for (const auto& [track_id, track] : project.timeline.tracks)
    for (const auto& [clip_id, clip] : track.clips)
      if (const auto* ref = clip.content.get_if<ClipSource::Media>(); ref != nullptr && ref->media == media)
        return std::unexpected(ModelError::MediaInUse{media});
  auto removed = remove_media_entry(project.media_pool, media);
  if (!removed) return std::unexpected(ModelError::UnknownMedia{media});
  return std::move(*removed);
}

}  // namespace morvane::models
