#pragma once
// Small projects for the assistant tests, built with fixed ids so that the
// expected texts can name them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "models/project.hpp"

namespace morvane::ai::testing {

inline constexpr models::Rational fps30{30, 1};

struct ProjectFixture {
  models::Project project;

  explicit ProjectFixture(models::Rational rate = fps30)
      : project(models::Project::make("fixture", rate.num, rate.den)) {}

  models::RationalTime at(std::int64_t tick) const { return {tick, project.timeline.frame_rate}; }

  models::MediaId media(std::uint64_t id, std::int64_t duration, std::uint32_t width, bool audio, bool image = false,
                        models::Rational rate = fps30) {
    models::MediaSource source;
    source.id = models::MediaId{id};
    source.path = "/footage/clip" + std::to_string(id) + ".mp4";
    source.width = width;
    source.height = width == 0 ? 0 : 1080;
    source.frame_rate = rate;
    source.duration = models::RationalTime{duration, rate};
    source.has_audio = audio;
    source.is_image = image;
    EXPECT_TRUE(project.insert_media(std::move(source)));
    return models::MediaId{id};
  }

  models::Track& track(std::uint64_t id, models::TrackKind kind, std::string name = "lane") {
    EXPECT_TRUE(project.timeline.add_track(models::Track::make(models::TrackId{id}, kind, std::move(name))));
    return *project.timeline.track(models::TrackId{id});
  }

  models::Clip& place(std::uint64_t track, models::Clip clip) {
    const models::ClipId id = clip.id;
    auto placed = project.timeline.insert_clip(models::TrackId{track}, std::move(clip));
    EXPECT_TRUE(placed) << (placed ? "" : placed.error().message());
    return *project.timeline.clip(id);
  }

  // Shows media ticks [source, source + length) of `media` (at the media's rate).
  models::Clip& media_clip(std::uint64_t track, std::uint64_t id, std::uint64_t media, std::int64_t start,
                           std::int64_t length, std::int64_t source = 0) {
    const models::MediaSource* entry = project.media(models::MediaId{media});
    const models::Rational rate = entry != nullptr ? entry->frame_rate : fps30;
    models::ClipSource content = models::ClipSource::Media{
        models::MediaId{media}, models::TimeRange{{source, rate}, {length, rate}}};
    return place(track, models::Clip::make(models::ClipId{id}, std::move(content),
                                           models::TimeRange{at(start), at(length)}));
  }

  models::Clip& generated_clip(std::uint64_t track, std::uint64_t id, models::Generator generator,
                               std::int64_t start, std::int64_t length) {
    models::ClipSource content = models::ClipSource::Generated{std::move(generator)};
    return place(track, models::Clip::make(models::ClipId{id}, std::move(content),
                                           models::TimeRange{at(start), at(length)}));
  }
};

}  // namespace morvane::ai::testing
