#include <gtest/gtest.h>

#include <limits>

#include "models/project_edit.hpp"
#include "engine/action/edit/split.hpp"
#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::ClipSource;

std::string error_of(const EngineResult<EngineOutcome>& r) { return r ? std::string("ok") : r.error().message(); }
models::TimeRange source_of(const models::Clip& clip) { return clip.content.get_if<ClipSource::Media>()->source; }
const std::string invalid_range = "invalid time range (negative or zero duration where positive required)";
constexpr std::int64_t max_tick = std::numeric_limits<std::int64_t>::max();

TEST(AddClip, SourceBoundsAndDurationConversion) {
  Bench b;
  const auto track = b.track();
  const auto fps60 = b.add_media({60, 1}, 100, 1920, false, false);
  const auto ms = b.add_media({1000, 1}, 100, 0, true, false);
  struct Case {
    const char* name;
    models::MediaId media;
    models::TimeRange source;
    std::int64_t at;
    std::string error;
    std::int64_t length;
  };
  const Case cases[] = {
      {"ends at the media's end", b.video, span(9990, 10), 0, "ok", 10},
      {"one tick past the end", b.video, span(9991, 10), 20, "source range is outside the media bounds", 0},
      {"negative source start", b.video, span(-1, 10), 20, "source range is outside the media bounds", 0},
      {"zero duration", b.video, span(0, 0), 20, invalid_range, 0},
      {"a still outlasts its stored length", b.still, span(0, 5000, {1000, 1}), 20, "ok", 150},
      {"one 60/1 tick rounds to 1", fps60, span(0, 1, {60, 1}), 200, "ok", 1},
      {"two 1000/1 ticks give at least 1", ms, span(0, 2, {1000, 1}), 210, "ok", 1},
      {"negative start accepted", b.video, span(0, 10), -50, "ok", 10},
      {"overlap", b.video, span(0, 10), 5, fmt::format("clip overlaps an existing clip on {}", track), 0},
      {"source rate", b.video, span(0, 10, {25, 1}), 300,
       "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = b.engine.apply(Action::AddClip{track, c.media, c.source, ticks(c.at)});
    EXPECT_EQ(error_of(out), c.error);
    if (out) {
      EXPECT_EQ(b.place(std::get<EditChange::Created>(out->edit()->value).clip), span(c.at, c.length));
    }
  }
}

TEST(AddClip, RefusedInsertConsumesAnIdButOwnChecksDoNot) {
  Bench b;
  const auto track = b.track();
  const auto first = b.clip(track, 0, 10);
  EXPECT_FALSE(b.engine.apply(Action::AddClip{track, b.video, span(0, 0), ticks(20)}));  // own check
  EXPECT_EQ(b.clip(track, 20, 10).value, first.value + 1);
  EXPECT_FALSE(b.engine.apply(Action::AddClip{track, b.video, span(0, 10), ticks(5)}));  // overlap
  EXPECT_EQ(b.clip(track, 40, 10).value, first.value + 3);
}

TEST(MoveClip, PlacesAndRefuses) {
  Bench b;
  const auto track = b.track();
  const auto audio = b.track(models::TrackKind::Audio);
  const auto text = b.track(models::TrackKind::Text);
  const auto clip = b.clip(track, 0, 10);
  const auto other = b.clip(track, 20, 10);
  struct Case {
    const char* name;
    models::TrackId to;
    std::int64_t start;
    std::string error;
  };
  const Case cases[] = {
      {"own place", track, 0, "ok"},
      {"touching", track, 10, "ok"},
      {"one tick of overlap", track, 11, fmt::format("clip overlaps an existing clip on {}", track)},
      {"negative", track, -1, invalid_range},
      {"wrong kind", text, 0, fmt::format("track {} (Text) cannot hold this clip", text)},
      {"other track", audio, 100, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = b.bytes();
    auto out = b.engine.apply(Action::MoveClip{clip, c.to, ticks(c.start)});
    EXPECT_EQ(error_of(out), c.error);
    if (out) {
      EXPECT_EQ(b.place(clip), span(c.start, 10));
    } else {
      EXPECT_TRUE(b.bytes() == before);
    }
  }
  EXPECT_EQ(b.engine.project.timeline.track_of_clip(clip), std::optional(audio));
  EXPECT_EQ(b.place(other), span(20, 10));
}

TEST(DuplicateClip, CopiesEverythingButIdAndLink) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 10);
  b.engine.project.timeline.clip(clip)->link = 9;
  b.engine.project.timeline.clip(clip)->fade_in = 3;
  EXPECT_EQ(error_of(b.engine.apply(Action::DuplicateClip{clip, track, ticks(0)})),
            fmt::format("clip overlaps an existing clip on {}", track));
  auto out = b.engine.apply(Action::DuplicateClip{clip, track, ticks(10)});
  ASSERT_TRUE(out);
  models::Clip copy = b.at(std::get<EditChange::Created>(out->edit()->value).clip);
  EXPECT_EQ(copy.link, std::nullopt);
  copy.id = clip;
  copy.link = 9;
  copy.timeline.start = ticks(0);
  EXPECT_EQ(copy, b.at(clip));
}

TEST(TrimClip, MovesTheSourceWithTheEdges) {
  Bench b;
  const auto track = b.track();
  const auto fast = b.clip(track, 100, 60, 1000);
  b.engine.project.timeline.clip(fast)->speed = {2, 1};
  ASSERT_TRUE(b.engine.apply(Action::TrimClip{fast, span(110, 50)}));
  EXPECT_EQ(source_of(b.at(fast)).start, ticks(1020)) << "10 ticks at speed 2 skip 20 source ticks";

  const auto reversed = b.clip(track, 300, 60, 1000);
  b.engine.project.timeline.clip(reversed)->reversed = true;
  ASSERT_TRUE(b.engine.apply(Action::TrimClip{reversed, span(300, 50)}));
  EXPECT_EQ(source_of(b.at(reversed)), span(1010, 50)) << "cutting the end of a reversed clip drops its first source ticks";

  const auto frozen = b.clip(track, 500, 60, 1000);
  b.engine.project.timeline.clip(frozen)->freeze_frame = true;
  ASSERT_TRUE(b.engine.apply(Action::TrimClip{frozen, span(490, 20)}));
  EXPECT_EQ(source_of(b.at(frozen)), span(1000, 1));

  const auto early = b.clip(track, 700, 60, 0);
  EXPECT_EQ(error_of(b.engine.apply(Action::TrimClip{early, span(690, 70)})), "source range is outside the media bounds");
}

TEST(TrimClip, ASpeedWithAZeroFieldIsRefusedNotDividedBy) {
  Bench b;
  const auto track = b.track();
  for (models::Rational speed : {models::Rational{1, 0}, models::Rational{0, 1}}) {
    const auto clip = b.clip(track, speed.den == 0 ? 0 : 100, 60, 100);
    b.engine.project.timeline.clip(clip)->speed = speed;
    const std::string before = b.bytes();
    auto out = b.engine.apply(Action::TrimClip{clip, span(b.place(clip).start.value + 10, 50)});
    EXPECT_EQ(error_of(out), fmt::format("invalid parameter: speed {}/{} must have a positive numerator and denominator",
                                         speed.num, speed.den));
    EXPECT_TRUE(b.bytes() == before);
  }
}

TEST(ShiftClips, MovesLaterClipsOnly) {
  Bench b;
  const auto track = b.track();
  const auto spanning = b.clip(track, 0, 30);
  const auto later = b.clip(track, 40, 10);
  const auto last = b.clip(track, 60, 10);

  EXPECT_EQ(error_of(b.engine.apply(Action::ShiftClips{track, ticks(20), ticks(0)})), invalid_range);
  EXPECT_EQ(error_of(b.engine.apply(Action::ShiftClips{track, ticks(20), ticks(-11)})),
            fmt::format("clip overlaps an existing clip on {}", track));
  EXPECT_EQ(error_of(b.engine.apply(Action::ShiftClips{track, ticks(35), ticks(-41)})), invalid_range)
      << "before tick 0";
  auto out = b.engine.apply(Action::ShiftClips{track, ticks(20), ticks(-10)});
  ASSERT_TRUE(out) << error_of(out);
  EXPECT_EQ(out->debug_string(), fmt::format("Edited(ShiftedTrack({}))", track));
  EXPECT_EQ(b.place(spanning), span(0, 30)) << "a clip starting before `from` never moves";
  EXPECT_EQ(b.place(later), span(30, 10));
  EXPECT_EQ(b.place(last), span(50, 10));
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.place(later), span(40, 10));
  EXPECT_EQ(b.place(last), span(60, 10));
  EXPECT_TRUE(b.engine.apply(Action::ShiftClips{track, ticks(500), ticks(5)})) << "nothing to move still succeeds";
}

// A multi-clip edit that fails on one clip changes none of them.
TEST(ShiftAndRipple, FailuresLeaveEveryClipInPlace) {
  Bench b;
  const auto track = b.track();
  b.clip(track, 0, 10);
  b.clip(track, 10, 10);
  for (int i = 0; i < 20; ++i) b.clip(track, 100 + 10 * i, 10);
  const auto odd = b.clip(track, 400, 10);
  // One clip's start written at another rate (as a damaged file could hold).
  b.engine.project.timeline.clip(odd)->timeline.start = ticks(800, {60, 1});
  const std::string before = b.bytes();
  const std::size_t depth = b.engine.history.undo.size();
  const auto victim = b.engine.project.timeline.track(track)->clips_in_order()[1]->id;

  EXPECT_EQ(error_of(b.engine.apply(Action::ShiftClips{track, ticks(50), ticks(5)})),
            "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 60, den: 1 }");
  EXPECT_TRUE(b.bytes() == before);
  EXPECT_EQ(error_of(b.engine.apply(Action::RippleDelete{victim})),
            "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 60, den: 1 }");
  EXPECT_TRUE(b.bytes() == before);
  EXPECT_EQ(b.engine.history.undo.size(), depth);
}

TEST(ShiftAndRipple, TickOverflowIsReportedNotWrapped) {
  Bench b;
  const auto track = b.track();
  b.clip(track, 0, 10);
  const auto near_end = b.clip(track, max_tick - 100, 10);
  const std::string before = b.bytes();
  EXPECT_EQ(error_of(b.engine.apply(Action::ShiftClips{track, ticks(0), ticks(200)})), "time arithmetic overflow");
  EXPECT_TRUE(b.bytes() == before);
  EXPECT_EQ(error_of(b.engine.apply(Action::MoveClip{near_end, track, ticks(max_tick - 5)})), "time arithmetic overflow");
  EXPECT_EQ(error_of(b.engine.apply(Action::ShiftClips{track, ticks(0), ticks(std::numeric_limits<std::int64_t>::min())})),
            "time arithmetic overflow");
  EXPECT_TRUE(b.bytes() == before);

  EXPECT_EQ(models::rescale_time(ticks(max_tick), 60, 1).error().message(), "time arithmetic overflow");
  EXPECT_EQ(models::rescale_time(ticks(-45), 60, 1).value(), ticks(-90, {60, 1}));
  EXPECT_EQ(models::rescale_time(ticks(-1, {60, 1}), 30, 1).value(), ticks(-1)) << "halves round away from zero";
  EXPECT_EQ(models::rescale_time(ticks(5), 0, 1).value(), ticks(0, {0, 1}));
}

TEST(RippleRestore, RefusedInsertClosesTheGapAgain) {
  Bench b;
  const auto track = b.track();
  const auto first = b.clip(track, 0, 10);
  const auto second = b.clip(track, 10, 10);
  const auto third = b.clip(track, 20, 10);
  const auto lane = b.track();
  ASSERT_TRUE(b.engine.apply(Action::RippleDelete{second}));
  // Someone puts a clip of the same id on another lane.
  models::Clip intruder = models::Clip::make(second, ClipSource::Media{b.video, span(0, 5)}, span(0, 5));
  ASSERT_TRUE(b.engine.project.timeline.insert_clip(lane, intruder));
  const std::string before = b.bytes();
  EXPECT_FALSE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before) << "the push was taken back";
  EXPECT_EQ(b.place(third), span(10, 10));
  EXPECT_EQ(b.place(first), span(0, 10));
}

TEST(TransitionUpkeep, StructuralEditsDropStaleTransitionsAndUndoRestoresThem) {
  Bench b;
  const auto track = b.track();
  const auto left = b.clip(track, 0, 10);
  const auto right = b.clip(track, 10, 10);
  ASSERT_TRUE(b.engine.apply(Action::AddTransition{left, "crossfade"}));
  const std::string joined = b.bytes();

  ASSERT_TRUE(b.engine.apply(Action::MoveClip{right, track, ticks(11)}));
  EXPECT_TRUE(b.engine.project.timeline.track(track)->transitions.empty());
  EXPECT_EQ(b.engine.history.undo.back()->kind(), "CompoundInverse");
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == joined);
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_TRUE(b.engine.project.timeline.track(track)->transitions.empty());
  ASSERT_TRUE(history_undo(b.engine));

  ASSERT_TRUE(b.engine.apply(Action::MoveClip{right, track, ticks(10)}));
  EXPECT_EQ(b.engine.history.undo.back()->kind(), "MoveClipInverse") << "nothing pruned: the applier's own entry";

  // A non-structural change leaves a stale transition until the next structural edit.
  b.engine.project.timeline.clip(left)->timeline.duration = ticks(9);
  const auto other = b.track();
  b.clip(other, 0, 5);
  ASSERT_TRUE(b.engine.apply(Action::ShiftClips{other, ticks(0), ticks(1)}));
  EXPECT_TRUE(b.engine.project.timeline.track(track)->transitions.empty());
}

TEST(TransitionUpkeep, NoTransitionsNoSnapshot) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 10);
  ASSERT_TRUE(b.engine.apply(Action::MoveClip{clip, track, ticks(40)}));
  EXPECT_EQ(b.engine.history.undo.back()->kind(), "MoveClipInverse");
}

}  // namespace
}  // namespace morvane::engine

namespace morvane::engine {
namespace {

using namespace testing;

TEST(RippleRestore, ARateMismatchOnTheTrackIsATimeErrorAndChangesNothing) {
  Bench b;
  const auto track = b.track();
  const auto gone = b.clip(track, 0, 10);
  const auto later = b.clip(track, 10, 10);
  const auto last = b.clip(track, 30, 10);
  ASSERT_TRUE(b.engine.apply(Action::RippleDelete{gone}));
  b.engine.project.timeline.clip(last)->timeline.start = ticks(40, {60, 1});
  const std::string before = b.bytes();

  InversePtr restore = make_inverse<RippleRestoreInverse>(
      models::Clip::make(gone, models::ClipSource::Media{b.video, span(0, 10)}, span(0, 10)), track);
  DispatchContext ctx = b.engine.context();
  auto result = restore->apply(ctx);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<EngineError::Time>());
  EXPECT_EQ(result.error().message(),
            "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 60, den: 1 }");
  EXPECT_TRUE(b.bytes() == before) << "no clip was pushed";
  EXPECT_EQ(b.place(later), span(0, 10));
}

}  // namespace
}  // namespace morvane::engine
