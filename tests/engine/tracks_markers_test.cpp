#include <gtest/gtest.h>

#include "engine/capabilities.hpp"
#include "tests/engine/support.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::TrackKind;

std::string error_of(const EngineResult<EngineOutcome>& r) { return r ? std::string("ok") : r.error().message(); }
const std::string invalid_range = "invalid time range (negative or zero duration where positive required)";

TEST(TransitionEdits, AddReplaceResizeRemove) {
  Bench b;
  const auto track = b.track();
  const auto audio = b.track(TrackKind::Audio);
  const auto a = b.clip(track, 0, 10);
  const auto c = b.clip(track, 10, 10);
  const auto gap = b.clip(track, 21, 10);
  const auto sound = b.clip(audio, 0, 10);
  b.clip(audio, 10, 10);
  const auto& list = b.engine.project.timeline.track(track)->transitions;

  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case refusals[] = {
      {"unknown id before the clip lookup", Action::AddTransition{models::ClipId{999'999}, "spin"},
       "invalid parameter: unknown transition 'spin'"},
      {"followed by a gap", Action::AddTransition{c, "crossfade"},
       "invalid parameter: clip has no abutting clip to its right"},
      {"last clip", Action::AddTransition{gap, "crossfade"}, "invalid parameter: clip has no abutting clip to its right"},
      {"audio lane", Action::AddTransition{sound, "crossfade"},
       "invalid parameter: transitions aren't supported on Audio lanes"},
      {"remove without one", Action::RemoveTransition{a},
       "invalid parameter: clip has no transition at its right junction"},
      {"resize without one", Action::SetTransition{a, 5},
       "invalid parameter: clip has no transition at its right junction"},
  };
  for (Case& r : refusals) EXPECT_EQ(error_of(b.engine.apply(std::move(r.action))), r.error) << r.name;

  ASSERT_TRUE(b.engine.apply(Action::AddTransition{a, "crossfade"}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], models::Transition::make(a, c, "crossfade", 24));
  EXPECT_EQ(error_of(b.engine.apply(Action::RemoveTransition{c})),
            "invalid parameter: clip has no transition at its right junction")
      << "the right clip does not address it";
  for (auto [asked, stored] : {std::pair{0, 1}, {-5, 1}, {100000, 100000}}) {
    ASSERT_TRUE(b.engine.apply(Action::SetTransition{a, asked}));
    EXPECT_EQ(list[0].duration, stored);
  }
  ASSERT_TRUE(b.engine.apply(Action::AddTransition{a, "slide"}));
  EXPECT_EQ(list[0], models::Transition::make(a, c, "slide", 24)) << "replaced in place";
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(list[0], models::Transition::make(a, c, "crossfade", 100000));
  ASSERT_TRUE(b.engine.apply(Action::RemoveTransition{a}));
  EXPECT_TRUE(list.empty());
}

TEST(TrackEdits, OrderFlagsAndNames) {
  Bench b;
  const auto main = b.track(TrackKind::Video, "V");
  const auto text = b.track(TrackKind::Text, "T");
  auto out = b.engine.apply(Action::AddTrack{TrackKind::Text, "T2", 0, false});
  const auto text2 = std::get<EditChange::CreatedTrack>(out->edit()->value).track;
  const auto& order = b.engine.project.timeline.order;
  EXPECT_EQ(order, (std::vector<models::TrackId>{main, text2, text})) << "text lanes stay on top whatever the index";
  auto far = b.engine.apply(Action::AddTrack{TrackKind::Sticker, "S", std::uint64_t{1} << 40, true});
  const auto sticker = std::get<EditChange::CreatedTrack>(far->edit()->value).track;
  EXPECT_EQ(order, (std::vector<models::TrackId>{main, sticker, text2, text}));
  EXPECT_TRUE(b.engine.project.timeline.track(sticker)->pinned);

  // Moving to an index past 32 bits clamps to the end instead of wrapping to 0.
  ASSERT_TRUE(b.engine.apply(Action::MoveTrack{text2, (std::uint64_t{1} << 32)}));
  EXPECT_EQ(order, (std::vector<models::TrackId>{main, sticker, text, text2}));
  const std::size_t depth = b.engine.history.undo.size();
  ASSERT_TRUE(b.engine.apply(Action::MoveTrack{text2, 3}));
  EXPECT_EQ(b.engine.history.undo.size(), depth + 1) << "a move to its own place still records an entry";
  EXPECT_EQ(error_of(b.engine.apply(Action::MoveTrack{models::TrackId{999'999}, 0})), "unknown track: TrackId#999999");

  models::Track& t = *b.engine.project.timeline.track(main);
  t.locked = true;
  ASSERT_TRUE(b.engine.apply(Action::SetTrackMuted{main, true}));
  EXPECT_TRUE(t.muted);
  EXPECT_TRUE(t.enabled);
  EXPECT_TRUE(t.locked);
  EXPECT_FALSE(t.duck_source);
  ASSERT_TRUE(b.engine.apply(Action::SetTrackName{main, ""}));
  EXPECT_EQ(t.name, "");
  ASSERT_TRUE(history_undo(b.engine));
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(t.name, "V");
  EXPECT_FALSE(t.muted);
  EXPECT_TRUE(t.locked);
}

TEST(TrackEdits, RemovedTrackComesBackWithClipsTransitionsAndLinks) {
  Bench b;
  const auto track = b.track();
  const auto audio = b.track(TrackKind::Audio);
  const auto a = b.clip(track, 0, 10);
  const auto c = b.clip(track, 10, 10);
  const auto e = b.clip(audio, 0, 10);
  ASSERT_TRUE(b.engine.apply(Action::AddTransition{a, "crossfade"}));
  ASSERT_TRUE(b.engine.apply(Action::LinkClips{{a, e}}));
  const std::string before = b.bytes();
  ASSERT_TRUE(b.engine.apply(Action::RemoveTrack{track}));
  EXPECT_EQ(b.engine.project.clip(c), nullptr);
  EXPECT_FALSE(b.engine.project.timeline.main_track()) << "the main track may go";
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before);
  EXPECT_EQ(error_of(b.engine.apply(Action::RemoveTrack{models::TrackId{999'999}})), "unknown track: TrackId#999999");
}

TEST(LinkEdits, GroupsFormAndDissolve) {
  Bench b;
  const auto track = b.track();
  const auto a = b.clip(track, 0, 10);
  const auto c = b.clip(track, 10, 10);
  const auto d = b.clip(track, 20, 10);
  const auto e = b.clip(track, 30, 10);
  auto link = [&](models::ClipId id) { return b.at(id).link; };

  ASSERT_TRUE(b.engine.apply(Action::LinkClips{{a, c, d}}));
  const auto group = link(a);
  ASSERT_TRUE(group);
  ASSERT_TRUE(b.engine.apply(Action::LinkClips{{a, e}}));
  EXPECT_NE(link(a), group);
  EXPECT_EQ(link(a), link(e));
  EXPECT_EQ(link(c), group) << "unlisted members keep their group";
  EXPECT_EQ(link(d), group);

  const std::string before = b.bytes();
  auto out = b.engine.apply(Action::UnlinkClips{{c}});
  EXPECT_EQ(out->debug_string(), fmt::format("Edited(Updated({}))", c));
  EXPECT_EQ(link(c), std::nullopt);
  EXPECT_EQ(link(d), std::nullopt) << "the whole group dissolves";
  EXPECT_EQ(link(a), link(e));
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_TRUE(b.bytes() == before);

  const auto lone = b.clip(track, 50, 10);
  EXPECT_EQ(error_of(b.engine.apply(Action::UnlinkClips{{lone}})), invalid_range);
  EXPECT_EQ(error_of(b.engine.apply(Action::LinkClips{{a, models::ClipId{999'999}}})), "unknown clip: ClipId#999999");
  EXPECT_EQ(link(a), link(e)) << "a refused link changes no clip";
}

TEST(MarkerEdits, ColoursTicksAndRefusals) {
  Bench b;
  auto add = [&](std::int64_t tick, models::Rational rate = fps30) {
    return b.engine.apply(Action::AddMarker{ticks(tick, rate), "m", std::nullopt});
  };
  auto marker_of = [](const EngineOutcome& o) { return std::get<EditChange::CreatedMarker>(o.edit()->value).marker; };
  const auto first = marker_of(*add(5));
  EXPECT_EQ(b.engine.project.timeline.marker(first)->color, models::MarkerColor::Teal);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(add(10 + i));
  const auto tenth = marker_of(*add(100));
  EXPECT_EQ(b.engine.project.timeline.marker(tenth)->color, models::MarkerColor::Blue) << "9 markers before it";

  const std::uint64_t before_id = models::marker_id_counter.next().value();
  EXPECT_EQ(error_of(add(-1)), invalid_range);
  EXPECT_GT(models::marker_id_counter.next().value(), before_id + 1) << "the refused add consumed an id";

  const auto moved = b.engine.apply(Action::SetMarker{first, ticks(7, {60, 1}), "half", models::MarkerColor::Red});
  ASSERT_TRUE(moved);
  EXPECT_EQ(b.engine.project.timeline.marker(first)->tick, ticks(4)) << "3.5 rounds half up";
  EXPECT_EQ(error_of(b.engine.apply(Action::SetMarker{first, ticks(-3), "x", models::MarkerColor::Red})), invalid_range);
  EXPECT_EQ(b.engine.project.timeline.marker(first)->name, "half") << "a refused change keeps the marker";
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.engine.project.timeline.marker(first)->tick, ticks(5));
  EXPECT_EQ(error_of(b.engine.apply(Action::RemoveMarker{models::MarkerId{999'999}})), "unknown marker: MarkerId#999999");
}

TEST(ClipEditCapabilities, FlagsFollowContentKindAndLane) {
  Bench b;
  const auto video = b.track();
  const auto audio_lane = b.track(TrackKind::Audio);
  const auto silent = b.add_media({30, 1}, 1000, 1920, false, false);
  const auto sound_file = b.add_media({1000, 1}, 1000, 0, true, false);
  const auto with_audio = b.clip(video, 0, 10);
  const auto on_audio = b.clip(audio_lane, 0, 10);
  auto add = [&](models::TrackId t, models::MediaId m, std::int64_t at, models::Rational rate) {
    auto out = b.engine.apply(Action::AddClip{t, m, span(0, 10, rate), ticks(at)}).value();
    return std::get<EditChange::Created>(out.edit()->value).clip;
  };
  const auto no_audio = add(video, silent, 20, {30, 1});
  const auto audio_on_video = add(video, sound_file, 40, {1000, 1});
  auto caps = [&](models::ClipId id, TrackKind kind) { return clip_edit_capabilities(b.engine.project, b.at(id), kind); };
  auto bits = [](const ClipEditCapabilities& c) {
    std::string s;
    for (bool f : c.in_order()) s += f ? '1' : '0';
    return s;
  };

  EXPECT_EQ(bits(caps(with_audio, TrackKind::Video)), "110100111111");
  EXPECT_EQ(bits(caps(on_audio, TrackKind::Audio)), "001100001110");
  const ClipEditCapabilities audio_caps = caps(on_audio, TrackKind::Audio);
  EXPECT_TRUE(audio_caps.can_adjust_audio && audio_caps.can_retime && audio_caps.can_duplicate);
  EXPECT_FALSE(audio_caps.can_transform || audio_caps.can_extract_audio);
  EXPECT_EQ(bits(caps(no_audio, TrackKind::Video)), "110100111110");
  EXPECT_EQ(bits(caps(audio_on_video, TrackKind::Video)), "110100111110") << "no picture";

  models::Clip frozen = b.at(with_audio);
  frozen.freeze_frame = true;
  EXPECT_EQ(bits(clip_edit_capabilities(b.engine.project, frozen, TrackKind::Video)), "110000111010");
  models::Clip orphan = b.at(with_audio);
  orphan.content.get_if<models::ClipSource::Media>()->media = models::MediaId{999'999};
  EXPECT_EQ(bits(clip_edit_capabilities(b.engine.project, orphan, TrackKind::Video)), "110100111110");
  const models::Clip text = models::Clip::make(
      models::ClipId{1}, models::ClipSource::Generated{models::Generator{models::Generator::Text{}}}, span(0, 10));
  EXPECT_EQ(bits(clip_edit_capabilities(b.engine.project, text, TrackKind::Text)), "110010111010");
  const models::Clip shape = models::Clip::make(
      models::ClipId{2}, models::ClipSource::Generated{models::Generator{models::Generator::Shape{}}}, span(0, 10));
  EXPECT_EQ(bits(clip_edit_capabilities(b.engine.project, shape, TrackKind::Sticker)), "110001111010");

  // Once its audio sits on an audio lane in the same link group, extraction is off.
  ASSERT_TRUE(b.engine.apply(Action::LinkClips{{with_audio, on_audio}}));
  EXPECT_FALSE(caps(with_audio, TrackKind::Video).can_extract_audio);
}

TEST(ProjectEdits, RenameAndCanvas) {
  Bench b;
  ASSERT_TRUE(b.engine.apply(Action::RenameProject{""}));
  EXPECT_EQ(b.engine.project.name, "");
  auto out = b.engine.apply(Action::SetCanvas{models::CanvasAspect::Vertical9x16, {10, 20, 30}});
  EXPECT_EQ(out->debug_string(), "Edited(UpdatedCanvas)");
  EXPECT_EQ(b.engine.project.timeline.canvas.aspect, models::CanvasAspect::Vertical9x16);
  ASSERT_TRUE(history_undo(b.engine));
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.engine.project.name, "test");
  EXPECT_TRUE(b.engine.project.timeline.canvas.is_default());
}

}  // namespace
}  // namespace morvane::engine
