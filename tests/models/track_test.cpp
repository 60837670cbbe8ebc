#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "models/track.hpp"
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

Track lane_with(std::initializer_list<Clip> clips) {
  Track t = lane(1, TrackKind::Video);
  for (const Clip& c : clips) t.clips.emplace(c.id, c);
  return t;
}

TEST(TrackRangeOverlaps, HalfOpenRangesAndRates) {
  const Track t = lane_with({media_clip(1, 0, 24), media_clip(2, 100, 0)});
  struct Case {
    const char* why;
    TimeRange range;
    bool overlaps;
  };
  const Case cases[] = {
      {"touching at the end", range(24, 24), false},
      {"one tick inside", range(23, 1), true},
      {"before the start", range(-10, 10), false},
      {"zero duration never overlaps", range(10, 0), false},
      {"a zero-length clip is never overlapped", range(90, 20), false},
  };
  for (const Case& c : cases) {
    auto result = t.range_overlaps(c.range);
    ASSERT_TRUE(result) << c.why;
    EXPECT_EQ(*result, c.overlaps) << c.why;
  }
  EXPECT_EQ(error_text(t.range_overlaps(range(10, 0, {25, 1}))),
            "rate mismatch: expected Rational { num: 25, den: 1 }, got Rational { num: 24, den: 1 }");
  // Leaving a clip out skips its overlap and its rate check.
  const Track single = lane_with({media_clip(7, 0, 24)});
  EXPECT_EQ(single.range_overlaps(range(0, 24), ClipId{7}), false);
  EXPECT_EQ(single.range_overlaps(range(0, 24, {30, 1}), ClipId{7}), false);
}

TEST(TrackRangeOverlaps, EndsNearTheTickLimitSaturate) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const Track t = lane_with({media_clip(1, max - 10, 100)});
  EXPECT_EQ(t.range_overlaps(range(max - 5, 1)), true);
  EXPECT_EQ(t.range_overlaps(range(0, 100)), false);
  EXPECT_EQ(t.end_tick(), max);
  auto found = t.clip_at(RationalTime{max - 1, {24, 1}});
  ASSERT_TRUE(found);
  ASSERT_NE(*found, nullptr);
}

TEST(TrackQueries, OrderEndAndClipAt) {
  Track t = lane_with({media_clip(9, 0, 10), media_clip(4, 0, 10), media_clip(5, -5, 5), media_clip(30, 30, 20)});
  std::vector<std::uint64_t> ids;
  for (const Clip* c : t.clips_in_order()) ids.push_back(c->id.value);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 4, 9, 30}));
  EXPECT_EQ(t.end_tick(), 50);
  EXPECT_EQ(lane(2, TrackKind::Audio).end_tick(), 0);

  const Track two = lane_with({media_clip(1, 0, 24), media_clip(2, 24, 24)});
  auto at_start = two.clip_at(RationalTime{24, {24, 1}});
  ASSERT_TRUE(at_start);
  EXPECT_EQ((*at_start)->id, ClipId{2});
  auto past_end = two.clip_at(RationalTime{48, {24, 1}});
  ASSERT_TRUE(past_end);
  EXPECT_EQ(*past_end, nullptr);
  EXPECT_FALSE(two.clip_at(RationalTime{0, {30, 1}}));
}

TEST(TrackTransitions, SetReplacesInPlaceAndPruneDropsDetached) {
  Track t = lane_with({media_clip(1, 0, 24), media_clip(2, 24, 24), media_clip(3, 48, 24)});
  t.set_transition(Transition::make(ClipId{1}, ClipId{2}, "crossfade", 24));
  t.set_transition(Transition::make(ClipId{2}, ClipId{3}, "slide", 24));
  t.set_transition(Transition::make(ClipId{1}, ClipId{2}, "wipe_left", 12));
  ASSERT_EQ(t.transitions.size(), 2u);
  EXPECT_EQ(t.transitions[0].transition_id, "wipe_left");
  ASSERT_NE(t.transition_from(ClipId{2}), nullptr);
  EXPECT_EQ(t.transition_from(ClipId{2})->transition_id, "slide");
  EXPECT_EQ(t.transition_from(ClipId{3}), nullptr);

  t.clips.at(ClipId{1}).timeline = range(0, 23);
  EXPECT_TRUE(t.prune_transitions());
  ASSERT_EQ(t.transitions.size(), 1u);
  EXPECT_EQ(t.transitions[0].left, ClipId{2});
  EXPECT_FALSE(t.prune_transitions());
}

TEST(TrackJson, DefaultsOrderAndErrors) {
  auto read = Track::from_json(parse_json(R"({"id":3,"kind":"Audio","name":"Music","enabled":true,"muted":false,"clips":[]})"));
  ASSERT_TRUE(read) << error_text(read);
  EXPECT_FALSE(read->locked || read->pinned || read->main || read->duck_source);
  EXPECT_TRUE(read->transitions.empty());
  const std::string text = to_json(*read);
  EXPECT_NE(text.find("\"duck_source\": false"), std::string::npos);
  EXPECT_EQ(text.find("transitions"), std::string::npos);

  const Track ordered = lane_with({media_clip(30, 0, 1), media_clip(2, 10, 1), media_clip(11, 20, 1)});
  const std::string written = to_json(ordered);
  EXPECT_LT(written.find("\"id\": 2,"), written.find("\"id\": 11,"));
  EXPECT_LT(written.find("\"id\": 11,"), written.find("\"id\": 30,"));

  struct Case {
    const char* text;
    const char* error;
  };
  const Case errors[] = {
      {R"({"id":3,"kind":"Audio","name":"","muted":false,"clips":[]})", "missing field `enabled`"},
      {R"({"id":3,"kind":"video","name":"","enabled":true,"muted":false,"clips":[]})",
       "unknown variant `video`, expected one of `Video`, `Audio`, `Text`, `Sticker`, `Effect`, `Filter`, "
       "`Adjustment`"},
      {R"({"id":3,"kind":"Audio","name":"","enabled":true,"muted":false,"clips":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"id":3,"kind":"Audio","name":"","enabled":null,"muted":false,"clips":[]})",
       "invalid type: null, expected a boolean"},
  };
  for (const Case& c : errors) EXPECT_EQ(error_text(Track::from_json(parse_json(c.text))), c.error) << c.text;
}

TEST(TrackJson, ReadingRaisesTrackAndClipCounters) {
  const Track t = lane_with({media_clip(5000, 0, 1)});
  json::Value node = parse_json(to_json(t));
  node["id"] = 7000;
  ASSERT_TRUE(Track::from_json(node));
  EXPECT_GT(track_id_counter.peek(), 7000u);
  EXPECT_GT(clip_id_counter.peek(), 5000u);
}

}  // namespace
}  // namespace morvane::models
