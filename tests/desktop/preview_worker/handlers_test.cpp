// The edit handlers of the worker on the test thread, over a small project
// on the CPU render stand-in: overrides and transform commits, moves and
// trims, audio and retime, look and canvas, effects, markers and tracks.

#include <cmath>
#include <limits>

#include "desktop/preview_worker/clip_audio.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/frame_fit.hpp"
#include "desktop/preview_worker/markers_tracks.hpp"
#include "desktop/preview_worker/overrides.hpp"
#include "desktop/preview_worker/timeline_ops.hpp"
#include "tests/desktop/preview_worker/support.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;
using engine::Action;
using engine::EditChange;

// A worker state over a 30/1 project holding the video file of the engine
// tests, publishing to a UI thread.
struct Desk {
  engine::testing::Bench bench;
  std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
  std::shared_ptr<EditorState> editor = ui->run([] { return std::make_shared<EditorState>(); });
  std::shared_ptr<PreviewState> preview = ui->run([] { return std::make_shared<PreviewState>(); });
  WorkerState state = make_state();
  engine::Engine& engine = state.engine;
  models::TrackId main = *engine.project.timeline.main_track();

  WorkerState make_state() {
    models::Track lane = models::Track::make(*models::TrackId::next(), models::TrackKind::Video, "Main");
    lane.main = true;
    EXPECT_TRUE(bench.engine.project.timeline.add_track(std::move(lane)));
    PublicationContext ctx;
    ctx.poster = ui;
    ctx.editor = ui->run([e = editor] { return UiHandle<EditorState>::bind_here(e); });
    auto handle = ui->run([p = preview] { return UiHandle<PreviewState>::bind_here(p); });
    return WorkerState(std::move(bench.engine), std::move(ctx), std::move(handle));
  }
  ~Desk() { ui->run([] { return 0; }); }

  void run(PreviewCommand command) { dispatch_command(std::move(command), state); }
  models::TrackId track(models::TrackKind kind, std::string name = "lane") {
    auto out = engine.apply(Action::AddTrack{kind, std::move(name), std::nullopt, false}).value();
    return std::get<EditChange::CreatedTrack>(out.edit()->value).track;
  }
  models::ClipId clip(models::TrackId track, std::int64_t start, std::int64_t length) {
    auto out = engine.apply(Action::AddClip{track, bench.video, engine::testing::span(0, length),
                                            engine::testing::ticks(start)});
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    return std::get<EditChange::Created>(out->edit()->value).clip;
  }
  const models::Clip& at(models::ClipId id) const { return *engine.project.clip(id); }
  std::int64_t start_of(models::ClipId id) const { return at(id).timeline.start.value; }
  std::int64_t length_of(models::ClipId id) const { return at(id).timeline.duration.value; }
  std::string bytes() const { return engine::testing::project_bytes(engine.project); }
  std::int32_t epoch() {
    return ui->run([e = editor] { return e->keyframe_commit_epoch; });
  }
  // A video clip of the main track with its audio extracted and linked.
  std::pair<models::ClipId, models::ClipId> with_extracted_audio() {
    const models::ClipId video = clip(main, 0, 100);
    auto out = engine.apply(Action::ExtractAudio{video, std::nullopt});
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    return {video, std::get<EditChange::Created>(out->edit()->value).clip};
  }
};

std::string id(models::ClipId clip) { return std::to_string(clip.value); }
std::string id(models::TrackId track) { return std::to_string(track.value); }
bool logged(const std::string& text) { return !captured_logs(text).empty(); }

TEST(LiveOverrides, LookValuesAreClampedAndClearOverrideDropsOnlyTheGenerator) {
  const models::ColorAdjustments wild{-7.0F, std::numeric_limits<float>::quiet_NaN(), 0.5F, 3.0F,
                                      std::numeric_limits<float>::infinity()};
  const engine::LookOverride high = sanitized_look(models::ClipId{1}, "  vivid ", 3.5F, wild);
  ASSERT_TRUE(high.filter);
  EXPECT_EQ(high.filter->id, "vivid");
  EXPECT_EQ(high.filter->intensity, 1.0F);
  EXPECT_EQ(high.adjust, (models::ColorAdjustments{-1.0F, 0.0F, 0.5F, 1.0F, 0.0F}));
  const engine::LookOverride nan =
      sanitized_look(models::ClipId{1}, "vivid", std::numeric_limits<float>::quiet_NaN(), {});
  EXPECT_EQ(nan.filter->intensity, 0.0F);
  EXPECT_FALSE(sanitized_look(models::ClipId{1}, " \t ", 0.5F, {}).filter) << "blank means no filter";

  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 30);
  d.run(C::OverrideLook{id(clip), 0, "vivid", 3.5F, {}});
  d.engine.transform_override = std::pair(clip, models::ClipTransform{});
  d.engine.set_live_override(std::pair(clip, models::Generator{}));
  d.run(C::ClearOverride{0});
  EXPECT_TRUE(d.engine.look_override);
  EXPECT_TRUE(d.engine.transform_override);
  EXPECT_FALSE(d.engine.generator_override);
  EXPECT_EQ(d.engine.look_override->filter->intensity, 1.0F);

  d.run(C::OverrideLook{"-4", 0, "vivid", 1.0F, {}});
  EXPECT_TRUE(logged("look override ignored: unparsable clip id clip=-4"));
}

TEST(TransformCommits, FitAndFillScaleAndCentreTheClip) {
  Desk d;
  // A portrait source on the stand-in's 16 x 9 canvas: the same ratio as a
  // landscape source on a portrait canvas.
  models::MediaSource portrait = *d.engine.project.media(d.bench.video);
  portrait.id = *models::MediaId::next();
  portrait.width = 1080;
  portrait.height = 1920;
  const models::MediaId media = d.engine.project.insert_media(std::move(portrait)).value();
  auto out = d.engine.apply(Action::AddClip{d.main, media, engine::testing::span(0, 30), engine::testing::ticks(0)});
  const models::ClipId clip = std::get<EditChange::Created>(out->edit()->value).clip;
  ASSERT_FALSE(apply_or_message(d.engine, Action::SetClipTransform{clip, {{0.3F, -0.2F}, {0.5F, 0.5F}, 0.5F, 10.0F, 0.8F}, std::nullopt}));

  d.run(C::FitClip{id(clip), true, 5});
  const models::ClipTransform filled = d.at(clip).transform.evaluate(5);
  EXPECT_NEAR(filled.scale, (1920.0 / 1080.0) / (1080.0 / 1920.0), 1e-4);
  EXPECT_NEAR(filled.scale, 3.16, 0.01);
  EXPECT_EQ(filled.position, (models::Vec2{0.0F, 0.0F}));
  EXPECT_EQ(filled.rotation, 10.0F);
  EXPECT_EQ(filled.opacity, 0.8F);

  d.run(C::FitClip{id(clip), false, 5});
  EXPECT_EQ(d.at(clip).transform.evaluate(5).scale, 1.0F);

}

TEST(TransformCommits, DegenerateContentIsRefused) {
  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 30);
  d.engine.project.timeline.clip(clip)->crop.w = 0.0F;
  const std::string before = d.bytes();
  d.run(C::FitClip{id(clip), true, 0});
  EXPECT_TRUE(logged("fit/fill ignored: unknown clip or degenerate content clip_id=" + id(clip)));
  EXPECT_EQ(d.bytes(), before);
}

TEST(TransformCommits, KeyframedClipsBumpTheCommitEpoch) {
  Desk d;
  const models::ClipId plain = d.clip(d.main, 0, 30);
  const models::ClipId keyed = d.clip(d.main, 30, 30);
  ASSERT_FALSE(apply_or_message(d.engine, Action::SetParamKeyframe{keyed, engine::ParamTarget{engine::ParamTarget::Scale{}},
                                                                    engine::testing::ticks(30),
                                                                    models::ParamValue::Scalar{1.0F}, {}}));
  models::ClipTransform bigger;
  bigger.scale = 2.0F;
  d.run(C::SetTransform{id(plain), 10, bigger});
  EXPECT_EQ(d.epoch(), 0);
  EXPECT_EQ(d.at(plain).transform.evaluate(0).scale, 2.0F);
  d.run(C::SetTransform{id(keyed), 40, bigger});
  EXPECT_EQ(d.epoch(), 1);
  EXPECT_EQ(d.at(keyed).transform.scale.keyframes().size(), 2U) << "a keyframe at the commit's time";
}

TEST(KeyframeCommands, RetimeMovesEveryRowInOneUndoStep) {
  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 60);
  for (const auto& param : {engine::ParamTarget{engine::ParamTarget::Scale{}}, engine::ParamTarget{engine::ParamTarget::Opacity{}}}) {
    ASSERT_FALSE(apply_or_message(d.engine, Action::SetParamKeyframe{clip, param, engine::testing::ticks(10),
                                                                     models::ParamValue::Scalar{0.5F}, {}}));
  }
  const std::string before = d.bytes();
  d.run(C::RetimeKeyframes{id(clip), 10, 10});
  EXPECT_EQ(d.bytes(), before) << "equal ticks change nothing";

  d.run(C::RetimeKeyframes{id(clip), 10, 20});
  EXPECT_EQ(d.at(clip).transform.scale.keyframes()[0].tick, 20);
  EXPECT_EQ(d.at(clip).transform.opacity.keyframes()[0].tick, 20);
  EXPECT_TRUE(logged("retimed keyframes clip_id=" + id(clip) + " from_tick=10 to_tick=20"));
  ASSERT_TRUE(engine::history_undo(d.engine));
  EXPECT_EQ(d.bytes(), before);

  d.run(C::RetimeKeyframes{id(clip), 15, 20});
  EXPECT_TRUE(logged("retime-keyframes ignored: no keyframes at tick"));
  d.run(C::RemoveKeyframes{id(clip), 10});
  EXPECT_TRUE(d.at(clip).transform.scale.is_constant());
  EXPECT_TRUE(d.at(clip).transform.opacity.is_constant());
}

TEST(KeyframeCommands, AFailedSettingStepRollsTheEarlierRowsBack) {
  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 60);
  ASSERT_FALSE(apply_or_message(d.engine, Action::SetParamKeyframe{clip, engine::ParamTarget{engine::ParamTarget::Scale{}},
                                                                   engine::testing::ticks(10),
                                                                   models::ParamValue::Scalar{0.5F}, {}}));
  // An opacity keyframe whose value the engine no longer accepts when it is
  // written again.
  models::Clip* raw = d.engine.project.timeline.clip(clip);
  raw->transform.opacity.set_keyframe(10, 7.0F, {});
  const std::string before = d.bytes();
  d.run(C::RetimeKeyframes{id(clip), 10, 20});
  EXPECT_TRUE(logged("retime keyframes failed setting: "));
  EXPECT_EQ(d.bytes(), before) << "the scale keyframe is back at tick 10";
}

TEST(ClipPlacement, AMoveToNoTrackCreatesOneInOneUndoStep) {
  Desk d;
  const models::ClipId keep = d.clip(d.main, 0, 30);
  const models::ClipId moved = d.clip(d.main, 30, 30);
  ASSERT_EQ(d.engine.project.timeline.order.size(), 1U);
  const std::string before = d.bytes();
  d.run(C::MoveClip{id(moved), "", 0, 10, false, false});
  const auto track = d.engine.project.timeline.track_of_clip(moved);
  ASSERT_TRUE(track);
  EXPECT_EQ(d.engine.project.timeline.track(*track)->name, "V2");
  EXPECT_EQ(d.engine.project.timeline.order.back(), *track) << "lane 0 is the top row";
  EXPECT_EQ(d.start_of(moved), 10);
  EXPECT_EQ(d.start_of(keep), 0);
  ASSERT_TRUE(engine::history_undo(d.engine));
  EXPECT_EQ(d.bytes(), before);
}

TEST(ClipPlacement, TheMagnetClosesTheMainTrackGapAndEmptiedTracksGo) {
  for (const bool magnet : {true, false}) {
    SCOPED_TRACE(magnet);
    Desk d;
    d.state.main_lane_magnet = magnet;
    const models::ClipId first = d.clip(d.main, 0, 30);
    const models::ClipId second = d.clip(d.main, 30, 20);
    const models::ClipId third = d.clip(d.main, 50, 10);
    const models::TrackId upper = d.track(models::TrackKind::Video);
    d.run(C::MoveClip{id(second), id(upper), 0, -5, false, false});
    EXPECT_EQ(d.start_of(second), 0) << "negative starts count as 0";
    EXPECT_EQ(d.start_of(first), 0);
    EXPECT_EQ(d.start_of(third), magnet ? 30 : 50);
    EXPECT_TRUE(logged("moved clip clip_id=" + id(second) + " to_track=" + id(upper) + " start_tick=-5"));

    d.run(C::MoveClip{id(second), id(d.main), 0, 100, false, false});
    EXPECT_FALSE(d.engine.project.timeline.track(upper)) << "the emptied track is removed";
  }
}

TEST(ClipPlacement, InsertMoveParksTheClipAndClosesUp) {
  Desk d;
  d.state.main_lane_magnet = false;
  const models::ClipId a = d.clip(d.main, 0, 10);
  const models::ClipId b = d.clip(d.main, 10, 10);
  const models::ClipId c = d.clip(d.main, 20, 10);
  d.run(C::MoveClip{id(a), id(d.main), 0, 10, true, false});
  EXPECT_EQ(d.start_of(b), 0);
  EXPECT_EQ(d.start_of(a), 10);
  EXPECT_EQ(d.start_of(c), 20);

  const std::string before = d.bytes();
  d.run(C::MoveClip{id(a), "x", 0, 0, true, false});
  EXPECT_TRUE(logged("insert-move ignored: unparsable track id"));
  EXPECT_EQ(d.bytes(), before);
}

TEST(ClipPlacement, MainTrackTrimsRippleTheLaterClips) {
  struct Case {
    std::int64_t start, duration;  // the trimmed clip sits at 0..50
    std::int64_t clip_start, clip_length, later_start;
  };
  const Case cases[] = {
      {0, 40, 0, 40, 40},   // right edge 10 shorter
      {0, 60, 0, 60, 60},   // right edge 10 longer
      {10, 40, 0, 40, 40},  // left edge 10 inward
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    Desk d;
    const models::ClipId clip = d.clip(d.main, 0, 50);
    const models::ClipId later = d.clip(d.main, 50, 30);
    const std::string before = d.bytes();
    d.run(C::TrimClip{id(clip), c.start, c.duration});
    EXPECT_EQ(d.start_of(clip), c.clip_start);
    EXPECT_EQ(d.length_of(clip), c.clip_length);
    EXPECT_EQ(d.start_of(later), c.later_start);
    EXPECT_TRUE(logged("trimmed clip clip_id=" + id(clip)));
    ASSERT_TRUE(engine::history_undo(d.engine));
    EXPECT_EQ(d.bytes(), before);
  }
}

TEST(ClipPlacement, ShapeSizesAreFloored) {
  Desk d;
  const models::TrackId stickers = d.track(models::TrackKind::Sticker);
  auto out = d.engine.apply(Action::AddGenerated{stickers, models::Generator{models::Generator::Shape{}},
                                                 engine::testing::span(0, 30)});
  ASSERT_TRUE(out) << out.error().message();
  const models::ClipId shape = std::get<EditChange::Created>(out->edit()->value).clip;
  d.run(C::SetGeneratorSize{id(shape), 0.5F, 300.0F});
  const auto& generated = *d.at(shape).content.get_if<models::ClipSource::Generated>();
  const auto* sized = generated.generator.get_if<models::Generator::Shape>();
  ASSERT_TRUE(sized);
  EXPECT_EQ(*sized->width.constant_value(), 1.0F);
  EXPECT_EQ(*sized->height.constant_value(), 300.0F);
  EXPECT_FALSE(sized_shape_generator(d.engine.project, id(shape), std::nanf(""), 3.0F));
  const models::ClipId video = d.clip(d.main, 30, 10);
  EXPECT_FALSE(sized_shape_generator(d.engine.project, id(video), 3.0F, 3.0F));
}

TEST(ClipRetime, LinkModeRetimesTheGroupAsOneStep) {
  Desk d;
  const auto [video, audio] = d.with_extracted_audio();
  const std::string before = d.bytes();
  d.run(C::SetClipSpeed{id(video), 2, 1, false});
  EXPECT_EQ(d.at(video).speed, (models::Rational{2, 1}));
  EXPECT_EQ(d.at(audio).speed, (models::Rational{2, 1}));
  EXPECT_TRUE(logged("retimed clip clip_id=" + id(video) + " clips=2"));
  ASSERT_TRUE(engine::history_undo(d.engine));
  EXPECT_EQ(d.bytes(), before);

  d.state.link_mode = false;
  d.run(C::SetClipSpeed{id(video), 1, 2, false});
  EXPECT_EQ(d.at(audio).speed, (models::Rational{1, 1}));
  EXPECT_TRUE(logged("retimed clip clip_id=" + id(video) + " clips=1"));
}

TEST(ClipRetime, ARefusingPartnerRollsTheGroupBack) {
  Desk d;
  const auto [video, audio] = d.with_extracted_audio();
  // The audio clip is frozen, which the engine refuses to retime.
  d.engine.project.timeline.clip(audio)->freeze_frame = true;
  const std::string before = d.bytes();
  d.run(C::SetClipSpeed{id(video), 2, 1, false});
  EXPECT_TRUE(logged("set clip speed failed: "));
  EXPECT_EQ(d.bytes(), before);
}

TEST(ClipRetime, SpeedCurvePointsAreClamped) {
  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 100);
  d.run(C::SetSpeedCurvePoint{id(clip), 0, 2.0F});
  EXPECT_TRUE(logged("set-speed-curve-point ignored: index out of range clip_id=" + id(clip)));
  d.run(C::SetSpeedCurve{id(clip), models::speed_curve_preset("plunge")});
  d.run(C::SetSpeedCurvePoint{id(clip), 2, 250.0F});
  EXPECT_EQ(d.at(clip).speed_curve.keyframes()[2].value, 100.0F);
  d.run(C::SetSpeedCurve{id(clip), std::nullopt});
  EXPECT_TRUE(logged("set speed ramp clip_id=" + id(clip) + " clips=1 points=0"));
}

TEST(ClipAudio, FadesAreTicksAndUnheardVideoPassesToItsAudio) {
  EXPECT_EQ(seconds_to_ticks(1.5, {24, 1}), 36);
  EXPECT_EQ(seconds_to_ticks(-2.0, {24, 1}), 0);
  EXPECT_EQ(seconds_to_ticks(std::nan(""), {24, 1}), 0);
  EXPECT_EQ(seconds_to_ticks(1e300, {24, 1}), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(seconds_to_ticks(0.5 / 24.0, {24, 1}), 1) << "halves away from zero";

  Desk d;
  const auto [video, audio] = d.with_extracted_audio();
  d.run(C::SetClipAudio{id(video), 0.5F, 1.0, -2.0});
  EXPECT_EQ(d.at(audio).fade_in, 30);
  EXPECT_EQ(d.at(audio).fade_out, 0);
  EXPECT_EQ(d.at(video).fade_in, 0);
  EXPECT_TRUE(logged("set clip audio clip_id=" + id(video)));

  // A freeze frame is never heard and has no partners.
  const models::TrackId lonely = d.track(models::TrackKind::Video);
  const models::ClipId other = d.clip(lonely, 0, 30);
  d.engine.project.timeline.clip(other)->freeze_frame = true;
  d.run(C::SetClipAudio{id(other), std::nullopt, 1.0, 1.0});
  EXPECT_TRUE(logged("set-clip-audio ignored: no audible clip to adjust clip_id=" + id(other)));
}

TEST(ClipAudio, DuckingAndBeatDetectionEndInTheEnginesRefusal) {
  Desk d;
  const models::TrackId music_track = d.track(models::TrackKind::Audio, "music");
  const models::TrackId voice_track = d.track(models::TrackKind::Audio, "voice");
  const models::ClipId music = d.clip(music_track, 0, 100);
  d.clip(voice_track, 50, 100);
  ASSERT_FALSE(apply_or_message(d.engine, Action::SetTrackDuckSource{music_track, true}));
  d.run(C::DuckUnderVoice{id(music)});
  EXPECT_TRUE(logged("duck-under-voice: no voice-lane clips overlap the selected music"));
  ASSERT_FALSE(apply_or_message(d.engine, Action::SetTrackDuckSource{voice_track, true}));
  const std::string flagged = d.bytes();
  d.run(C::DuckUnderVoice{id(music)});
  EXPECT_TRUE(logged("duck under voice failed: unsupported on this build: audio ducking needs the decoder's audio "
                     "reader (deferred on mobile-support)"));
  EXPECT_EQ(d.bytes(), flagged);
  d.run(C::DetectBeats{id(music)});
  EXPECT_TRUE(logged("detect beats failed: "));
  EXPECT_EQ(d.bytes(), flagged);
}

TEST(ClipLook, FilterLutAdjustAndCanvasValues) {
  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 30);
  struct FilterCase {
    const char* id;
    float intensity;
    std::optional<models::Filter> stored;
  };
  const FilterCase filters[] = {
      {"vivid ", 1.7F, models::Filter{"vivid", 1.0F}},
      {"vivid", -0.2F, models::Filter{"vivid", 0.0F}},
      {"vivid", std::numeric_limits<float>::infinity(), models::Filter{"vivid", 0.0F}},
      {"  ", 0.5F, std::nullopt},
  };
  for (const FilterCase& c : filters) {
    SCOPED_TRACE(c.id);
    d.engine.set_look_override(engine::LookOverride{clip, std::nullopt, {}});
    d.run(C::SetClipFilter{id(clip), c.id, c.intensity});
    EXPECT_EQ(d.at(clip).filter, c.stored);
    EXPECT_FALSE(d.engine.look_override) << "the live look is dropped";
  }

  d.run(C::SetClipLut{id(clip), "/luts/warm.cube", std::numeric_limits<float>::infinity()});
  if (d.at(clip).lut) {
    EXPECT_EQ(d.at(clip).lut->intensity, 1.0F);
  }

  d.run(C::SetClipAdjust{id(clip), {3.0F, std::nanf(""), -0.5F, 0.0F, 0.0F}});
  EXPECT_EQ(d.at(clip).adjust, (models::ColorAdjustments{1.0F, 0.0F, -0.5F, 0.0F, 0.0F}));

  d.run(C::SetCanvasSettings{9, {1, 2, 3}});
  EXPECT_EQ(d.engine.project.timeline.canvas.aspect, models::CanvasAspect::Auto);
  EXPECT_TRUE(logged("set canvas settings aspect=auto"));

  d.run(C::SetClipAnimation{id(clip), 3, ""});
  EXPECT_TRUE(logged("set-clip-animation ignored: unknown slot slot=3"));
}

TEST(Effects, ParametersAreNamedExactly) {
  Desk d;
  const models::ClipId clip = d.clip(d.main, 0, 30);
  d.run(C::AddEffect{id(clip), "gaussian_blur"});
  ASSERT_EQ(d.at(clip).effects.size(), 1U);
  const std::string before = d.bytes();
  d.run(C::SetEffectParam{id(clip), "Radius", 0, 8.0F});
  EXPECT_TRUE(logged("set-effect-param ignored: unknown param clip_id=" + id(clip) + " index=0 param=Radius"));
  d.run(C::SetEffectParam{id(clip), "radius", 1, 8.0F});
  EXPECT_EQ(d.bytes(), before);
  d.run(C::SetEffectParam{id(clip), "radius", 0, 8.0F});
  EXPECT_NE(d.bytes(), before);
  d.run(C::RemoveEffect{id(clip), 5});
  EXPECT_TRUE(logged("remove effect failed: "));
}

TEST(MarkersTracks, MarkersTracksAndFlags) {
  Desk d;
  EXPECT_EQ(marker_color_from_name("blue"), models::MarkerColor::Blue);
  EXPECT_FALSE(marker_color_from_name("Blue"));

  d.run(C::AddMarker{"cue", "Blue", -5});
  ASSERT_EQ(d.engine.project.timeline.markers.size(), 1U);
  const models::Marker& marker = d.engine.project.timeline.markers.front();
  EXPECT_EQ(marker.tick.value, 0);
  EXPECT_EQ(marker.color, models::MarkerColor::Teal) << "the engine picks by the marker count";
  EXPECT_TRUE(logged("at_tick=-5"));

  const std::string before = d.bytes();
  d.run(C::RemoveTrack{id(d.main)});
  EXPECT_TRUE(logged("remove-track ignored: main track is permanent track_id=" + id(d.main)));
  EXPECT_EQ(d.bytes(), before);

  const models::TrackId lane = d.track(models::TrackKind::Audio);
  d.run(C::SetTrackName{id(lane), "  Voice \t"});
  EXPECT_EQ(d.engine.project.timeline.track(lane)->name, "Voice");
  d.run(C::SetTrackFlag{id(lane), TrackFlag::DuckSource, true});
  EXPECT_TRUE(d.engine.project.timeline.track(lane)->duck_source);
  const std::string flagged = d.bytes();
  d.run(C::MoveTrack{id(lane), -1});
  EXPECT_TRUE(logged("move track failed: index out of range track_id=" + id(lane) + " index=-1"));
  EXPECT_EQ(d.bytes(), flagged);
  d.run(C::SetTrackFlag{id(lane), static_cast<TrackFlag>(7), true});
  EXPECT_TRUE(logged("set-track-flag ignored: unknown flag track_id=" + id(lane) + " flag=7"));
  EXPECT_EQ(d.bytes(), flagged);
}

TEST(TransformGestures, SpritesUntilTheCommitReplacesThemWithTheExactFrame) {
  Desk d;
  set_viewport_size(d.state.fit, 64, 64);
  const models::ClipId clip = d.clip(d.main, 0, 30);
  d.run(C::BeginTransformGesture{id(clip), 3});
  EXPECT_TRUE(d.state.sprite_mode);
  EXPECT_TRUE(d.ui->run([p = d.preview] { return p->sprite_mode && p->sprite_below && p->sprite_clip &&
                                                   !p->has_sprite_above; }));

  // The commit leaves sprite mode and shows the exact frame in one update.
  d.ui->run([p = d.preview] {
    p->frame = nullptr;
    return 0;
  });
  d.run(C::SetTransform{id(clip), 3, models::ClipTransform{}});
  EXPECT_FALSE(d.state.sprite_mode);
  EXPECT_FALSE(d.engine.transform_override);
  EXPECT_TRUE(d.ui->run([p = d.preview] { return !p->sprite_mode && p->frame != nullptr; }));

  d.run(C::BeginTransformGesture{"4x", 3});
  EXPECT_TRUE(logged("begin transform gesture ignored: unparsable clip id clip=4x"));
  EXPECT_FALSE(d.state.sprite_mode);
  d.ui->close_loop();
  d.run(C::BeginTransformGesture{id(clip), 3});
  EXPECT_TRUE(logged("failed to deliver gesture frames to UI: "));
  EXPECT_FALSE(d.state.sprite_mode) << "a refused post leaves sprite mode off";
}

TEST(ClipPlacement, LinkedPartnersTrimWithTheClip) {
  Desk d;
  const auto [video, audio] = d.with_extracted_audio();
  d.run(C::TrimClip{id(video), 0, 80});
  EXPECT_EQ(d.length_of(video), 80);
  EXPECT_EQ(d.length_of(audio), 80);
  EXPECT_TRUE(logged("trimmed clip clip_id=" + id(video) + " start_tick=0 duration_ticks=80 link mode=true ripple=true"));

  d.state.link_mode = false;
  d.run(C::TrimClip{id(video), 0, 0});
  EXPECT_EQ(d.length_of(video), 1) << "lengths below 1 count as 1";
  EXPECT_EQ(d.length_of(audio), 80);
}

TEST(ClipAudio, NoVolumeChangesOnlyTheFades) {
  Desk d;
  const models::TrackId sound = d.track(models::TrackKind::Audio);
  const models::ClipId clip = d.clip(sound, 0, 100);
  d.run(C::SetClipAudio{id(clip), 0.5F, 0.0, 0.0});
  const models::Param<float> volume = d.at(clip).volume;
  d.run(C::SetClipAudio{id(clip), std::nullopt, 1.0, 0.5});
  EXPECT_EQ(d.at(clip).volume, volume);
  EXPECT_EQ(d.at(clip).fade_in, 30);
  EXPECT_EQ(d.at(clip).fade_out, 15);
}

TEST(MarkersTracks, AnUnknownColourKeepsTheMarkersColour) {
  Desk d;
  d.run(C::AddMarker{"a", "pink", 10});
  const models::MarkerId marker = d.engine.project.timeline.markers.front().id;
  EXPECT_EQ(d.engine.project.timeline.markers.front().color, models::MarkerColor::Pink);
  d.run(C::SetMarker{std::to_string(marker.value), "b", "", 20});
  EXPECT_EQ(d.engine.project.timeline.markers.front().color, models::MarkerColor::Pink);
  EXPECT_EQ(d.engine.project.timeline.markers.front().name, "b");
  EXPECT_EQ(d.engine.project.timeline.markers.front().tick.value, 20);
  d.run(C::RemoveMarker{"x"});
  EXPECT_TRUE(logged("remove-marker ignored: unparsable marker id marker=x"));
  d.run(C::RemoveMarker{std::to_string(marker.value)});
  EXPECT_TRUE(d.engine.project.timeline.markers.empty());
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
