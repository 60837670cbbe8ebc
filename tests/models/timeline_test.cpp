#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "models/timeline.hpp"
#include "tests/models/json_support.hpp"
#include "tests/models/track_fixtures.hpp"

namespace morvane::models {
namespace {

using testing::error_text;
using testing::lane;
using testing::media_clip;
using testing::parse_json;
using testing::range;
using testing::text_clip;
using testing::to_json;

std::vector<std::uint64_t> order_of(const Timeline& t) {
  std::vector<std::uint64_t> out;
  for (TrackId id : t.order) out.push_back(id.value);
  return out;
}

std::vector<std::uint64_t> mains_of(const Timeline& t) {
  std::vector<std::uint64_t> out;
  for (TrackId id : t.order)
    if (t.track(id)->main) out.push_back(id.value);
  return out;
}

// A timeline whose lanes are placed as stored in a file: nothing sorted yet.
Timeline stored(std::initializer_list<Track> lanes) {
  Timeline t = Timeline::make({24, 1});
  for (const Track& l : lanes) {
    t.tracks.emplace(l.id, l);
    t.order.push_back(l.id);
  }
  return t;
}

TEST(TimelineLanes, SortKeepsZonesAndRelativeOrder) {
  Timeline t = stored({lane(1, TrackKind::Text), lane(2, TrackKind::Video, true), lane(3, TrackKind::Audio),
                       lane(4, TrackKind::Video), lane(5, TrackKind::Audio)});
  t.normalize_main_track();
  t.sort_order();
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{3, 5, 2, 4, 1}));
  EXPECT_EQ(t.main_track(), TrackId{2});
}

// Settling twice gives what settling once gave, also when a lane is listed
// more than once (as a hand-edited order may have it).
TEST(TimelineLanes, SettlingTheMainTrackTwiceChangesNothing) {
  const std::vector<Timeline> starts = {
      stored({lane(110, TrackKind::Video, true), lane(110, TrackKind::Video, true)}),
      stored({lane(110, TrackKind::Video), lane(111, TrackKind::Video), lane(110, TrackKind::Video)}),
      stored({lane(1, TrackKind::Audio), lane(2, TrackKind::Video, true), lane(3, TrackKind::Video, true)}),
  };
  for (Timeline t : starts) {
    SCOPED_TRACE(::testing::PrintToString(order_of(t)));
    t.normalize_main_track();
    t.sort_order();
    const auto once = mains_of(t);
    ASSERT_FALSE(once.empty());
    t.normalize_main_track();
    t.sort_order();
    EXPECT_EQ(mains_of(t), once);
    EXPECT_TRUE(t.main_track().has_value());
  }
}

TEST(TimelineLanes, MainTrackFollowsTheVideoLanes) {
  Timeline t = Timeline::make({24, 1});
  ASSERT_TRUE(t.add_track(lane(1, TrackKind::Audio)));
  ASSERT_TRUE(t.add_track(lane(2, TrackKind::Text)));
  EXPECT_EQ(t.main_track(), std::nullopt) << "no video lane, no main track";

  ASSERT_TRUE(t.add_track(lane(3, TrackKind::Video)));
  EXPECT_EQ(mains_of(t), (std::vector<std::uint64_t>{3}));
  ASSERT_TRUE(t.add_track(lane(4, TrackKind::Video)));
  EXPECT_EQ(mains_of(t), (std::vector<std::uint64_t>{3}));
  ASSERT_TRUE(t.add_track(lane(5, TrackKind::Video, true)));
  EXPECT_EQ(mains_of(t), (std::vector<std::uint64_t>{3})) << "a main lane added on top loses its flag";
  ASSERT_TRUE(t.insert_track_at(lane(6, TrackKind::Video, true), 0));
  EXPECT_EQ(mains_of(t), (std::vector<std::uint64_t>{6})) << "a main lane inserted lowest takes over";
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1, 6, 3, 4, 5, 2}));

  auto removed = t.remove_track(TrackId{6});
  ASSERT_TRUE(removed);
  EXPECT_EQ(mains_of(t), (std::vector<std::uint64_t>{3})) << "the lowest remaining video lane becomes main";
  ASSERT_TRUE(t.remove_track(TrackId{4}));
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1, 3, 5, 2}));
}

TEST(TimelineLanes, AddingAnExistingTrackIdIsRefused) {
  Timeline t = Timeline::make({24, 1});
  Track original = lane(1, TrackKind::Video);
  ASSERT_TRUE(t.add_track(original));
  ASSERT_TRUE(t.insert_clip(TrackId{1}, media_clip(1, 0, 24)));
  Track replacement = lane(1, TrackKind::Audio);
  EXPECT_EQ(error_text(t.add_track(replacement)), "invalid parameter: track id TrackId#1 already exists on the timeline");
  EXPECT_FALSE(t.insert_track_at(replacement, 0));
  EXPECT_EQ(t.track(TrackId{1})->kind, TrackKind::Video);
  EXPECT_NE(t.clip(ClipId{1}), nullptr) << "the lane's clips are still there";
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1}));
}

TEST(TimelineLanes, MoveStaysWithinTheZone) {
  Timeline t = Timeline::make({24, 1});
  for (Track l : {lane(1, TrackKind::Audio), lane(2, TrackKind::Video), lane(3, TrackKind::Video),
                  lane(4, TrackKind::Text), lane(5, TrackKind::Text)})
    ASSERT_TRUE(t.add_track(l));
  ASSERT_TRUE(t.move_track(TrackId{5}, 0));
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1, 2, 3, 5, 4}));
  ASSERT_TRUE(t.move_track(TrackId{3}, 1000));
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1, 2, 3, 5, 4}));
  ASSERT_TRUE(t.move_track(TrackId{5}, 4));
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(error_text(t.move_track(TrackId{99}, 0)), "unknown track: TrackId#99");
  EXPECT_EQ(order_of(t), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST(TimelineClips, InsertChecksInOrder) {
  Timeline t = Timeline::make({24, 1});
  ASSERT_TRUE(t.add_track(lane(1, TrackKind::Video)));
  ASSERT_TRUE(t.add_track(lane(2, TrackKind::Audio)));
  ASSERT_TRUE(t.insert_clip(TrackId{1}, media_clip(10, 0, 24)));
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* why;
    TrackId track;
    Clip clip;
    const char* error;  // null: inserted
  };
  const Case cases[] = {
      {"abutting", TrackId{1}, media_clip(11, 24, 24), nullptr},
      {"overlapping by one tick", TrackId{1}, media_clip(12, 23, 24),
       "clip overlaps an existing clip on TrackId#1"},
      {"clip id on the timeline, unknown lane", TrackId{9}, media_clip(10, 100, 1),
       "clip id ClipId#10 already exists on the timeline"},
      {"unknown lane", TrackId{9}, media_clip(13, 100, 1), "unknown track: TrackId#9"},
      {"text on a video lane", TrackId{1}, text_clip(14, 100, 1), "track TrackId#1 (Video) cannot hold this clip"},
      {"another rate", TrackId{1}, media_clip(15, 100, 1, {25, 1}),
       "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 24, den: 1 }"},
      {"end past the tick range", TrackId{2}, media_clip(16, max - 1, 5), "time arithmetic overflow"},
  };
  for (const Case& c : cases) {
    const Timeline before = t;
    auto result = t.insert_clip(c.track, c.clip);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << c.why << ": " << error_text(result);
      EXPECT_EQ(t.track_of_clip(c.clip.id), c.track) << c.why;
    } else {
      EXPECT_EQ(error_text(result), c.error) << c.why;
      EXPECT_EQ(t, before) << c.why;
    }
  }
}

TEST(TimelineClips, RemoveAndReinsertTracks) {
  Timeline t = Timeline::make({24, 1});
  ASSERT_TRUE(t.add_track(lane(1, TrackKind::Video)));
  ASSERT_TRUE(t.add_track(lane(2, TrackKind::Video)));
  ASSERT_TRUE(t.insert_clip(TrackId{2}, media_clip(20, 0, 24)));
  ASSERT_TRUE(t.insert_clip(TrackId{2}, media_clip(21, 24, 24)));
  EXPECT_FALSE(t.remove_clip(ClipId{99}));

  const Timeline before = t;
  auto removed = t.remove_track(TrackId{2});
  ASSERT_TRUE(removed);
  EXPECT_EQ(t.clip(ClipId{20}), nullptr);
  EXPECT_FALSE(t.track_of_clip(ClipId{21}));
  ASSERT_TRUE(t.insert_track_with_clips(*removed, 1));
  EXPECT_EQ(t, before);
  EXPECT_EQ(error_text(t.insert_track_with_clips(*removed, 1)),
            "invalid time range (negative or zero duration where positive required)");

  auto clip = t.remove_clip(ClipId{20});
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->id, ClipId{20});
  EXPECT_EQ(t.clip(ClipId{20}), nullptr);
  EXPECT_FALSE(t.track_of_clip(ClipId{20}));
}

TEST(TimelineQueries, EndTickAndAudio) {
  Timeline t = Timeline::make({24, 1});
  EXPECT_EQ(t.end_tick(), (RationalTime{0, {24, 1}}));
  ASSERT_TRUE(t.add_track(lane(1, TrackKind::Video)));
  ASSERT_TRUE(t.add_track(lane(2, TrackKind::Audio)));
  ASSERT_TRUE(t.add_track(lane(3, TrackKind::Sticker)));

  Clip linked = media_clip(1, 0, 48);
  linked.link = 7;
  Clip partner = media_clip(2, 0, 30);
  partner.link = 7;
  Clip frozen = media_clip(3, 40, 10);
  frozen.freeze_frame = true;
  ASSERT_TRUE(t.insert_clip(TrackId{1}, linked));
  ASSERT_TRUE(t.insert_clip(TrackId{2}, partner));
  ASSERT_TRUE(t.insert_clip(TrackId{2}, frozen));
  ASSERT_TRUE(t.insert_clip(TrackId{1}, media_clip(4, 100, 10)));
  t.track(TrackId{3})->clips.emplace(ClipId{5}, Clip::make(ClipId{5}, ClipSource::Generated{Generator{Generator::SolidColor{{1, 2, 3, 255}}}}, range(0, 5)));
  t.clip_index.emplace(ClipId{5}, TrackId{3});

  EXPECT_EQ(t.end_tick(), (RationalTime{110, {24, 1}}));
  struct Case {
    const char* why;
    std::uint64_t clip;
    bool plays;
  };
  const Case cases[] = {
      {"audio lane clip", 2, true},
      {"freeze frame on an audio lane", 3, false},
      {"video clip whose sound was extracted", 1, false},
      {"video clip without a link", 4, true},
      {"sticker lane", 5, false},
      {"unknown clip", 99, false},
  };
  for (const Case& c : cases) EXPECT_EQ(t.clip_plays_audio(ClipId{c.clip}), c.plays) << c.why;
  EXPECT_TRUE(t.has_linked_audio(ClipId{2})) << "an audio clip with a link finds itself";
}

TEST(TimelineJson, LeftOutKeysSortedMapsAndErrors) {
  Timeline t = Timeline::make({24, 1});
  for (std::uint64_t id : {5u, 2u, 9u}) ASSERT_TRUE(t.add_track(lane(id, TrackKind::Audio)));
  const std::string text = to_json(t);
  EXPECT_EQ(text.find("markers"), std::string::npos);
  EXPECT_EQ(text.find("canvas"), std::string::npos);
  const auto tracks_at = text.find("\"tracks\"");
  EXPECT_LT(text.find("\"id\": 2", tracks_at), text.find("\"id\": 5", tracks_at));
  EXPECT_LT(text.find("\"id\": 5", tracks_at), text.find("\"id\": 9", tracks_at));
  auto back = Timeline::from_json(parse_json(text));
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, t);
  EXPECT_EQ(order_of(*back), (std::vector<std::uint64_t>{5, 2, 9}));

  EXPECT_EQ(error_text(Timeline::from_json(parse_json(
                R"({"frame_rate":{"num":24,"den":1},"tracks":[],"order":[]})"))),
            "missing field `clip_index`");
  EXPECT_EQ(error_text(Timeline::from_json(parse_json(
                R"({"frame_rate":{"num":24,"den":1},"tracks":{},"order":[],"clip_index":[]})"))),
            "invalid type: map, expected a sequence");
}

// ---- markers ----

Marker marker_at(std::uint64_t id, std::int64_t value, Rational rate, MarkerColor color = MarkerColor::Teal) {
  return Marker{MarkerId{id}, RationalTime{value, rate}, "m", color};
}

TEST(TimelineMarkers, RescaledToTheTimelineRate) {
  struct Case {
    Rational timeline;
    RationalTime tick;
    std::int64_t stored;
  };
  const Case cases[] = {
      {{24, 1}, {45, {30000, 1001}}, 36},
      {{1, 1}, {1, {2, 1}}, 1},
      {{1, 1}, {3, {2, 1}}, 2},
      {{25, 1}, {1, {60, 1}}, 0},
      {{24, 1}, {30, {30, 1}}, 24},
      {{30, 1}, {60, {60, 2}}, 60},
  };
  for (const Case& c : cases) {
    Timeline t = Timeline::make(c.timeline);
    ASSERT_TRUE(t.add_marker(Marker{MarkerId{1}, c.tick, "", MarkerColor::Red}));
    EXPECT_EQ(t.markers[0].tick, (RationalTime{c.stored, c.timeline})) << c.tick.debug_string();
  }
}

TEST(TimelineMarkers, AddRefusals) {
  Timeline t = Timeline::make({24, 1});
  ASSERT_TRUE(t.add_marker(marker_at(1, 0, {24, 1})));
  const char* invalid = "invalid time range (negative or zero duration where positive required)";
  EXPECT_EQ(error_text(t.add_marker(marker_at(2, -1, {24, 1}))), invalid);
  EXPECT_EQ(error_text(t.add_marker(marker_at(2, 5, {0, 1}))), invalid);
  EXPECT_EQ(error_text(t.add_marker(marker_at(2, 5, {30, 0}))), invalid);
  EXPECT_EQ(error_text(t.add_marker(marker_at(1, 5, {24, 1}))), invalid);
  EXPECT_EQ(error_text(t.add_marker(marker_at(2, std::numeric_limits<std::int64_t>::max(), {1, 1}))),
            "time arithmetic overflow");
  EXPECT_EQ(t.markers.size(), 1u);
}

TEST(TimelineMarkers, SortedByTickThenId) {
  Timeline t = Timeline::make({24, 1});
  for (auto [id, tick] : std::vector<std::pair<std::uint64_t, std::int64_t>>{{5, 10}, {3, 10}, {9, 2}, {1, 30}})
    ASSERT_TRUE(t.add_marker(marker_at(id, tick, {24, 1})));
  std::vector<std::uint64_t> ids;
  for (const Marker& m : t.markers) ids.push_back(m.id.value);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{9, 3, 5, 1}));

  ASSERT_TRUE(t.update_marker(MarkerId{9}, RationalTime{20, {24, 1}}, "later", MarkerColor::Blue));
  ids.clear();
  for (const Marker& m : t.markers) ids.push_back(m.id.value);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 5, 9, 1}));
  EXPECT_EQ(t.marker(MarkerId{9})->name, "later");

  EXPECT_EQ(error_text(t.update_marker(MarkerId{77}, RationalTime{0, {24, 1}}, "x", MarkerColor::Blue)),
            "unknown marker: MarkerId#77");
  EXPECT_FALSE(t.remove_marker(MarkerId{77}));
  auto removed = t.remove_marker(MarkerId{5});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->tick.value, 10);
  EXPECT_EQ(t.marker(MarkerId{5}), nullptr);
}

TEST(TimelineMarkers, FailedUpdatePutsTheOldMarkerBackAtItsIndex) {
  // A list read from a file is taken as it stands, unsorted and at another
  // rate: a failed update must leave it exactly so.
  Timeline t = Timeline::make({24, 1});
  t.markers = {marker_at(1, 50, {24, 1}), marker_at(2, 90, {30, 1}), marker_at(3, 5, {24, 1})};
  const std::vector<Marker> before = t.markers;
  EXPECT_EQ(error_text(t.update_marker(MarkerId{2}, RationalTime{-1, {24, 1}}, "new", MarkerColor::Green)),
            "invalid time range (negative or zero duration where positive required)");
  EXPECT_EQ(t.markers, before);
}

}  // namespace
}  // namespace morvane::models
