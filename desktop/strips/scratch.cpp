#include "desktop/strips/scratch.hpp"

#include <algorithm>
#include <utility>

#include "models/project_edit.hpp"
#include "models/track.hpp"

namespace morvane::desktop::strips {

models::Project scratch_project(std::string name, models::Rational frame_rate) {
  return models::Project::make(std::move(name), frame_rate.num, frame_rate.den);
}

std::expected<ScratchSource, std::string> open_scratch_source(MediaBackend& backend, const std::filesystem::path& path,
                                                              std::string name) {
  auto probe = backend.probe_media(path);
  if (!probe) return std::unexpected(std::move(probe.error()));

  const bool still = probe->is_image;
  const models::Rational rate = still ? still_frame_rate : probe->frame_rate;
  const std::int64_t length =
      still ? static_cast<std::int64_t>(still_frame_count) : std::max<std::int64_t>(probe->duration, 1);

  ScratchSource source{scratch_project(std::move(name), rate), rate, static_cast<std::uint64_t>(length)};
  models::Project& project = source.project;

  const auto media_id = models::MediaId::next();
  const auto track_id = models::TrackId::next();
  if (!media_id || !track_id) return std::unexpected(std::string("id counter exhausted"));

  models::MediaSource media;
  media.id = *media_id;
  media.path = path;
  media.width = probe->width;
  media.height = probe->height;
  media.frame_rate = rate;
  media.duration = models::RationalTime{length, rate};
  media.has_audio = still ? false : probe->has_audio;
  media.is_image = still;
  if (auto inserted = project.insert_media(std::move(media)); !inserted)
    return std::unexpected(inserted.error().message());

  if (auto track = project.timeline.add_track(models::Track::make(*track_id, models::TrackKind::Video, "Media"));
      !track)
    return std::unexpected(track.error().message());

  const models::TimeRange whole{models::RationalTime{0, rate}, models::RationalTime{length, rate}};
  if (auto clip = models::add_media_clip(project, *track_id, *media_id, whole, models::RationalTime{0, rate}); !clip)
    return std::unexpected(clip.error().message());
  return source;
}

}  // namespace morvane::desktop::strips
