// Every in-place clip edit, content edit and compound edit, undone and
// redone: the project file's bytes after an undo equal those before the
// edit, and after a redo those after it.

#include <gtest/gtest.h>

#include <functional>

#include "models/project_timing.hpp"
#include "tests/engine/round_trip.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::TrackKind;

models::ParamValue scalar(float v) { return models::ParamValue{models::ParamValue::Scalar{v}}; }

// A video lane with clips a [0,30) and b [30,60) (b with beats and an
// effect), an audio lane with e [0,30) (its volume keyframed at 8), a text
// lane with t [0,30) and a sticker lane with s [0,10).
struct Scene {
  Bench b;
  models::TrackId v1, audio, text, stickers;
  models::ClipId a, bb, e, t, s;

  Scene() {
    v1 = b.track(TrackKind::Video, "V1");
    audio = b.track(TrackKind::Audio, "A1");
    text = b.track(TrackKind::Text, "T1");
    stickers = b.track(TrackKind::Sticker, "S1");
    a = b.clip(v1, 0, 30, 0);
    bb = b.clip(v1, 30, 30, 100);
    e = b.clip(audio, 0, 30, 0);
    t = generated(text, models::Generator::Text{"hello", {}}, 30);
    s = generated(stickers, models::Generator::Sticker{"star"}, 10);
    EXPECT_TRUE(models::set_beats(b.engine.project, bb, {110, 120}));
    EXPECT_TRUE(b.engine.apply(Action::AddEffect{bb, "gaussian_blur"}));
    EXPECT_TRUE(b.engine.apply(Action::AddEffect{bb, "vignette"}));
    EXPECT_TRUE(b.engine.apply(
        Action::SetParamKeyframe{e, ParamTarget{ParamTarget::Volume{}}, ticks(8), scalar(0.5f), {}}));
  }

  models::ClipId generated(models::TrackId lane, models::Generator g, std::int64_t length) {
    auto out = b.engine.apply(Action::AddGenerated{lane, std::move(g), span(0, length)});
    EXPECT_TRUE(out.has_value());
    return std::get<EditChange::Created>(out->edit()->value).clip;
  }
};

struct Case {
  const char* name;
  std::function<Action(const Scene&)> action;
};

const Case cases[] = {
    {"filter", [](const Scene& s) { return Action::SetClipFilter{s.a, models::Filter{"vivid", 0.5f}}; }},
    {"lut", [](const Scene& s) { return Action::SetClipLut{s.a, models::Lut{"/looks/a.cube", 1.0f}}; }},
    {"mask", [](const Scene& s) { return Action::SetClipMask{s.a, models::Mask{models::MaskKind::Heart, 0.2f, true}}; }},
    {"chroma", [](const Scene& s) { return Action::SetClipChroma{s.a, models::ChromaKey{{0, 255, 0}, 0.4f, 0.1f}}; }},
    {"adjustments", [](const Scene& s) { return Action::SetClipAdjustments{s.a, {0.5f, -1.0f, 1.0f, 0.0f, 0.25f}}; }},
    {"animation", [](const Scene& s) {
       return Action::SetClipAnimation{s.a, models::AnimationSlot::Combo, models::AnimationRef{"pulse"}};
     }},
    {"stabilize", [](const Scene& s) { return Action::SetClipStabilize{s.a, models::StabilizeLevel::MaxSmooth}; }},
    {"audio", [](const Scene& s) { return Action::SetClipAudio{s.a, 0.5f, ticks(3), ticks(4)}; }},
    {"pitch", [](const Scene& s) { return Action::SetClipPitch{s.a, false}; }},
    {"denoise", [](const Scene& s) { return Action::SetDenoise{s.e, true}; }},
    {"speed", [](const Scene& s) { return Action::SetClipSpeed{s.bb, {2, 1}, true}; }},
    {"speed curve", [](const Scene& s) { return Action::SetSpeedCurve{s.bb, models::Param<float>::constant(3.0f)}; }},
    {"audio role", [](const Scene& s) { return Action::SetAudioRole{s.e, models::AudioRole::Music}; }},
    {"clear beats", [](const Scene& s) { return Action::ClearBeats{s.bb}; }},
    {"add effect", [](const Scene& s) { return Action::AddEffect{s.a, "sharpen"}; }},
    {"remove effect", [](const Scene& s) { return Action::RemoveEffect{s.bb, 0}; }},
    {"move effect", [](const Scene& s) { return Action::MoveEffect{s.bb, 1, 0}; }},
    {"effect param", [](const Scene& s) { return Action::SetEffectParam{s.bb, 0, 0, 12.0f}; }},
    {"transform", [](const Scene& s) {
       return Action::SetClipTransform{s.a, models::ClipTransform{{0.1f, 0.2f}, {0.5f, 0.5f}, 2.0f, 45.0f, 0.5f},
                                       std::nullopt};
     }},
    {"param keyframe", [](const Scene& s) {
       return Action::SetParamKeyframe{s.a, ParamTarget{ParamTarget::Opacity{}}, ticks(5), scalar(0.25f), {}};
     }},
    {"remove param keyframe", [](const Scene& s) {
       return Action::RemoveParamKeyframe{s.e, ParamTarget{ParamTarget::Volume{}}, ticks(8)};
     }},
    {"param constant", [](const Scene& s) {
       return Action::SetParamConstant{s.e, ParamTarget{ParamTarget::Volume{}}, scalar(4.0f)};
     }},
    {"add generated", [](const Scene& s) {
       return Action::AddGenerated{s.stickers, models::Generator{models::Generator::SolidColor{}}, span(20, 10)};
     }},
    {"set generator", [](const Scene& s) {
       return Action::SetGenerator{s.t, models::Generator{models::Generator::Text{"bye", {}}}};
     }},
    {"replace clip media", [](const Scene& s) { return Action::ReplaceClipMedia{s.a, s.b.video, span(900, 30)}; }},
    {"replaceable", [](const Scene& s) {
       return Action::SetReplaceable{s.a, models::Replaceable{3, models::SlotMedia::VideoOnly, "intro"}};
     }},
    {"text editable", [](const Scene& s) { return Action::SetTextEditable{s.t, true}; }},
    {"crop", [](const Scene& s) { return Action::SetClipCrop{s.a, models::CropRect{0.1f, 0.1f, 0.5f, 0.5f}, true, true}; }},
    {"freeze frame", [](const Scene& s) { return Action::FreezeFrame{s.a, ticks(10), ticks(15)}; }},
    {"extract audio", [](const Scene& s) { return Action::ExtractAudio{s.bb, std::nullopt}; }},
};

TEST(ClipEditRoundTrip, EveryEditRestoresTheProjectExactly) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    expect_round_trip(s.b, c.action(s));
  }
}

}  // namespace

std::vector<std::size_t> testing::clip_edit_round_trip_variants() {
  Scene s;
  std::vector<std::size_t> out;
  for (const Case& c : cases) out.push_back(c.action(s).value.index());
  return out;
}

}  // namespace morvane::engine
