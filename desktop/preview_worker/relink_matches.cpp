#include "desktop/preview_worker/relink_matches.hpp"

namespace morvane::desktop {

bool has_relink_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

std::vector<RelinkMatch> collect_folder_relink_matches(
    std::span<const models::MediaSource* const> pool, const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  std::vector<RelinkMatch> matches;
  for (const models::MediaSource* media : pool) {
    if (media == nullptr || exists(media->path) || !has_relink_file_name(media->path)) continue;
    std::filesystem::path candidate = folder / media->path.filename();
    if (exists(candidate)) matches.push_back({media->id, std::move(candidate)});
  }
  return matches;
}

}  // namespace morvane::desktop
