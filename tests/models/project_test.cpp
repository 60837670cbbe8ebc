#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "models/project.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/track_fixtures.hpp"
#include "tests/models/record_support.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::lane;
using testing::media_clip;
using testing::parse_json;
using testing::range;
using testing::to_json;

MediaSource media_entry(std::uint64_t id) {
  return MediaSource{MediaId{id}, "/m/" + std::to_string(id) + ".mp4", 1280, 720, {24, 1}, {240, {24, 1}}, true, false};
}

TEST(ProjectNew, BlankProject) {
  const std::uint64_t expected_id = project_id_counter.peek();
  const Project p = Project::make("Demo", 30, 1);
  EXPECT_GE(p.id, expected_id);
  EXPECT_EQ(p.schema, (ProjectSchema{2, "morvane.project", {}}));
  EXPECT_EQ(p.metadata, ProjectMetadata{});
  EXPECT_TRUE(p.media_pool.empty());
  EXPECT_EQ(p.timeline, Timeline::make({30, 1}));
  const std::string text = to_json(p);
  EXPECT_NE(text.find("\"metadata\": {},"), std::string::npos);
  EXPECT_NE(text.find("\"media\": [],"), std::string::npos);
  EXPECT_EQ(testing::round_trip(p, Project::from_json), p);
}

TEST(ProjectMedia, InsertRefusesAnExistingId) {
  Project p = Project::make("p", 24, 1);
  ASSERT_EQ(p.insert_media(media_entry(3)), MediaId{3});
  MediaSource other = media_entry(3);
  other.path = "/elsewhere.mov";
  EXPECT_EQ(error_text(p.insert_media(other)), "invalid parameter: media id MediaId#3 already exists in the media pool");
  EXPECT_EQ(p.media(MediaId{3})->path, "/m/3.mp4");
  EXPECT_EQ(p.media(MediaId{4}), nullptr);
  EXPECT_EQ(p.media_iter().size(), 1u);
}

TEST(ProjectClone, SharesNothing) {
  Project p = Project::make("p", 24, 1);
  ASSERT_TRUE(p.insert_media(media_entry(1)));
  ASSERT_TRUE(p.timeline.add_track(lane(1, TrackKind::Video)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{1}, media_clip(1, 0, 24)));
  Project copy = p.clone();
  EXPECT_EQ(copy, p);
  copy.timeline.clip(ClipId{1})->volume = Param<float>::keyframed({{0, 0.5f, {}}});
  copy.media_pool.at(MediaId{1}).path = "/changed";
  EXPECT_EQ(p.clip(ClipId{1})->volume, Param<float>::constant(1.0f));
  EXPECT_EQ(p.media(MediaId{1})->path, "/m/1.mp4");
}

TEST(ProjectJson, SchemaFormsAndErrors) {
  Project p = Project::make("p", 24, 1);
  json::Value node = parse_json(to_json(p));
  json::Value legacy = node;
  legacy.erase("schema");
  legacy["schema_version"] = 2;
  auto read = Project::from_json(legacy);
  ASSERT_TRUE(read) << error_text(read);
  EXPECT_EQ(read->schema, ProjectSchema::current());

  json::Value both = node;
  both["schema_version"] = 2;
  EXPECT_EQ(error_text(Project::from_json(both)), "duplicate field `schema`");

  json::Value no_metadata = node;
  no_metadata.erase("metadata");
  EXPECT_EQ(error_text(Project::from_json(no_metadata)), "missing field `metadata`");

  json::Value media_object = node;
  media_object["media"] = json::Value::object();
  EXPECT_EQ(error_text(Project::from_json(media_object)), "invalid type: map, expected a sequence");

  json::Value high_id = node;
  high_id["id"] = 90000;
  ASSERT_TRUE(Project::from_json(high_id));
  EXPECT_GT(project_id_counter.peek(), 90000u);

  json::Value seq = json::Value::array({node["schema"], node["id"], node["name"], node["metadata"], node["media"],
                                        node["timeline"]});
  auto from_seq = Project::from_json(seq);
  ASSERT_TRUE(from_seq) << error_text(from_seq);
  EXPECT_EQ(*from_seq, p);
}

TEST(ProjectQueries, HasTransitions) {
  Project p = Project::make("p", 24, 1);
  ASSERT_TRUE(p.timeline.add_track(lane(1, TrackKind::Video)));
  EXPECT_FALSE(p.has_transitions());
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{1}, media_clip(1, 0, 24)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{1}, media_clip(2, 24, 24)));
  ASSERT_TRUE(p.add_transition(ClipId{1}, "crossfade"));
  EXPECT_TRUE(p.has_transitions());
}

TEST(AddTransition, PlacesReplacesAndRefuses) {
  Project p = Project::make("p", 24, 1);
  ASSERT_TRUE(p.timeline.add_track(lane(1, TrackKind::Video)));
  ASSERT_TRUE(p.timeline.add_track(lane(2, TrackKind::Audio)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{1}, media_clip(1, 0, 24)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{1}, media_clip(2, 24, 24)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{1}, media_clip(3, 49, 24)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{2}, media_clip(4, 0, 24)));
  ASSERT_TRUE(p.timeline.insert_clip(TrackId{2}, media_clip(5, 24, 24)));

  ASSERT_TRUE(p.add_transition(ClipId{1}, "crossfade"));
  const auto& transitions = p.timeline.track(TrackId{1})->transitions;
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_EQ(transitions[0], Transition::make(ClipId{1}, ClipId{2}, "crossfade", 24));
  ASSERT_TRUE(p.add_transition(ClipId{1}, "slide"));
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_EQ(transitions[0].transition_id, "slide");
  EXPECT_EQ(transitions[0].duration, 24);

  struct Case {
    const char* why;
    std::uint64_t clip;
    const char* id;
    const char* error;
  };
  const Case cases[] = {
      {"not in the catalogue, even for a missing clip", 99, "melt", "invalid parameter: unknown transition 'melt'"},
      {"missing clip", 99, "crossfade", "unknown clip: ClipId#99"},
      {"audio lane", 4, "crossfade", "invalid parameter: transitions aren't supported on Audio lanes"},
      {"one-tick gap", 2, "crossfade", "invalid parameter: clip has no abutting clip to its right"},
      {"last clip", 3, "crossfade", "invalid parameter: clip has no abutting clip to its right"},
  };
  for (const Case& c : cases) {
    const Project before = p.clone();
    EXPECT_EQ(error_text(p.add_transition(ClipId{c.clip}, c.id)), c.error) << c.why;
    EXPECT_EQ(p, before) << c.why;
  }
}

TEST(AddTransition, AnEndPastTheTickRangeFails) {
  // A file can hold such a clip; the edit must fail instead of wrapping the
  // end around to some other clip's start.
  Project p = Project::make("p", 24, 1);
  ASSERT_TRUE(p.timeline.add_track(lane(1, TrackKind::Video)));
  Track& track = *p.timeline.track(TrackId{1});
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  for (Clip c : {media_clip(1, max - 10, 20), media_clip(2, std::numeric_limits<std::int64_t>::min() + 9, 5)}) {
    p.timeline.clip_index.emplace(c.id, TrackId{1});
    track.clips.emplace(c.id, c);
  }
  EXPECT_EQ(error_text(p.add_transition(ClipId{1}, "crossfade")), "time arithmetic overflow");
  EXPECT_TRUE(track.transitions.empty());
}

}  // namespace
}  // namespace morvane::models
