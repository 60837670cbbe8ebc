#pragma once
// Projects for the file-format tests: a media pool, a main video lane with
// two media clips (both template slots), a text lane and a marker.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "models/project.hpp"
#include "tests/models/model_fixtures.hpp"

namespace morvane::models::testing {

inline MediaSource video_media(std::uint64_t id, std::string path, std::int64_t ticks, Rational rate = {24, 1}) {
  return MediaSource{MediaId{id}, std::move(path), 1920, 1080, rate, RationalTime{ticks, rate}, true, false};
}

inline MediaSource image_media(std::uint64_t id, std::string path) {
  return MediaSource{MediaId{id}, std::move(path), 800, 600, Rational{24, 1}, RationalTime{1, {24, 1}}, false, true};
}

inline MediaSource audio_media(std::uint64_t id, std::string path, std::int64_t ticks) {
  return MediaSource{MediaId{id}, std::move(path), 0, 0, Rational{24, 1}, RationalTime{ticks, {24, 1}}, true, false};
}

// Ids start at `base` so that several samples in one test do not collide.
inline Project sample_project(std::uint64_t base = 100, std::string media_dir = "media") {
  Project p = Project::make("Sample", 24, 1);
  p.metadata.description = "two clips and a title";
  EXPECT_TRUE(p.insert_media(video_media(base + 1, media_dir + "/intro.mp4", 240)));
  EXPECT_TRUE(p.insert_media(image_media(base + 2, media_dir + "/still.png")));
  const TrackId video{base + 10};
  const TrackId text{base + 11};
  EXPECT_TRUE(p.timeline.add_track(Track::make(video, TrackKind::Video, "Main")));
  EXPECT_TRUE(p.timeline.add_track(Track::make(text, TrackKind::Text, "Titles")));
  Clip first = media_clip(base + 20, 0, 48, {24, 1}, base + 1);
  first.replaceable = Replaceable{1, SlotMedia::Any, std::string("opening")};
  first.transform.scale = Param<float>::keyframed({{0, 1.0f, Easing::linear()}, {24, 1.5f, Easing::ease_out()}});
  Clip second = media_clip(base + 21, 48, 24, {24, 1}, base + 2);
  second.replaceable = Replaceable{2, SlotMedia::ImageOnly, std::nullopt};
  second.adjust.brightness = 0.25f;
  EXPECT_TRUE(p.timeline.insert_clip(video, std::move(first)));
  EXPECT_TRUE(p.timeline.insert_clip(video, std::move(second)));
  EXPECT_TRUE(p.timeline.insert_clip(text, text_clip(base + 22, 0, 72)));
  EXPECT_TRUE(p.timeline.add_marker(Marker{MarkerId{base + 30}, RationalTime{12, {24, 1}}, "beat", MarkerColor::Red}));
  return p;
}

}  // namespace morvane::models::testing
