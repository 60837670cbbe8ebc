// Every edit of the engine, undone and redone: the project file's bytes after
// an undo equal those before the edit, and after a redo those after it. With
// the clip edits' table, every variant of `Action` is covered.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "tests/engine/round_trip.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::TrackKind;

// A project with two video lanes, an audio lane and a marker: clips a
// [0,30) and b [30,60) abut on the first lane with a crossfade between them,
// c [100,130) follows after a gap, d [0,40) sits on the second lane, and a
// and e (on the audio lane) share a link group.
struct Scene {
  Bench b;
  models::TrackId v1, v2, audio, stickers;
  models::ClipId a, bb, c, d, e;
  models::MarkerId marker;

  Scene() {
    v1 = b.track(TrackKind::Video, "V1");
    v2 = b.track(TrackKind::Video, "V2");
    audio = b.track(TrackKind::Audio, "A1");
    stickers = b.track(TrackKind::Sticker, "S1");
    a = b.clip(v1, 0, 30, 0);
    bb = b.clip(v1, 30, 30, 30);
    c = b.clip(v1, 100, 30, 200);
    d = b.clip(v2, 0, 40, 500);
    e = b.clip(audio, 0, 30, 0);
    EXPECT_TRUE(b.engine.apply(Action::AddTransition{a, "crossfade"}));
    EXPECT_TRUE(b.engine.apply(Action::LinkClips{{a, e}}));
    auto added = b.engine.apply(Action::AddMarker{ticks(15), "cue", std::nullopt}).value();
    marker = std::get<EditChange::CreatedMarker>(added.edit()->value).marker;
  }
};

struct Case {
  const char* name;
  std::function<Action(const Scene&)> action;
};

const Case cases[] = {
    {"add track", [](const Scene&) { return Action::AddTrack{TrackKind::Text, "T", 0, true}; }},
    {"add clip", [](const Scene& s) { return Action::AddClip{s.v2, s.b.video, span(0, 10), ticks(50)}; }},
    {"duplicate clip", [](const Scene& s) { return Action::DuplicateClip{s.a, s.v2, ticks(60)}; }},
    {"split clip", [](const Scene& s) { return Action::SplitClip{s.a, ticks(10)}; }},
    {"trim clip", [](const Scene& s) { return Action::TrimClip{s.a, span(5, 20)}; }},
    {"move clip (drops the crossfade)", [](const Scene& s) { return Action::MoveClip{s.bb, s.v2, ticks(70)}; }},
    {"move clip in place", [](const Scene& s) { return Action::MoveClip{s.c, s.v1, ticks(140)}; }},
    {"remove clip", [](const Scene& s) { return Action::RemoveClip{s.bb}; }},
    {"remove track", [](const Scene& s) { return Action::RemoveTrack{s.v1}; }},
    {"move track", [](const Scene& s) { return Action::MoveTrack{s.stickers, 2}; }},
    {"set track name", [](const Scene& s) { return Action::SetTrackName{s.v1, ""}; }},
    {"set track enabled", [](const Scene& s) { return Action::SetTrackEnabled{s.v1, false}; }},
    {"set track muted", [](const Scene& s) { return Action::SetTrackMuted{s.audio, true}; }},
    {"set track locked", [](const Scene& s) { return Action::SetTrackLocked{s.v2, true}; }},
    {"set track duck source", [](const Scene& s) { return Action::SetTrackDuckSource{s.audio, true}; }},
    {"ripple delete", [](const Scene& s) { return Action::RippleDelete{s.a}; }},
    {"shift clips right", [](const Scene& s) { return Action::ShiftClips{s.v1, ticks(30), ticks(7)}; }},
    {"shift clips left", [](const Scene& s) { return Action::ShiftClips{s.v1, ticks(100), ticks(-40)}; }},
    {"ripple insert", [](const Scene& s) { return Action::RippleInsert{s.v1, s.b.video, span(0, 10), ticks(30)}; }},
    {"link clips", [](const Scene& s) { return Action::LinkClips{{s.c, s.d}}; }},
    {"unlink clips", [](const Scene& s) { return Action::UnlinkClips{{s.e}}; }},
    {"add transition", [](const Scene& s) { return Action::AddTransition{s.a, "slide"}; }},
    {"remove transition", [](const Scene& s) { return Action::RemoveTransition{s.a}; }},
    {"set transition", [](const Scene& s) { return Action::SetTransition{s.a, 100000}; }},
    {"add marker", [](const Scene&) { return Action::AddMarker{ticks(3, {24, 1}), "x", models::MarkerColor::Red}; }},
    {"remove marker", [](const Scene& s) { return Action::RemoveMarker{s.marker}; }},
    {"set marker", [](const Scene& s) {
       return Action::SetMarker{s.marker, ticks(7, {60, 1}), "moved", models::MarkerColor::Green};
     }},
    {"rename project", [](const Scene&) { return Action::RenameProject{"renamed"}; }},
    {"set canvas", [](const Scene&) { return Action::SetCanvas{models::CanvasAspect::Square1x1, {1, 2, 3}}; }},
};

TEST(UndoRedoRoundTrip, EveryEditRestoresTheProjectExactly) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    expect_round_trip(s.b, c.action(s));
  }
}

// The variants with no case in either table, each for a reason.
const std::set<std::string> not_round_tripped = {
    "DuckUnderVoice",  // refused on this build
    "DetectBeats",     // refused: runs as a background job
    "Project",         // file requests; the undoable ones are tested with the files (project_files_test)
};

template <std::size_t... I>
std::string variant_name_at(std::size_t index, std::index_sequence<I...>) {
  std::string out;
  ((index == I ? (out = std::variant_alternative_t<I, Action::Variant>::variant_name, 0) : 0), ...);
  return out;
}

TEST(UndoRedoRoundTrip, EveryActionVariantHasACase) {
  std::set<std::size_t> covered;
  for (std::size_t i : structural_round_trip_variants()) covered.insert(i);
  for (std::size_t i : clip_edit_round_trip_variants()) covered.insert(i);
  constexpr std::size_t count = std::variant_size_v<Action::Variant>;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = variant_name_at(i, std::make_index_sequence<count>{});
    EXPECT_NE(covered.contains(i), not_round_tripped.contains(name))
        << name << (covered.contains(i) ? " has a case but is listed as not round-tripped" : " has no round-trip case");
  }
}

}  // namespace

std::vector<std::size_t> testing::structural_round_trip_variants() {
  Scene s;
  std::vector<std::size_t> out;
  for (const Case& c : cases) out.push_back(c.action(s).value.index());
  return out;
}

}  // namespace morvane::engine
