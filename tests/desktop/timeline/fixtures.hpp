#pragma once
// Small projects for the timeline view tests, built straight into the model's
// maps so that a test can set up any order of lanes it needs.

#include <cstdint>
#include <string>
#include <utility>

#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/media.hpp"
#include "models/project.hpp"
#include "models/track.hpp"

namespace morvane::desktop::timeline::testing {

inline models::TimeRange span(std::int64_t start, std::int64_t length, models::Rational rate = {30, 1}) {
  return {{start, rate}, {length, rate}};
}

inline models::Track& add_track(models::Project& project, models::TrackKind kind, std::string name,
                                 bool main = false) {
  const models::TrackId id = *models::TrackId::next();
  models::Track track = models::Track::make(id, kind, std::move(name));
  track.main = main;
  project.timeline.tracks.emplace(id, std::move(track));
  project.timeline.order.push_back(id);
  return project.timeline.tracks.at(id);
}

inline models::Clip& add_clip(models::Project& project, models::Track& track, models::Clip clip) {
  const models::ClipId id = clip.id;
  project.timeline.clip_index.insert_or_assign(id, track.id);
  return track.clips.insert_or_assign(id, std::move(clip)).first->second;
}

inline models::Clip media_clip(models::MediaId media, models::TimeRange source, models::TimeRange place) {
  return models::Clip::make(*models::ClipId::next(), models::ClipSource::Media{media, source}, place);
}

inline models::Clip generated_clip(models::Generator generator, models::TimeRange place) {
  return models::Clip::make(*models::ClipId::next(), models::ClipSource::Generated{std::move(generator)}, place);
}

inline models::MediaSource video_source(std::string path, std::int64_t frames, models::Rational rate = {30, 1}) {
  models::MediaSource media;
  media.id = *models::MediaId::next();
  media.path = std::move(path);
  media.width = 1920;
  media.height = 1080;
  media.frame_rate = rate;
  media.duration = {frames, rate};
  media.has_audio = true;
  return media;
}

inline models::MediaId add_media(models::Project& project, models::MediaSource media) {
  const models::MediaId id = media.id;
  project.media_pool.insert_or_assign(id, std::move(media));
  return id;
}

}  // namespace morvane::desktop::timeline::testing
