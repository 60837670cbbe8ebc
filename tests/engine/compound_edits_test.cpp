#include <gtest/gtest.h>

#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::ClipId;
using models::TrackKind;

std::string error_of(const EngineResult<EngineOutcome>& r) { return r ? std::string("ok") : r.error().message(); }

ClipId created(const EngineResult<EngineOutcome>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return std::get<EditChange::Created>(r->edit()->value).clip;
}

std::vector<std::string> audio_lane_names(const models::Project& p) {
  std::vector<std::string> names;
  for (models::TrackId id : p.timeline.order)
    if (p.timeline.track(id)->kind == TrackKind::Audio) names.push_back(p.timeline.track(id)->name);
  return names;
}

TEST(ExtractAudio, MakesA1LinksThePairAndUndoesInOneStep) {
  Bench b;
  const auto video = b.track();
  const ClipId clip = b.clip(video, 10, 40, 200);
  ASSERT_TRUE(b.engine.apply(Action::SetClipSpeed{clip, {2, 1}, true}));
  const std::string before = b.bytes();
  const std::size_t undo_depth = b.engine.history.undo.size();

  const ClipId audio = created(b.engine.apply(Action::ExtractAudio{clip, std::nullopt}));
  EXPECT_EQ(audio_lane_names(b.engine.project), (std::vector<std::string>{"A1"}));
  const models::Clip& sound = b.at(audio);
  EXPECT_EQ(sound.timeline, b.place(clip));
  EXPECT_EQ(sound.content, b.at(clip).content);
  EXPECT_EQ(sound.speed, (models::Rational{2, 1}));
  EXPECT_TRUE(sound.reversed);
  EXPECT_EQ(sound.audio_role, models::AudioRole::Extracted);
  ASSERT_TRUE(sound.link.has_value());
  EXPECT_EQ(sound.link, b.at(clip).link);
  EXPECT_FALSE(b.engine.project.timeline.clip_plays_audio(clip)) << "the video clip is no longer heard";
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth + 1);

  EXPECT_EQ(error_of(b.engine.apply(Action::ExtractAudio{clip, std::nullopt})),
            fmt::format("invalid parameter: clip {} already has extracted audio", clip));

  const std::string after = b.bytes();
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.bytes(), before) << "one undo removes the clip, the link and the lane";
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_EQ(b.bytes(), after);
}

TEST(ExtractAudio, LaneChoiceAndRefusals) {
  Bench b;
  const auto video = b.track();
  const auto a1 = b.track(TrackKind::Audio, "A1");
  const auto a2 = b.track(TrackKind::Audio, "A2");
  const auto locked_video = b.track(TrackKind::Video, "locked");
  const ClipId clip = b.clip(video, 10, 20);
  b.clip(a1, 0, 15);   // overlaps
  b.clip(a2, 25, 10);  // overlaps
  const models::MediaId silent = b.add_media({30, 1}, 1000, 1280, false, false);
  const ClipId mute = created(b.engine.apply(Action::AddClip{video, silent, span(0, 5), ticks(100)}));
  const ClipId still = created(
      b.engine.apply(Action::AddClip{video, b.still, {ticks(0, {1000, 1}), ticks(1000, {1000, 1})}, ticks(200)}));
  const ClipId on_locked = b.clip(locked_video, 0, 5);
  ASSERT_TRUE(b.engine.apply(Action::SetTrackLocked{locked_video, true}));

  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case cases[] = {
      {"occupied target", Action::ExtractAudio{clip, a1}, fmt::format("clip overlaps an existing clip on {}", a1)},
      {"video target", Action::ExtractAudio{clip, video}, fmt::format("track {} (Video) cannot hold this clip", video)},
      {"no sound", Action::ExtractAudio{mute, std::nullopt},
       fmt::format("invalid parameter: clip {} has no audio stream to extract", mute)},
      {"a still", Action::ExtractAudio{still, std::nullopt},
       fmt::format("invalid parameter: clip {} does not reference video media", still)},
      {"locked source", Action::ExtractAudio{on_locked, std::nullopt},
       fmt::format("invalid parameter: source video track {} is locked", locked_video)},
  };
  for (Case& c : cases) EXPECT_EQ(error_of(b.engine.apply(std::move(c.action))), c.error) << c.name;

  created(b.engine.apply(Action::ExtractAudio{clip, std::nullopt}));
  EXPECT_EQ(audio_lane_names(b.engine.project), (std::vector<std::string>{"A1", "A2", "A3"}))
      << "both audio lanes are taken over the range";
}

TEST(FreezeFrame, MiddleOfAClipSplitsShiftsAndUndoesInOneStep) {
  Bench b;
  const auto video = b.track();
  const ClipId clip = b.clip(video, 0, 30, 100);
  const ClipId next = b.clip(video, 30, 10, 500);
  const std::string before = b.bytes();

  const ClipId still = created(b.engine.apply(Action::FreezeFrame{clip, ticks(12), ticks(20)}));
  EXPECT_EQ(b.place(clip), span(0, 12));
  EXPECT_EQ(b.place(still), span(12, 20));
  EXPECT_TRUE(b.at(still).freeze_frame);
  EXPECT_EQ(b.at(still).content.get_if<models::ClipSource::Media>()->source.start, ticks(112)) << "frame at the tick";
  EXPECT_EQ(b.place(ClipId{still.value + 1}), span(32, 18)) << "the right part, after the still";
  EXPECT_EQ(b.place(next), span(50, 10));

  const std::string after = b.bytes();
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.bytes(), before);
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_EQ(b.bytes(), after);
}

TEST(FreezeFrame, EndsLinksAndRefusals) {
  Bench b;
  const auto video = b.track();
  const auto text = b.track(TrackKind::Text);
  const ClipId clip = b.clip(video, 0, 30, 100);

  const ClipId at_end = created(b.engine.apply(Action::FreezeFrame{clip, ticks(30), ticks(5)}));
  EXPECT_EQ(b.place(clip), span(0, 30)) << "the clip stays where it was";
  EXPECT_EQ(b.at(at_end).content.get_if<models::ClipSource::Media>()->source.start, ticks(129)) << "its last frame";
  ASSERT_TRUE(history_undo(b.engine));

  ASSERT_TRUE(b.engine.apply(Action::SetClipAnimation{clip, models::AnimationSlot::In, models::AnimationRef{"fade_in"}}));
  const ClipId words = created(b.engine.apply(
      Action::AddGenerated{text, models::Generator{models::Generator::Text{"hi", {}}}, span(0, 10)}));
  const std::string invalid_range = "invalid time range (negative or zero duration where positive required)";
  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case cases[] = {
      {"zero length", Action::FreezeFrame{clip, ticks(5), ticks(0)}, invalid_range},
      {"outside the clip", Action::FreezeFrame{clip, ticks(31), ticks(5)}, invalid_range},
      {"other rate", Action::FreezeFrame{clip, ticks(5, {25, 1}), ticks(5)},
       "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }"},
      {"entrance at the start", Action::FreezeFrame{clip, ticks(0), ticks(5)},
       "invalid parameter: cannot freeze at a clip start with an active entrance/combo animation"},
      {"text lane", Action::FreezeFrame{words, ticks(0), ticks(5)},
       fmt::format("invalid parameter: freeze frame requires a clip on a video track (clip {} is on {})", words, text)},
  };
  for (Case& c : cases) EXPECT_EQ(error_of(b.engine.apply(std::move(c.action))), c.error) << c.name;
  ASSERT_TRUE(b.engine.apply(Action::FreezeFrame{clip, ticks(30), ticks(5)})) << "the entrance does not block the end";
  ASSERT_TRUE(history_undo(b.engine));

  // A step that fails after the link was cleared: the link comes back.
  b.engine.project.timeline.clip(clip)->link = 4242;
  const std::string linked = b.bytes();
  EXPECT_EQ(error_of(b.engine.apply(Action::FreezeFrame{clip, ticks(1), ticks(5)})),
            "invalid parameter: split would retime the clip's entrance animation");
  EXPECT_EQ(b.bytes(), linked) << "rolled back";
  ASSERT_TRUE(b.engine.apply(Action::SetClipAnimation{clip, models::AnimationSlot::In, std::nullopt}));

  // A lone link is dropped by the freeze and given back by its undo.
  ASSERT_TRUE(b.engine.apply(Action::FreezeFrame{clip, ticks(10), ticks(5)}));
  EXPECT_FALSE(b.at(clip).link);
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.at(clip).link, 4242u);

  // Linked to its extracted audio: refused.
  created(b.engine.apply(Action::ExtractAudio{clip, std::nullopt}));
  const auto& link = b.at(clip).link;
  ClipId audio{};
  for (const auto& [id, c] : b.engine.project.timeline.track(b.engine.project.timeline.order.front())->clips)
    if (c.link == link && id != clip) audio = id;
  EXPECT_EQ(error_of(b.engine.apply(Action::FreezeFrame{clip, ticks(10), ticks(5)})),
            fmt::format("invalid parameter: clip {} is linked to {}; unlink the group before freezing a frame", clip,
                        audio));
  ASSERT_TRUE(b.engine.apply(Action::SetClipStabilize{clip, std::nullopt}));
}

}  // namespace
}  // namespace morvane::engine
