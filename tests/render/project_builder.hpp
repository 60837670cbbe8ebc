#pragma once
// Projects for the render tests, built straight into the timeline's fields
// (no edit checks) at 30 frames a second.

#include <cstdint>
#include <filesystem>
#include <string>

#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/project.hpp"
#include "models/timeline.hpp"
#include "models/track.hpp"

namespace morvane::render::testing {

inline constexpr models::Rational kRate{30, 1};

inline models::TimeRange ticks(std::int64_t start, std::int64_t duration, models::Rational rate = kRate) {
  return {{start, rate}, {duration, rate}};
}

class ProjectBuilder {
 public:
  explicit ProjectBuilder(models::CanvasAspect aspect = models::CanvasAspect::Wide16x9) {
    project.timeline.canvas.aspect = aspect;
  }

  models::TrackId track(models::TrackKind kind) {
    const models::TrackId id{next_track_++};
    project.timeline.tracks.emplace(id, models::Track::make(id, kind, "lane"));
    project.timeline.order.push_back(id);
    return id;
  }

  models::MediaId media(std::filesystem::path path, std::uint32_t width, std::uint32_t height, bool image = false,
                        bool has_audio = false) {
    const models::MediaId id{next_media_++};
    models::MediaSource source;
    source.id = id;
    source.path = std::move(path);
    source.width = width;
    source.height = height;
    source.frame_rate = kRate;
    source.is_image = image;
    source.has_audio = has_audio;
    project.media_pool.emplace(id, source);
    return id;
  }

  models::Clip& clip(models::TrackId track, models::ClipSource content, std::int64_t start, std::int64_t duration) {
    const models::ClipId id{next_clip_++};
    project.timeline.clip_index.emplace(id, track);
    auto& clips = project.timeline.tracks.at(track).clips;
    return clips.emplace(id, models::Clip::make(id, std::move(content), ticks(start, duration))).first->second;
  }

  models::Clip& video(models::TrackId track, models::MediaId media, std::int64_t start, std::int64_t duration,
                      std::int64_t source_start = 0) {
    return clip(track, models::ClipSource::Media{media, ticks(source_start, duration)}, start, duration);
  }

  models::Clip& generated(models::TrackId track, models::Generator generator, std::int64_t start,
                          std::int64_t duration) {
    return clip(track, models::ClipSource::Generated{std::move(generator)}, start, duration);
  }

  models::Clip& solid(models::TrackId track, models::Rgba rgba, std::int64_t start, std::int64_t duration) {
    return generated(track, models::Generator::SolidColor{rgba}, start, duration);
  }

  void transition(models::TrackId track, models::ClipId left, models::ClipId right, std::int64_t duration,
                  std::string id = "crossfade") {
    project.timeline.tracks.at(track).transitions.push_back(models::Transition{left, right, std::move(id), duration});
  }

  models::Project project = models::Project::make("render test", kRate.num, kRate.den);

 private:
  std::uint64_t next_track_ = 9001;
  std::uint64_t next_media_ = 9001;
  std::uint64_t next_clip_ = 9001;
};

inline models::RationalTime at(std::int64_t tick) { return {tick, kRate}; }

}  // namespace morvane::render::testing
