#include <gtest/gtest.h>

#include "models/project_edit.hpp"
#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::ClipSource;

std::string error_of(const EngineResult<EngineOutcome>& r) { return r ? std::string("ok") : r.error().message(); }

models::TimeRange source_of(const models::Clip& clip) { return clip.content.get_if<ClipSource::Media>()->source; }

TEST(RippleDelete, ClosesOnlyTheRemovedClipsLengthOnItsTrack) {
  Bench b;
  const auto track = b.track();
  const auto other = b.track();
  const auto first = b.clip(track, 0, 10);
  const auto middle = b.clip(track, 10, 10);
  const auto last = b.clip(track, 25, 5);
  const auto elsewhere = b.clip(other, 12, 6);
  const std::string before = b.bytes();

  auto out = b.engine.apply(Action::RippleDelete{middle});
  ASSERT_TRUE(out) << error_of(out);
  EXPECT_EQ(out->debug_string(), fmt::format("Edited(Removed({}))", middle));
  EXPECT_EQ(b.place(first), span(0, 10));
  EXPECT_EQ(b.place(last), span(15, 5)) << "the gap after the removed clip stays";
  EXPECT_EQ(b.place(elsewhere), span(12, 6)) << "other tracks never move";
  EXPECT_EQ(b.engine.project.clip(middle), nullptr);

  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before);
  EXPECT_EQ(b.place(middle), span(10, 10)) << "the restored clip keeps its id";
}

TEST(RippleInsert, PushesLaterClipsAndPlacesTheNewClip) {
  Bench b;
  const auto track = b.track();
  const auto first = b.clip(track, 0, 20);
  const auto second = b.clip(track, 20, 10);
  const std::string before = b.bytes();

  auto out = b.engine.apply(Action::RippleInsert{track, b.video, span(300, 10), ticks(20)});
  ASSERT_TRUE(out) << error_of(out);
  const auto inserted = std::get<EditChange::Created>(out->edit()->value).clip;
  EXPECT_EQ(b.place(inserted), span(20, 10));
  EXPECT_EQ(b.place(second), span(30, 10));
  EXPECT_EQ(b.place(first), span(0, 20));
  const std::string after = b.bytes();

  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before) << "both clips back where they were, the new one gone";
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_TRUE(b.bytes() == after) << "redo re-inserts the clip with the same id";
}

TEST(RippleInsert, FailedAddPushesTheClipsBack) {
  Bench b;
  const auto track = b.track();
  const auto whole = b.clip(track, 0, 20);
  const auto later = b.clip(track, 40, 10);
  const std::string before = b.bytes();
  const std::size_t undo_depth = b.engine.history.undo.size();

  // Into the middle of a clip: the push moves `later`, the add overlaps.
  auto out = b.engine.apply(Action::RippleInsert{track, b.video, span(0, 10), ticks(5)});
  EXPECT_EQ(error_of(out), fmt::format("clip overlaps an existing clip on {}", track));
  EXPECT_TRUE(b.bytes() == before);

  const models::MediaId missing{999'999};
  out = b.engine.apply(Action::RippleInsert{track, missing, span(0, 10), ticks(20)});
  EXPECT_EQ(error_of(out), fmt::format("unknown media: {}", missing));
  EXPECT_EQ(b.place(later), span(40, 10));
  EXPECT_EQ(b.place(whole), span(0, 20));
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth) << "a failed edit leaves no undo entry";
}

TEST(SplitClip, ReversedClipDividesTheSourceAtTheShownTick) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 60, 100);
  b.engine.project.timeline.clip(clip)->reversed = true;
  // Tick 30 shows source tick 159 - 30 = 129.
  ASSERT_EQ(b.at(clip).source_time_at(ticks(30)).value(), std::optional(ticks(129)));

  auto out = b.engine.apply(Action::SplitClip{clip, ticks(30)});
  ASSERT_TRUE(out) << error_of(out);
  const auto right = std::get<EditChange::Created>(out->edit()->value).clip;
  EXPECT_EQ(source_of(b.at(clip)), span(130, 30));
  EXPECT_EQ(source_of(b.at(right)), span(100, 30));
  EXPECT_EQ(b.place(clip), span(0, 30));
  EXPECT_EQ(b.place(right), span(30, 30));
}

TEST(SplitClip, DividesFieldsAndUndoRedoKeepIds) {
  Bench b;
  const auto track = b.track();
  const auto clip = b.clip(track, 0, 90, 0);
  models::Clip* c = b.engine.project.timeline.clip(clip);
  c->fade_in = 15;
  c->fade_out = 5;
  c->link = 77;
  c->volume = models::Param<float>::constant(0.5f);
  c->volume.set_keyframe(60, 0.25f, models::Easing{});
  const std::string before = b.bytes();

  auto out = b.engine.apply(Action::SplitClip{clip, ticks(15)});
  ASSERT_TRUE(out) << error_of(out);
  const auto right = std::get<EditChange::Created>(out->edit()->value).clip;
  const models::Clip& l = b.at(clip);
  const models::Clip& r = b.at(right);
  EXPECT_EQ(l.fade_in, 15);
  EXPECT_EQ(l.fade_out, 0);
  EXPECT_EQ(r.fade_in, 0);
  EXPECT_EQ(r.fade_out, 5);
  EXPECT_EQ(l.link, std::optional<std::uint64_t>(77));
  EXPECT_EQ(r.link, std::nullopt) << "the right part joins no link group";
  EXPECT_EQ(source_of(l), span(0, 15));
  EXPECT_EQ(source_of(r), span(15, 75));
  EXPECT_EQ(r.volume.keyframes().front().tick, 45) << "keyframes of the right part count from its own start";
  const std::string after = b.bytes();

  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before);
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_TRUE(b.bytes() == after) << "the right part comes back with the same id";
}

TEST(SplitClip, Refusals) {
  Bench b;
  const auto track = b.track();
  const auto plain = b.clip(track, 0, 90);
  const auto faded = b.clip(track, 100, 90);
  b.engine.project.timeline.clip(faded)->fade_in = 15;
  const auto slow = b.clip(track, 200, 60);
  b.engine.project.timeline.clip(slow)->speed = models::Rational{1, 2};
  const auto entrance = b.clip(track, 300, 90);
  b.engine.project.timeline.clip(entrance)->animation_in = models::AnimationRef{"fade_in"};
  const auto combo = b.clip(track, 400, 90);
  b.engine.project.timeline.clip(combo)->animation_combo = models::AnimationRef{"wobble"};
  const auto tiny = b.clip(track, 500, 2, 0);
  b.engine.project.timeline.clip(tiny)->content.get_if<ClipSource::Media>()->source = span(0, 1);

  struct Case {
    const char* name;
    models::ClipId clip;
    std::int64_t at;
    std::string error;
  };
  const std::string invalid_range = "invalid time range (negative or zero duration where positive required)";
  const Case cases[] = {
      {"first tick", plain, 0, invalid_range},
      {"end tick", plain, 90, invalid_range},
      {"one tick in", plain, 1, "ok"},
      {"inside the fade-in", faded, 114, "invalid parameter: cannot split inside a clip's fade-in"},
      {"at the fade-in's end", faded, 115, "ok"},
      {"half speed, odd offset", slow, 203, invalid_range},
      {"half speed, even offset", slow, 204, "ok"},
      {"retimes the entrance", entrance, 320, "invalid parameter: split would retime the clip's entrance animation"},
      {"keeps the entrance", entrance, 330, "ok"},
      {"off the combo phase", combo, 445,
       "invalid parameter: cannot split a combo-animated clip away from its 30-tick phase boundary"},
      {"on the combo phase", combo, 430, "ok"},
      {"one-tick source", tiny, 501, invalid_range},
      {"wrong rate", plain, 0, "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = b.bytes();
    const auto at = std::string(c.name) == "wrong rate" ? ticks(45, {25, 1}) : ticks(c.at);
    auto out = b.engine.apply(Action::SplitClip{c.clip, at});
    EXPECT_EQ(error_of(out), c.error);
    if (!out) {
      EXPECT_TRUE(b.bytes() == before) << "a refused split changes nothing";
    } else {
      ASSERT_TRUE(history_undo(b.engine));
    }
  }
}

TEST(SplitClip, AnimatedContentIsRefused) {
  models::Clip clip = models::Clip::make(models::ClipId{1}, ClipSource::Generated{models::Generator{models::Generator::Lottie{"a.json", 10, 10}}},
                                         span(0, 90));
  EXPECT_EQ(models::check_split_allowed(clip, 30, 60, fps30).error().message(),
            "invalid parameter: cannot split a Lottie clip without an animation-time offset");
  clip.content = ClipSource::Generated{models::Generator{models::Generator::Sticker{"star_spin"}}};
  EXPECT_EQ(models::check_split_allowed(clip, 30, 60, fps30).error().message(),
            "invalid parameter: cannot split an animated sticker without an animation-time offset");
  clip.content = ClipSource::Generated{models::Generator{models::Generator::Sticker{"heart"}}};
  EXPECT_TRUE(models::check_split_allowed(clip, 30, 60, fps30));
  // On a 30000/1001 timeline the combo phase is 30 ticks as well.
  clip.animation_combo = models::AnimationRef{"wobble"};
  EXPECT_TRUE(models::check_split_allowed(clip, 60, 30, {30000, 1001}));
  EXPECT_FALSE(models::check_split_allowed(clip, 45, 45, {30000, 1001}));
}

}  // namespace
}  // namespace morvane::engine
