// The playback transport, the clip strips, the gesture handlers and the
// pure view and query callbacks, on a standalone set of UI globals with a
// recording mixer, strip worker and preview worker.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <thread>

#include "desktop/timeline/timecode.hpp"
#include "desktop/wiring/wire_canvas.hpp"
#include "desktop/wiring/wire_queries.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {
namespace {

using C = preview_worker::PreviewCommand;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class T>
std::vector<T> drain(Receiver<T>& rx) {
  std::vector<T> out;
  while (auto got = rx.try_recv()) out.push_back(std::move(*got));
  return out;
}

struct CanvasRig {
  ui::UiGlobals globals;
  std::optional<Receiver<MixerCommand>> mixer;
  std::optional<Receiver<strips::StripWorkerMessage>> strip_rx;
  std::shared_ptr<audio::PlaybackState> clock = std::make_shared<audio::PlaybackState>();
  std::shared_ptr<ActivityGate> gate = std::make_shared<ActivityGate>();
  strips::StripCaches caches;

  explicit CanvasRig(bool with_audio) {
    app::testing::test_app();
    CanvasWiring wiring;
    if (with_audio) {
      auto [tx, rx] = channel<MixerCommand>();
      mixer.emplace(std::move(rx));
      wiring.audio.mixer = std::move(tx);
      wiring.audio.sample_rate = 48000;
    }
    wiring.audio.clock = clock;
    wiring.gate = gate;
    auto [stx, srx] = channel<strips::StripWorkerMessage>();
    strip_rx.emplace(std::move(srx));
    wiring.strips = std::move(stx);
    wiring.caches = &caches;
    wire_canvas_callbacks(globals, std::move(wiring));
  }
};

TEST(Playback, OtherSpeedsPauseTheMixerAndFollowTheWallClock) {
  CanvasRig rig(true);
  ui::PlaybackControl& playback = rig.globals.playback();
  playback.play(100, 2, 1);
  const auto sent = drain(*rig.mixer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<MixerCommand::Pause>(sent[0].value));
  EXPECT_TRUE(rig.gate->playing.load());
  EXPECT_FALSE(rig.clock->playing.load());
  EXPECT_EQ(playback.current_frame(100, 0, 1000, 30, 1, 2, 1), 160);
  EXPECT_EQ(playback.current_frame(100, 0, 1500, 30, 1, 2, 1), 190);
}

TEST(Playback, NormalSpeedWithAMixerFollowsTheAudioClock) {
  CanvasRig rig(true);
  ui::PlaybackControl& playback = rig.globals.playback();
  playback.play(10, 1, 1);
  playback.play(10, 1, 1);
  const auto sent = drain(*rig.mixer);
  ASSERT_EQ(sent.size(), 2u);
  const auto* first = std::get_if<MixerCommand::Play>(&sent[0].value);
  const auto* second = std::get_if<MixerCommand::Play>(&sent[1].value);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->tick, 10);
  EXPECT_EQ(second->generation, first->generation + 1);
  EXPECT_TRUE(rig.clock->playing.load());

  rig.clock->frames_played.store(96000);
  EXPECT_EQ(playback.current_frame(0, 0, 0, 30, 1, 1, 1), 10 + 60);
  rig.clock->frames_played.store(48000);
  EXPECT_EQ(playback.current_frame(0, 0, 0, 25, 1, 1, 1), 35);
  EXPECT_EQ(playback.current_frame(0, 0, 0, 0, 1, 1, 1), 10);  // a rate of 0: the start tick
}

TEST(Playback, WallClockEdges) {
  struct Case {
    const char* name;
    int start, start_ms, now_ms, num, den, speed_num, speed_den, expected;
  };
  const Case cases[] = {
      {"before the start", 50, 1000, 400, 30, 1, 1, 1, 50},
      {"speed 0", 50, 0, 5000, 30, 1, 0, 1, 50},
      {"denominator 0", 50, 0, 5000, 30, 0, 1, 1, 50},
      {"NTSC", 0, 0, 1001, 30000, 1001, 1, 1, 30},
      {"backwards", 100, 0, 1000, 30, 1, -1, 1, 70},
      {"saturates", 2'000'000'000, 0, 2'000'000'000, 1'000'000, 1, 1'000'000, 1,
       std::numeric_limits<std::int32_t>::max()},
  };
  AudioPlayback no_audio;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(playhead_frame(no_audio, c.start, c.start_ms, c.now_ms, c.num, c.den, c.speed_num, c.speed_den),
              c.expected);
  }
}

TEST(Playback, WithoutAudioNormalSpeedUsesTheWallClock) {
  CanvasRig rig(false);
  rig.globals.playback().play(0, 1, 1);
  rig.clock->frames_played.store(480000);
  EXPECT_EQ(rig.globals.playback().current_frame(0, 0, 2000, 30, 1, 1, 1), 60);
}

TEST(Playback, StopClearsPlayingOnTheNextLoopTurn) {
  CanvasRig rig(true);
  rig.globals.timeline().set_playing(true);
  rig.globals.playback().play(0, 1, 1);
  (void)drain(*rig.mixer);
  rig.globals.playback().stop();
  EXPECT_FALSE(rig.gate->playing.load());
  EXPECT_FALSE(rig.clock->playing.load());
  EXPECT_TRUE(rig.globals.timeline().playing());
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.globals.timeline().playing());
  const auto sent = drain(*rig.mixer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<MixerCommand::Pause>(sent[0].value));
}

TEST(Playback, PauseWithAGoneMixerIsQuiet) {
  CanvasRig rig(true);
  rig.mixer.reset();
  rig.globals.playback().pause();
  EXPECT_FALSE(rig.gate->playing.load());
}

StripAsk ask_at(double px_per_frame) {
  StripAsk ask;
  ask.media_id = "42";
  ask.length = 250;
  ask.rate_num = 25;
  ask.rate_den = 1;
  ask.px_per_frame = px_per_frame;
  ask.first_block = 0;
  ask.last_block = 0;
  return ask;
}

TEST(Strips, LevelsFollowTheMinimumTileWidth) {
  const auto wave = strip_query(ask_at(4), kWaveformTileWidth);
  const auto film = strip_query(ask_at(4), kFilmstripTileWidth);
  ASSERT_TRUE(wave && film);
  EXPECT_EQ(wave->level, 1);
  EXPECT_EQ(wave->step_us, 2'000'000);
  EXPECT_DOUBLE_EQ(wave->px_per_second, 100.0);
  EXPECT_EQ(film->level, 0);
  EXPECT_EQ(film->step_us, 1'000'000);
  // Visible 0..256 px widened by a tile: 0..356 px, 3.56 s of 1 s tiles.
  EXPECT_EQ(film->first, 0);
  EXPECT_EQ(film->last, 3);
}

TEST(Strips, RejectedAsksGiveNothing) {
  struct Case {
    const char* name;
    std::function<void(StripAsk&)> change;
  };
  const Case cases[] = {
      {"letter in the id", [](StripAsk& a) { a.media_id = "4x2"; }},
      {"empty id", [](StripAsk& a) { a.media_id = ""; }},
      {"negative id", [](StripAsk& a) { a.media_id = "-4"; }},
      {"zero length", [](StripAsk& a) { a.length = 0; }},
      {"zero rate", [](StripAsk& a) { a.rate_den = 0; }},
      {"NaN px", [](StripAsk& a) { a.px_per_frame = std::nan(""); }},
      {"infinite p", [](StripAsk& a) { a.speed = 1e-310; a.px_per_frame = 1e308; }},
      {"beyond the clip", [](StripAsk& a) { a.first_block = 100; a.last_block = 100; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripAsk ask = ask_at(4);
    c.change(ask);
    EXPECT_FALSE(strip_query(ask, kFilmstripTileWidth));
  }
  StripAsk plus = ask_at(4);
  plus.media_id = "+42";
  EXPECT_TRUE(strip_query(plus, kFilmstripTileWidth));
  StripAsk subnormal_speed = ask_at(4);
  subnormal_speed.speed = 1e-310;  // not a normal number: speed 1
  EXPECT_EQ(strip_query(subnormal_speed, kFilmstripTileWidth)->px_per_second, 100.0);
}

TEST(Strips, HandlersAnswerAtMost256TilesAndRequestOnce) {
  CanvasRig rig(false);
  const QVariantMap clip{{"media_id", "42"}, {"source_start", 0.0}, {"length", 100000},
                         {"fps_num", 25},    {"fps_den", 1},        {"speed", 1.0}};
  // 64 px per second at 1 s tiles: 400 blocks of 256 px are 1600 tiles.
  const QVariantMap sizes{{"px_per_frame", 64.0 / 25.0}, {"first_block", 0}, {"last_block", 399}};
  const QVariantList rows = rig.globals.strips().request_filmstrip(clip, sizes);
  EXPECT_EQ(rows.size(), 256);
  auto sent = drain(*rig.strip_rx);
  ASSERT_EQ(sent.size(), 1u);
  const auto* request = std::get_if<strips::FilmstripRequest>(&sent[0].value);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->media_id.value, 42u);
  EXPECT_EQ(request->times_us.size(), 256u);
  // Asked already: the same view sends nothing more.
  EXPECT_EQ(rig.globals.strips().request_filmstrip(clip, sizes).size(), 256);
  EXPECT_TRUE(drain(*rig.strip_rx).empty());

  const QVariantList wave = rig.globals.strips().request_waveform(clip, sizes);
  EXPECT_FALSE(wave.isEmpty());
  sent = drain(*rig.strip_rx);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<strips::WaveformRequest>(sent[0].value));

  QVariantMap lettered = clip;
  lettered["media_id"] = "4a";
  EXPECT_TRUE(rig.globals.strips().request_waveform(lettered, sizes).isEmpty());
  EXPECT_TRUE(drain(*rig.strip_rx).empty());
}

TEST(Gestures, EachHandlerSendsItsCommandUnchanged) {
  app::testing::test_app();
  ui::UiGlobals globals;
  auto [tx, receiver] = channel<C>();
  std::optional<Receiver<C>> rx(std::move(receiver));
  wire_helper_callbacks(globals, preview_worker::PreviewWorkerHandle(tx));
  ui::EditorState& editor = globals.editor();
  const QVariantMap values{{"position_x", 0.25}, {"position_y", -0.5}, {"scale", 2.0}, {"rotation", 30.0},
                           {"anchor_x", 0.1},    {"anchor_y", 0.9},    {"opacity", 1.5}, {"tick", 77}};
  editor.begin_transform_gesture("9", 77);
  editor.override_transform("9", values);
  editor.set_transform("9", values);
  editor.end_transform_gesture();
  editor.rerender_frame(78);
  auto sent = drain(*rx);
  ASSERT_EQ(sent.size(), 5u);
  const auto* begin = sent[0].get_if<C::BeginTransformGesture>();
  ASSERT_NE(begin, nullptr);
  EXPECT_EQ(begin->clip, "9");
  EXPECT_EQ(begin->tick, 77);
  const models::ClipTransform expected{{0.25F, -0.5F}, {0.1F, 0.9F}, 2.0F, 30.0F, 1.5F};
  const auto* live = sent[1].get_if<C::OverrideTransform>();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->transform, expected);
  EXPECT_EQ(live->tick, 77);
  const auto* commit = sent[2].get_if<C::SetTransform>();
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->transform, expected);  // opacity 1.5 passes: the worker clamps
  EXPECT_TRUE(sent[3].is<C::EndGestureSprite>());
  EXPECT_EQ(sent[4].get_if<C::RerenderFrame>()->tick, 78);
  rx.reset();
  editor.end_transform_gesture();  // the worker has gone: nothing happens
}

TEST(View, ZoomFitAndPanLimits) {
  const ViewSizes hd{1920, 1080, 960, 540};
  EXPECT_EQ(clamp_view(hd, kNaN, 0, 0).zoom, 1.0F);
  EXPECT_EQ(clamp_view(hd, 20, 0, 0).zoom, 8.0F);
  EXPECT_EQ(clamp_view(hd, 0.01F, 0, 0).zoom, 0.1F);
  EXPECT_EQ(clamp_view(hd, std::numeric_limits<float>::infinity(), 0, 0).zoom, 1.0F);
  EXPECT_EQ(view_fit(hd), 0.5F);
  EXPECT_EQ(view_fit({1920, 1080, 0, 540}), 1.0F);
  EXPECT_EQ(clamp_view(hd, 1, 300, -200), (ViewState{0, 0, 1}));
  EXPECT_EQ(clamp_view(hd, 2, 1000, -1000), (ViewState{480, -270, 2}));
  EXPECT_EQ(clamp_view(hd, 2, 100, 50), (ViewState{100, 50, 2}));
  EXPECT_EQ(pan_by(hd, 2, 400, 0, 200, -20), (ViewState{480, -20, 2}));
}

TEST(View, ZoomAtKeepsThePointerStill) {
  const ViewSizes hd{1920, 1080, 960, 540};
  // Pointer 100 px right of centre, zoom 1 -> 2: the pan moves by -100.
  EXPECT_EQ(zoom_at(hd, 1, 0, 0, 580, 270, 2), (ViewState{-100, 0, 2}));
  // A current zoom of 0: ratio 1, the pan is only clamped.
  EXPECT_EQ(zoom_at(hd, 0, 900, 0, 580, 270, 2), (ViewState{480, 0, 2}));
}

TEST(View, CallbacksReadTheirRecords) {
  app::testing::test_app();
  ui::UiGlobals globals;
  install_canvas_view_callbacks(globals);
  const QVariantMap args{{"canvas_width", 1920}, {"canvas_height", 1080}, {"viewport_width", 960},
                         {"viewport_height", 540}, {"zoom", 2.0}, {"pan_x", 1000.0}, {"pan_y", 5.0}};
  const QVariantMap view = globals.canvas_geometry().clamp_pan(args).toMap();
  EXPECT_EQ(view["pan_x"].toFloat(), 480.0F);
  EXPECT_EQ(view["pan_y"].toFloat(), 5.0F);
  EXPECT_EQ(view["zoom"].toFloat(), 2.0F);
}

timeline::SequenceData one_clip_sequence() {
  timeline::ClipRow clip;
  clip.id = "5";
  clip.media_id = "1";
  clip.start = 0;
  clip.length = 100;
  clip.position_x = 0.1F;
  clip.position_y = 0.2F;
  clip.scale = 1.5F;
  clip.rotation = 10;
  clip.anchor_x = 0.5F;
  clip.anchor_y = 0.5F;
  clip.opacity = 0.8F;
  timeline::TrackRow track;
  track.id = "1";
  track.clips = timeline::RowModel<timeline::ClipRow>({clip});
  timeline::SequenceData sequence;
  sequence.rate_num = 30;
  sequence.canvas_width = 1920;
  sequence.canvas_height = 1080;
  sequence.tracks = timeline::RowModel<timeline::TrackRow>({track});
  return sequence;
}

TEST(Nudge, MovesByCanvasPixels) {
  const auto sequence = one_clip_sequence();
  const auto still = nudge_clip(sequence, "5", 10, 0, 0);
  EXPECT_TRUE(still.valid);
  EXPECT_FALSE(still.changed);
  EXPECT_FLOAT_EQ(still.position_x, 0.1F);
  EXPECT_FLOAT_EQ(still.scale, 1.5F);
  EXPECT_FLOAT_EQ(still.opacity, 0.8F);
  const auto moved = nudge_clip(sequence, "5", 10, 192, -108);
  EXPECT_TRUE(moved.changed);
  EXPECT_FLOAT_EQ(moved.position_x, 0.2F);
  EXPECT_FLOAT_EQ(moved.position_y, 0.1F);
  EXPECT_EQ(nudge_clip(sequence, "6", 10, 1, 1), timeline::GestureTransform{});
}

TEST(FilterNames, UnicodeLowerCaseSubstring) {
  const std::vector<std::string> names{"Straße", "ÉCLAIR", "Glow", "Blur"};
  EXPECT_EQ(filter_names("", names), names);
  EXPECT_EQ(filter_names("éc", names), std::vector<std::string>{"ÉCLAIR"});
  EXPECT_EQ(filter_names("L", names), (std::vector<std::string>{"ÉCLAIR", "Glow", "Blur"}));
  EXPECT_EQ(filter_names("STRASSE", names), std::vector<std::string>{});
  EXPECT_EQ(filter_names("STRAß", names), std::vector<std::string>{"Straße"});
}

TEST(ParamAtFrame, FiveValues) {
  timeline::ClipRow row;
  row.start = 10;
  row.length = 20;
  std::vector<timeline::KeyframeRow> keys(2);
  keys[0].frame = 10;
  keys[0].value = 0;
  keys[1].frame = 20;
  keys[1].value = 1;
  const timeline::RowModel<timeline::KeyframeRow> model(keys);
  const ParamAtFrame at = param_at_frame(row, model, 5, 20);
  EXPECT_FLOAT_EQ(at.value, 1);
  EXPECT_FLOAT_EQ(at.value_at_frame, 1);
  EXPECT_EQ(at.prev, 10);
  EXPECT_EQ(at.next, -1);
  EXPECT_TRUE(at.exact && at.has_keyframes);
  const ParamAtFrame before = param_at_frame(row, model, 5, 2);  // clamped to 10 for the value
  EXPECT_FLOAT_EQ(before.value, 0);
  EXPECT_EQ(before.next, 10);
  EXPECT_FALSE(before.exact);
  const ParamAtFrame none = param_at_frame(row, {}, 5, 15);
  EXPECT_EQ(none, (ParamAtFrame{5, 0, -1, -1, false, false}));
}

TEST(Queries, TimecodeRulerAndSelection) {
  app::testing::test_app();
  ui::UiGlobals globals;
  install_query_callbacks(globals);
  EXPECT_EQ(globals.timecode().format_timecode(1800, 30000, 1001, true), QStringLiteral("00:01:00;02"));
  EXPECT_EQ(globals.timecode().format_timecode(90, 25, 1, false), QStringLiteral("00:00:03:15"));
  const QVariantMap none{{"origin_x", 0}, {"width", 500}, {"px_per_frame", 2.0}, {"fps_num", 30}, {"fps_den", 0}};
  EXPECT_TRUE(globals.ruler_helpers().ruler_ticks(none).toList().isEmpty());
  QVariantMap some = none;
  some["fps_den"] = 1;
  EXPECT_FALSE(globals.ruler_helpers().ruler_ticks(some).toList().isEmpty());
  EXPECT_FALSE(globals.clip_queries().selection_contains({}, "1"));
  EXPECT_TRUE(globals.clip_queries().selection_contains({"2", "1"}, "1"));
  EXPECT_FALSE(globals.clip_queries().selection_contains({"10"}, "1"));
}

}  // namespace
}  // namespace morvane::desktop

namespace morvane::desktop {
namespace {

// The program's sequence record holds its rows as records; QML-built ones
// arrive as maps. Both read the same.
TEST(SequenceFromUi, RecordsAndMapsReadAlike) {
  app::testing::test_app();
  ui::ClipRow clip;
  clip.id = "2";
  clip.link_id = "g";
  clip.start = 30;
  clip.length = 15;
  ui::TrackRow track;
  track.id = "10";
  track.kind = 1;
  track.locked = true;
  track.clips = {QVariant::fromValue(clip)};
  ui::MarkerRow marker;
  marker.id = "m";
  marker.frame = 7;
  ui::SequenceData records;
  records.fps_num = 25;
  records.tracks = {QVariant::fromValue(track)};
  records.markers = {QVariant::fromValue(marker)};

  ui::SequenceData maps = records;
  maps.tracks = {QVariantMap{{"id", "10"}, {"kind", 1}, {"locked", true},
                             {"clips", QVariantList{QVariantMap{{"id", "2"}, {"link_id", "g"}, {"start", 30},
                                                                 {"length", 15}}}}}};
  maps.markers = {QVariantMap{{"id", "m"}, {"frame", 7}}};

  for (const ui::SequenceData& ui_sequence : {records, maps}) {
    const timeline::SequenceData s = sequence_from_ui(ui_sequence);
    EXPECT_EQ(s.rate_num, 25);
    EXPECT_EQ(s.canvas_width, 1920.0F);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].id, "10");
    EXPECT_EQ(s.tracks[0].kind, 1);
    EXPECT_TRUE(s.tracks[0].locked);
    ASSERT_EQ(s.tracks[0].clips.size(), 1u);
    EXPECT_EQ(s.tracks[0].clips[0].link_id, "g");
    EXPECT_EQ(s.tracks[0].clips[0].start, 30);
    EXPECT_EQ(s.tracks[0].clips[0].length, 15);
    ASSERT_EQ(s.markers.size(), 1u);
    EXPECT_EQ(s.markers[0].frame, 7);
    EXPECT_EQ(timeline::sequence_end_frame(s).end_frame, 45);
  }
}

}  // namespace
}  // namespace morvane::desktop
