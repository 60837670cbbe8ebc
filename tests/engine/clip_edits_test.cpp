#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/project_timing.hpp"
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

ClipId add_text(Bench& b, models::TrackId track, std::int64_t start, std::int64_t length) {
  return created(b.engine.apply(
      Action::AddGenerated{track, models::Generator{models::Generator::Text{"hello", {}}}, span(start, length)}));
}

// One second of the still image: 30 ticks.
ClipId add_still(Bench& b, models::TrackId track, std::int64_t start) {
  const models::Rational ms{1000, 1};
  return created(b.engine.apply(Action::AddClip{track, b.still, {ticks(0, ms), ticks(1000, ms)}, ticks(start)}));
}

TEST(ClipSpeed, DurationFollowsTheSpeedFromTheSourceLength) {
  Bench b;
  const auto track = b.track();
  const ClipId clip = b.clip(track, 10, 100);
  struct Case {
    models::Rational speed;
    std::int64_t duration;
    const char* why;
  };
  const Case cases[] = {
      {{2, 1}, 50, "twice as fast"},
      {{3, 1}, 33, "truncated toward zero"},
      {{1, 3}, 300, "three times as slow"},
      {{1000, 1}, 1, "never shorter than one tick"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(b.engine.apply(Action::SetClipSpeed{clip, c.speed, false})) << c.why;
    EXPECT_EQ(b.place(clip), span(10, c.duration)) << c.why;
    EXPECT_EQ(b.at(clip).speed, c.speed);
  }
  ASSERT_TRUE(b.engine.apply(Action::SetClipSpeed{clip, {2, 1}, true}));
  EXPECT_EQ(b.place(clip), span(10, 50)) << "reversal never changes the duration";
  EXPECT_TRUE(b.at(clip).reversed);

  const std::string before = b.bytes();
  for (models::Rational bad : {models::Rational{0, 1}, models::Rational{1, 0}, models::Rational{-2, 1}})
    EXPECT_EQ(error_of(b.engine.apply(Action::SetClipSpeed{clip, bad, false})),
              "invalid parameter: speed must be positive");
  EXPECT_EQ(b.bytes(), before);
}

TEST(ClipSpeed, RefusalsAndNeighbours) {
  Bench b;
  const auto track = b.track();
  const auto text = b.track(TrackKind::Text);
  const ClipId clip = b.clip(track, 0, 100);
  b.clip(track, 150, 10);
  const ClipId words = add_text(b, text, 0, 30);

  const std::string before = b.bytes();
  EXPECT_EQ(error_of(b.engine.apply(Action::SetClipSpeed{clip, {1, 2}, true})),
            fmt::format("clip overlaps an existing clip on {}", track));
  EXPECT_EQ(b.bytes(), before) << "speed, reversal and duration unchanged";
  EXPECT_EQ(error_of(b.engine.apply(Action::SetClipSpeed{words, {2, 1}, false})),
            "invalid parameter: speed requires a media-backed clip");

  // A constant curve of 2 is a ramp with mean 2; removing it recomputes from the speed alone.
  ASSERT_TRUE(b.engine.apply(Action::SetSpeedCurve{clip, models::Param<float>::constant(2.0f)}));
  EXPECT_EQ(b.place(clip), span(0, 50));
  ASSERT_TRUE(b.engine.apply(Action::SetSpeedCurve{clip, std::nullopt}));
  EXPECT_EQ(b.place(clip), span(0, 100));

  using KF = models::Keyframe<float>;
  struct Case {
    models::Param<float> curve;
    std::string error;
  };
  const Case curves[] = {
      {models::Param<float>::keyframed({KF{0, 1.0f, {}}, KF{1001, 1.0f, {}}}),
       "invalid parameter: speed ramp keyframe tick 1001 is outside 0..=1000"},
      {models::Param<float>::keyframed({KF{-1, 1.0f, {}}}),
       "invalid parameter: speed ramp keyframe tick -1 is outside 0..=1000"},
      {models::Param<float>::constant(0.04f), "invalid parameter: speed ramp value 0.04 must be within 0.05..=100"},
      {models::Param<float>::keyframed({}), "invalid parameter: keyframed param with no keyframes"},
  };
  for (const Case& c : curves)
    EXPECT_EQ(error_of(b.engine.apply(Action::SetSpeedCurve{clip, c.curve})), c.error);
}

TEST(ClipSpeed, SourceLengthIsConvertedToTheTimelineRateFirst) {
  const models::Param<float> flat = models::Param<float>::constant(1.0f);
  EXPECT_EQ(models::retimed_duration({1000, {30000, 1001}}, {30, 1}, {1, 1}, flat), 1001);
  EXPECT_EQ(models::retimed_duration({4, {48, 1}}, {30, 1}, {1, 1}, flat), 3) << "2.5 rounds away from zero";
}

TEST(ClipLook, AdjustmentsAreCheckedInFieldOrder) {
  Bench b;
  const ClipId clip = b.clip(b.track(), 0, 30);
  struct Case {
    models::ColorAdjustments adjust;
    std::string error;
  };
  const float inf = static_cast<float>(1e39);  // a double that does not fit narrows to inf
  const Case cases[] = {
      {{0.5f, -1.0f, 1.0f, 0.0f, 2.0f}, "invalid parameter: temperature = 2 out of range [-1, 1]"},
      {{2.0f, 2.0f, 0.0f, 0.0f, 0.0f}, "invalid parameter: brightness = 2 out of range [-1, 1]"},
      {{0.0f, inf, 0.0f, 0.0f, 0.0f}, "invalid parameter: contrast = inf out of range [-1, 1]"},
      {{0.0f, 0.0f, std::nanf(""), 0.0f, 0.0f}, "invalid parameter: saturation = NaN out of range [-1, 1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(b.engine.apply(Action::SetClipAdjustments{clip, c.adjust})), c.error);
  ASSERT_TRUE(b.engine.apply(Action::SetClipAdjustments{clip, {0.5f, -1.0f, 1.0f, 0.0f, -0.0f}}));
  EXPECT_EQ(b.at(clip).adjust.contrast, -1.0f);
}

TEST(ClipLook, WhichClipsTakeWhichLook) {
  Bench b;
  const auto video = b.track();
  const auto audio = b.track(TrackKind::Audio);
  const auto text = b.track(TrackKind::Text);
  const ClipId media = b.clip(video, 0, 30);
  const ClipId sound = b.clip(audio, 0, 30);
  const ClipId words = add_text(b, text, 0, 30);
  const ClipId still = add_still(b, video, 40);
  const std::string on_audio = fmt::format("track {} (Audio) cannot hold this clip", audio);

  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case cases[] = {
      {"missing clip first", Action::SetClipFilter{ClipId{999'999}, models::Filter{"nope", 0.5f}},
       "unknown clip: ClipId#999999"},
      {"unknown filter", Action::SetClipFilter{media, models::Filter{"nope", 0.5f}},
       "invalid parameter: unknown filter 'nope'"},
      {"filter intensity", Action::SetClipFilter{media, models::Filter{"vivid", std::nextafter(1.0f, 2.0f)}},
       "invalid parameter: filter intensity = 1.0000001 out of range [0, 1]"},
      {"filter on text", Action::SetClipFilter{words, models::Filter{"vivid", 1.0f}}, "ok"},
      {"filter on audio", Action::SetClipFilter{sound, models::Filter{"vivid", 0.0f}}, on_audio},
      {"blank LUT", Action::SetClipLut{media, models::Lut{" \t ", 0.5f}}, "invalid parameter: empty LUT path"},
      {"LUT to no file", Action::SetClipLut{media, models::Lut{"/nowhere/look.cube", 0.5f}}, "ok"},
      {"mask on text", Action::SetClipMask{words, models::Mask{}},
       "invalid parameter: a mask requires a media-backed clip"},
      {"mask on audio media", Action::SetClipMask{sound, models::Mask{}}, on_audio},
      {"mask feather", Action::SetClipMask{media, models::Mask{models::MaskKind::Star, 1.5f, true}},
       "invalid parameter: mask feather = 1.5 out of range [0, 1]"},
      {"chroma on text", Action::SetClipChroma{words, std::nullopt},
       "invalid parameter: chroma key requires a media-backed clip"},
      {"chroma shadow", Action::SetClipChroma{media, models::ChromaKey{{0, 255, 0}, 0.5f, -0.5f}},
       "invalid parameter: chroma shadow = -0.5 out of range [0, 1]"},
      {"stabilise text", Action::SetClipStabilize{words, models::StabilizeLevel::Smooth},
       "invalid parameter: stabilization requires a media-backed clip"},
      {"stabilise a still", Action::SetClipStabilize{still, models::StabilizeLevel::Smooth},
       "invalid parameter: stabilization requires video (stills have no motion)"},
      {"unstabilise a still", Action::SetClipStabilize{still, std::nullopt},
       "invalid parameter: stabilization requires video (stills have no motion)"},
      {"unknown animation", Action::SetClipAnimation{media, models::AnimationSlot::In, models::AnimationRef{"nope"}},
       "invalid parameter: unknown animation 'nope'"},
      {"wrong slot", Action::SetClipAnimation{media, models::AnimationSlot::Out, models::AnimationRef{"fade_in"}},
       "invalid parameter: animation 'fade_in' does not fit that slot"},
      {"text preset on media",
       Action::SetClipAnimation{media, models::AnimationSlot::Combo, models::AnimationRef{"typewriter"}},
       "invalid parameter: animation 'typewriter' is a text preset"},
      {"text preset on text",
       Action::SetClipAnimation{words, models::AnimationSlot::Combo, models::AnimationRef{"typewriter"}}, "ok"},
      {"animation on audio", Action::SetClipAnimation{sound, models::AnimationSlot::In, std::nullopt}, on_audio},
  };
  for (Case& c : cases) {
    const std::string before = b.bytes();
    const std::string got = error_of(b.engine.apply(std::move(c.action)));
    EXPECT_EQ(got, c.error) << c.name;
    if (got != "ok") {
      EXPECT_EQ(b.bytes(), before) << c.name << ": a refused edit changes nothing";
    }
  }
}

TEST(ClipLook, ComboAndEntranceExitExcludeEachOther) {
  Bench b;
  const ClipId clip = b.clip(b.track(), 0, 30);
  auto set = [&](models::AnimationSlot slot, std::optional<std::string> id) {
    std::optional<models::AnimationRef> ref;
    if (id) ref = models::AnimationRef{*id};
    ASSERT_TRUE(b.engine.apply(Action::SetClipAnimation{clip, slot, ref}));
  };
  set(models::AnimationSlot::In, "fade_in");
  set(models::AnimationSlot::Out, "fade_out");
  set(models::AnimationSlot::Combo, "pulse");
  EXPECT_FALSE(b.at(clip).animation_in);
  EXPECT_FALSE(b.at(clip).animation_out);
  EXPECT_EQ(b.at(clip).animation_combo, models::AnimationRef{"pulse"});

  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.at(clip).animation_in, models::AnimationRef{"fade_in"}) << "undo restores the slots it cleared";
  EXPECT_EQ(b.at(clip).animation_out, models::AnimationRef{"fade_out"});
  ASSERT_TRUE(history_redo(b.engine));

  set(models::AnimationSlot::In, "zoom_in");
  EXPECT_FALSE(b.at(clip).animation_combo);
  set(models::AnimationSlot::Out, "drop");
  set(models::AnimationSlot::Out, std::nullopt);
  EXPECT_EQ(b.at(clip).animation_in, models::AnimationRef{"zoom_in"}) << "clearing touches no other slot";
}

TEST(ClipAudio, VolumeFadesAndFlags) {
  Bench b;
  const auto video = b.track();
  const auto audio = b.track(TrackKind::Audio);
  const auto text = b.track(TrackKind::Text);
  const ClipId clip = b.clip(video, 0, 30);
  const ClipId sound = b.clip(audio, 0, 30);
  const ClipId words = add_text(b, text, 0, 30);
  const std::string volume_text = "invalid parameter: volume must be between 0 and 10";

  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case cases[] = {
      {"volume 10", Action::SetClipAudio{clip, 10.0f, ticks(0), ticks(0)}, "ok"},
      {"just above 10", Action::SetClipAudio{clip, std::nextafter(10.0f, 11.0f), ticks(0), ticks(0)}, volume_text},
      {"negative", Action::SetClipAudio{clip, -0.5f, ticks(0), ticks(0)}, volume_text},
      {"NaN", Action::SetClipAudio{clip, std::nanf(""), ticks(0), ticks(0)}, volume_text},
      {"narrowed to inf", Action::SetClipAudio{clip, static_cast<float>(1e39), ticks(0), ticks(0)}, volume_text},
      {"fade rate before media test", Action::SetClipAudio{words, std::nullopt, ticks(1, {25, 1}), ticks(0)},
       "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }"},
      {"fades on text", Action::SetClipAudio{words, std::nullopt, ticks(0), ticks(0)},
       "invalid parameter: volume requires a media-backed clip"},
      {"fade as long as the clip, twice", Action::SetClipAudio{clip, std::nullopt, ticks(30), ticks(30)}, "ok"},
      {"fade one tick longer", Action::SetClipAudio{clip, std::nullopt, ticks(31), ticks(0)},
       "invalid parameter: fade_in (31 ticks) is longer than the clip (30 ticks)"},
      {"negative fade out", Action::SetClipAudio{clip, std::nullopt, ticks(0), ticks(-1)},
       "invalid parameter: fade_out must be ≥ 0"},
      {"pitch on text", Action::SetClipPitch{words, false},
       "invalid parameter: pitch lock requires a media-backed clip"},
      {"denoise on text", Action::SetDenoise{words, true},
       "invalid parameter: noise reduction requires a media-backed clip"},
      {"denoise audio media", Action::SetDenoise{sound, true}, "ok"},
      {"role on a video lane", Action::SetAudioRole{clip, models::AudioRole::Music},
       fmt::format("track {} (Video) cannot hold this clip", video)},
      {"role on an audio lane", Action::SetAudioRole{sound, models::AudioRole::Voiceover}, "ok"},
      {"beats of text", Action::ClearBeats{words}, "invalid parameter: beats require a media-backed clip"},
  };
  for (Case& c : cases) EXPECT_EQ(error_of(b.engine.apply(std::move(c.action))), c.error)
      << c.name;
  EXPECT_EQ(b.at(sound).audio_role, models::AudioRole::Voiceover);
  EXPECT_TRUE(b.at(sound).denoise);

  // Fades alone keep a keyframed volume; a volume replaces the keyframes.
  ASSERT_TRUE(b.engine.apply(Action::SetParamKeyframe{clip, ParamTarget{ParamTarget::Volume{}}, ticks(5),
                                                      models::ParamValue{models::ParamValue::Scalar{0.5f}}, {}}));
  ASSERT_TRUE(b.engine.apply(Action::SetClipAudio{clip, std::nullopt, ticks(3), ticks(4)}));
  EXPECT_FALSE(b.at(clip).volume.is_constant());
  EXPECT_EQ(b.at(clip).fade_in, 3);
  ASSERT_TRUE(b.engine.apply(Action::SetClipAudio{clip, 2.0f, ticks(3), ticks(4)}));
  EXPECT_EQ(b.at(clip).volume, models::Param<float>::constant(2.0f));
}

TEST(ClipAudio, BeatsAreKeptInsideTheSourceAndClearedUndoably) {
  Bench b;
  const ClipId clip = b.clip(b.track(), 0, 30, 100);
  auto previous = models::set_beats(b.engine.project, clip, {99, 100, 100, 130});
  ASSERT_TRUE(previous);
  EXPECT_EQ(b.at(clip).beats, (std::vector<std::int64_t>{100}));
  ASSERT_TRUE(b.engine.apply(Action::ClearBeats{clip}));
  EXPECT_TRUE(b.at(clip).beats.empty());
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.at(clip).beats, (std::vector<std::int64_t>{100}));
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_TRUE(b.at(clip).beats.empty());
}

TEST(ClipEffects, ChainEditsAndParameterRefusals) {
  Bench b;
  const auto video = b.track();
  const auto audio = b.track(TrackKind::Audio);
  const ClipId clip = b.clip(video, 0, 30);
  const ClipId sound = b.clip(audio, 0, 30);
  for (const char* id : {"gaussian_blur", "vignette", "sharpen"}) ASSERT_TRUE(b.engine.apply(Action::AddEffect{clip, id}));
  auto chain = [&] {
    std::vector<std::string> ids;
    for (const auto& e : b.at(clip).effects) ids.push_back(e.effect_id);
    return ids;
  };
  ASSERT_TRUE(b.engine.apply(Action::MoveEffect{clip, 0, 2}));
  EXPECT_EQ(chain(), (std::vector<std::string>{"vignette", "sharpen", "gaussian_blur"}));
  ASSERT_TRUE(b.engine.apply(Action::RemoveEffect{clip, 1}));
  EXPECT_EQ(chain(), (std::vector<std::string>{"vignette", "gaussian_blur"}));
  ASSERT_TRUE(b.engine.apply(Action::SetEffectParam{clip, 1, 0, 10.0f}));
  EXPECT_EQ(b.at(clip).effects[1].params.at("radius"), models::Param<float>::constant(10.0f));

  const auto scalar = [](float v) { return models::ParamValue{models::ParamValue::Scalar{v}}; };
  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case cases[] = {
      {"unknown effect", Action::AddEffect{clip, "nope"}, "invalid parameter: unknown effect 'nope'"},
      {"effect on audio", Action::AddEffect{sound, "vignette"},
       fmt::format("track {} (Audio) cannot hold this clip", audio)},
      {"from index", Action::MoveEffect{clip, 2, 0},
       "invalid parameter: effect from index 2 out of range for chain length 2"},
      {"to index", Action::MoveEffect{clip, 0, 5}, "invalid parameter: effect to index 5 out of range for chain length 2"},
      {"remove index", Action::RemoveEffect{clip, 1ull << 40}, "invalid parameter: effect index 1099511627776 out of range"},
      {"param index", Action::SetEffectParam{clip, 0, 3, 0.5f},
       "invalid parameter: effect 'vignette' has no parameter at index 3"},
      {"param range", Action::SetEffectParam{clip, 1, 0, 65.0f}, "invalid parameter: radius = 65 out of range [0, 64]"},
      {"narrowed to inf", Action::SetEffectParam{clip, 1, 0, static_cast<float>(-1e39)},
       "invalid parameter: radius = -inf out of range [0, 64]"},
      {"speed is no property", Action::SetParamConstant{clip, ParamTarget{ParamTarget::Speed{}}, scalar(1.0f)},
       "invalid parameter: parameter is not a clip transform property"},
      {"keyframe outside the clip",
       Action::SetParamKeyframe{clip, ParamTarget{ParamTarget::Opacity{}}, ticks(30), scalar(0.5f), {}},
       fmt::format("invalid parameter: keyframe position 30 is outside clip {}", clip)},
      {"volume on audio", Action::SetParamConstant{sound, ParamTarget{ParamTarget::Volume{}}, scalar(3.0f)}, "ok"},
      {"opacity on audio", Action::SetParamConstant{sound, ParamTarget{ParamTarget::Opacity{}}, scalar(0.5f)},
       fmt::format("track {} (Audio) cannot hold this clip", audio)},
      {"no keyframe to remove", Action::RemoveParamKeyframe{clip, ParamTarget{ParamTarget::Volume{}}, ticks(4)},
       "invalid parameter: no volume keyframe at 4 to remove"},
      {"shape of media", Action::SetParamConstant{clip, ParamTarget{ParamTarget::Shape{}}, scalar(4.0f)},
       "invalid parameter: shape parameters apply only to generated clips"},
  };
  for (Case& c : cases) EXPECT_EQ(error_of(b.engine.apply(std::move(c.action))), c.error) << c.name;

  // A keyframe, then its removal, leaves a constant of its value.
  const ParamTarget effect{ParamTarget::Effect{1, 0}};
  ASSERT_TRUE(b.engine.apply(Action::SetParamKeyframe{clip, effect, ticks(5), scalar(20.0f), {}}));
  ASSERT_TRUE(b.engine.apply(Action::SetParamKeyframe{clip, effect, ticks(9), scalar(30.0f), {}}));
  EXPECT_EQ(b.at(clip).effects[1].params.at("radius").keyframes().size(), 2u);
  ASSERT_TRUE(b.engine.apply(Action::RemoveParamKeyframe{clip, effect, ticks(9)}));
  ASSERT_TRUE(b.engine.apply(Action::RemoveParamKeyframe{clip, effect, ticks(5)}));
  EXPECT_EQ(b.at(clip).effects[1].params.at("radius"), models::Param<float>::constant(20.0f));
}

TEST(ClipCrop, EdgesAreCheckedTogether) {
  Bench b;
  const ClipId clip = b.clip(b.track(), 0, 30);
  const std::string inside = "invalid parameter: crop: kept region must lie inside the frame";
  struct Case {
    models::CropRect crop;
    std::string error;
    const char* why;
  };
  const Case cases[] = {
      {{0.25f, 0.0f, 0.5f, 1.0f}, "ok", "a quarter off each side"},
      {{0.6f, 0.0f, 0.5f, 1.0f}, inside, "left 0.6 and right -0.1: the edges cross"},
      {{0.0f, 0.7f, 1.0f, 0.4f}, inside, "top and bottom overlap"},
      {{0.5f, 0.0f, 0.0f, 1.0f}, "invalid parameter: crop: kept region must be at least 0.01 per axis",
       "left + right = 1 keeps nothing"},
      {{0.0f, 0.0f, 1.0f, -0.5f}, "invalid parameter: crop: kept region must be at least 0.01 per axis",
       "a negative kept size"},
      {{static_cast<float>(1e39), 0.0f, 1.0f, 1.0f}, "invalid parameter: crop: non-finite component",
       "narrowed to inf"},
  };
  for (const Case& c : cases) {
    const std::string before = b.bytes();
    const std::string got = error_of(b.engine.apply(Action::SetClipCrop{clip, c.crop, true, false}));
    EXPECT_EQ(got, c.error) << c.why;
    if (got != "ok") {
      EXPECT_EQ(b.bytes(), before) << c.why;
    }
  }
  EXPECT_TRUE(b.at(clip).flip_h);
}

TEST(ClipContent, GeneratorsSlotsAndMedia) {
  Bench b;
  const auto video = b.track();
  const auto audio = b.track(TrackKind::Audio);
  const auto text = b.track(TrackKind::Text);
  const auto sticker = b.track(TrackKind::Sticker);
  const ClipId clip = b.clip(video, 0, 30);
  const ClipId words = add_text(b, text, 0, 30);
  const ClipId sound = b.clip(audio, 0, 30);
  const ClipId sticker_clip = created(b.engine.apply(
      Action::AddGenerated{sticker, models::Generator{models::Generator::Sticker{"star"}}, span(0, 10)}));

  models::Generator::Text neon{"glow", {}};
  neon.style.effect_preset = "neon";
  ASSERT_TRUE(b.engine.apply(Action::SetGenerator{words, models::Generator{neon}}));
  const auto& style = b.at(words).content.get_if<models::ClipSource::Generated>()->generator.get_if<
      models::Generator::Text>()->style;
  EXPECT_TRUE(style.stroke && style.shadow) << "the preset's stroke and shadow are taken over";

  models::Generator::Text bogus{"x", {}};
  bogus.style.effect_preset = "nope";
  models::Replaceable audio_slot{1, models::SlotMedia::AudioOnly, std::nullopt};
  models::Replaceable any_slot{2, models::SlotMedia::Any, std::string("hero")};
  struct Case {
    const char* name;
    Action action;
    std::string error;
  };
  Case cases[] = {
      {"unknown text effect", Action::AddGenerated{text, models::Generator{bogus}, span(40, 10)},
       "invalid parameter: unknown text effect 'nope'"},
      {"zero length", Action::AddGenerated{text, models::Generator{neon}, span(40, 0)},
       "invalid time range (negative or zero duration where positive required)"},
      {"text on a sticker lane", Action::AddGenerated{sticker, models::Generator{neon}, span(40, 10)},
       fmt::format("track {} (Sticker) cannot hold this clip", sticker)},
      {"sticker to solid colour", Action::SetGenerator{sticker_clip, models::Generator{models::Generator::SolidColor{}}},
       "ok"},
      {"text on a sticker lane via set", Action::SetGenerator{sticker_clip, models::Generator{neon}},
       fmt::format("track {} (Sticker) cannot hold this clip", sticker)},
      {"generator over media", Action::SetGenerator{clip, models::Generator{neon}},
       fmt::format("track {} (Video) cannot hold this clip", video)},
      {"editable media", Action::SetTextEditable{clip, true},
       "invalid parameter: text editability applies only to text generator clips"},
      {"editable text", Action::SetTextEditable{words, true}, "ok"},
      {"slot on text", Action::SetReplaceable{words, any_slot},
       "invalid parameter: replaceable slots apply only to media clips"},
      {"audio slot on video", Action::SetReplaceable{clip, audio_slot},
       "invalid parameter: a AudioOnly slot cannot sit on a Video track"},
      {"any slot on audio", Action::SetReplaceable{sound, any_slot},
       "invalid parameter: a Any slot cannot sit on a Audio track"},
      {"slot", Action::SetReplaceable{clip, any_slot}, "ok"},
      {"clear a slot anywhere", Action::SetReplaceable{words, std::nullopt}, "ok"},
      {"replace media", Action::ReplaceClipMedia{clip, b.video, span(500, 10)}, "ok"},
  };
  for (Case& c : cases) EXPECT_EQ(error_of(b.engine.apply(std::move(c.action))), c.error) << c.name;
  EXPECT_EQ(b.at(clip).replaceable, any_slot);
  EXPECT_EQ(b.at(clip).content, (models::ClipSource{models::ClipSource::Media{b.video, span(500, 10)}}));
  EXPECT_EQ(b.place(clip), span(0, 30)) << "the timeline range stays";
}

}  // namespace
}  // namespace morvane::engine
