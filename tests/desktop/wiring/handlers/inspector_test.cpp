// The look wiring: inspector, keyframe and effects edits as the exact
// commands they send, the catalogue lists and the font list.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/wiring/wire_inspector.hpp"
#include "tests/desktop/wiring/handlers/rig.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop {
namespace {

using testing::C;
using testing::WindowRig;

QVariantMap map(std::initializer_list<std::pair<const char*, QVariant>> items) {
  QVariantMap out;
  for (const auto& [key, value] : items) out.insert(QString::fromLatin1(key), value);
  return out;
}

TEST(CropRect, EachSideKeepsAHundredthOfTheFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float left, top, right, bottom;
    models::CropRect expected;
  };
  const Case cases[] = {
      {0.6F, 0.0F, 0.6F, 0.0F, {0.6F, 0.0F, 0.01F, 1.0F}},
      {0.1F, 0.2F, 0.3F, 0.4F, {0.1F, 0.2F, 1.0F - 0.1F - 0.3F, 1.0F - 0.2F - 0.4F}},
      {nan, 0.0F, 0.0F, 0.0F, {nan, 0.0F, 0.01F, 1.0F}},
      {0.0F, 0.0F, 0.0F, 2.0F, {0.0F, 0.0F, 1.0F, 0.01F}},
  };
  for (const Case& c : cases) {
    const models::CropRect got = crop_rect_from_insets(c.left, c.top, c.right, c.bottom);
    EXPECT_FLOAT_EQ(got.w, c.expected.w);
    EXPECT_FLOAT_EQ(got.h, c.expected.h);
    EXPECT_FLOAT_EQ(got.y, c.expected.y);
  }
}

TEST(Easing, IndexesOutsideTheTableAreLinear) {
  EXPECT_EQ(easing_from_index(0), models::Easing::linear());
  EXPECT_EQ(easing_from_index(1), models::Easing::ease_in());
  EXPECT_EQ(easing_from_index(2), models::Easing::ease_out());
  EXPECT_EQ(easing_from_index(3), models::Easing::ease_in_out());
  EXPECT_EQ(easing_from_index(4), models::Easing::bezier(0, 0, 0, 0));
  EXPECT_EQ(easing_from_index(7), models::Easing::linear());
  EXPECT_EQ(easing_from_index(-1), models::Easing::linear());
}

TEST(LookWiring, InspectorEditsSendOneCommandEach) {
  WindowRig rig;
  wire_look_callbacks(rig.ref, rig.preview, nullptr);
  ui::InspectorState& inspector = rig.globals().inspector();

  inspector.set_clip_crop(QStringLiteral("7"), map({{"left", 0.6}, {"right", 0.6}, {"top", 0.1}}), true, false);
  inspector.set_clip_fades(QStringLiteral("7"), map({{"fade_in", 1.5}, {"fade_out", 2.0}}));
  inspector.set_clip_audio(QStringLiteral("7"), map({{"volume", 0.5}, {"fade_in", 1.0}, {"fade_out", 0.0}}));
  inspector.set_clip_speed(QStringLiteral("7"), 1.5F, true);
  inspector.set_clip_animation(QStringLiteral("7"), QStringLiteral("out"), QStringLiteral("fade_out"));
  inspector.override_look(QStringLiteral("7"), map({{"filter", "warm"}, {"intensity", 0.4}, {"tick", 30},
                                                    {"contrast", 0.2}}));
  inspector.clear_override(12);
  inspector.clear_override_at(13);
  inspector.fit_clip(QStringLiteral("7"), true, 44);
  inspector.set_generator(QStringLiteral("8"), map({{"text", "Hi"}, {"font", "Sans"}, {"size", 40}}));
  inspector.set_speed_curve_point(QStringLiteral("7"), -1, 2.0F);  // refused by the handle

  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 10u);
  const auto* crop = sent[0].get_if<C::SetClipCrop>();
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->clip, "7");
  EXPECT_FLOAT_EQ(crop->crop.x, 0.6F);
  EXPECT_FLOAT_EQ(crop->crop.y, 0.1F);
  EXPECT_FLOAT_EQ(crop->crop.w, 0.01F);
  EXPECT_FLOAT_EQ(crop->crop.h, 0.9F);
  EXPECT_TRUE(crop->flip_h);
  EXPECT_FALSE(crop->flip_v);
  const auto* fades = sent[1].get_if<C::SetClipAudio>();
  ASSERT_NE(fades, nullptr);
  EXPECT_FALSE(fades->volume.has_value()) << "fades leave the volume alone";
  EXPECT_DOUBLE_EQ(fades->fade_in_s, 1.5);
  EXPECT_DOUBLE_EQ(fades->fade_out_s, 2.0);
  const auto* audio = sent[2].get_if<C::SetClipAudio>();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->volume, 0.5F);
  EXPECT_DOUBLE_EQ(audio->fade_in_s, 1.0);
  const auto* speed = sent[3].get_if<C::SetClipSpeed>();
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->num, 1500);
  EXPECT_EQ(speed->den, 1000);
  EXPECT_TRUE(speed->reversed);
  const auto* animation = sent[4].get_if<C::SetClipAnimation>();
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->slot, 1);
  EXPECT_EQ(animation->animation, "fade_out");
  const auto* look = sent[5].get_if<C::OverrideLook>();
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->filter, "warm");
  EXPECT_EQ(look->tick, 30);
  EXPECT_FLOAT_EQ(look->intensity, 0.4F);
  EXPECT_FLOAT_EQ(look->adjust.contrast, 0.2F);
  EXPECT_EQ(sent[6].get_if<C::ClearOverride>()->tick, 12);
  EXPECT_EQ(sent[7].get_if<C::ClearOverride>()->tick, 13);
  const auto* fit = sent[8].get_if<C::FitClip>();
  ASSERT_NE(fit, nullptr);
  EXPECT_TRUE(fit->fill);
  EXPECT_EQ(fit->tick, 44);
  const auto* generator = sent[9].get_if<C::SetGenerator>();
  ASSERT_NE(generator, nullptr);
  const auto* text = generator->generator.get_if<models::Generator::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->content, "Hi");
}

TEST(LookWiring, KeyframeNamesAreExactAndPairsSendBothComponents) {
  WindowRig rig;
  wire_look_callbacks(rig.ref, rig.preview, nullptr);
  ui::InspectorState& inspector = rig.globals().inspector();

  inspector.set_param_keyframe(QStringLiteral("3"), QStringLiteral("Position"), 10, 1.0F, 2.0F, 0);
  inspector.remove_param_keyframe(QStringLiteral("3"), QStringLiteral("speed"), 10);
  EXPECT_TRUE(rig.drained().empty());
  EXPECT_FALSE(morvane::testing::captured_logs("ignoring keyframe on unknown param").empty());
  EXPECT_FALSE(morvane::testing::captured_logs("ignoring keyframe removal on unknown param").empty());

  inspector.set_param_keyframe(QStringLiteral("3"), QStringLiteral("position"), 10, 0.25F, 0.75F, 4);
  inspector.set_param_keyframe(QStringLiteral("3"), QStringLiteral("opacity"), 11, 0.5F, 9.0F, 7);
  inspector.remove_param_keyframe(QStringLiteral("3"), QStringLiteral("anchor"), 12);
  rig.globals().keyframes().retime_keyframes(QStringLiteral("3"), 5, 9);
  rig.globals().keyframes().remove_keyframes(QStringLiteral("3"), 5);

  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 6u);
  const auto* x = sent[0].get_if<C::SetParamKeyframe>();
  const auto* y = sent[1].get_if<C::SetParamKeyframe>();
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->param, "position_x");
  EXPECT_FLOAT_EQ(x->value, 0.25F);
  EXPECT_EQ(y->param, "position_y");
  EXPECT_FLOAT_EQ(y->value, 0.75F);
  EXPECT_EQ(x->easing, models::Easing::bezier(0, 0, 0, 0));
  EXPECT_EQ(x->tick, 10);
  const auto* opacity = sent[2].get_if<C::SetParamKeyframe>();
  ASSERT_NE(opacity, nullptr);
  EXPECT_EQ(opacity->param, "opacity");
  EXPECT_EQ(opacity->easing, models::Easing::linear());
  EXPECT_EQ(sent[3].get_if<C::RemoveParamKeyframe>()->param, "anchor_x");
  EXPECT_EQ(sent[4].get_if<C::RetimeKeyframes>()->to, 9);
  EXPECT_EQ(sent[5].get_if<C::RemoveKeyframes>()->tick, 5);
}

TEST(LookWiring, NegativeEffectIndexesAreIgnoredNotClamped) {
  WindowRig rig;
  wire_look_callbacks(rig.ref, rig.preview, nullptr);
  ui::EffectsState& effects = rig.globals().effects();

  effects.remove_effect(QStringLiteral("4"), -3);
  effects.set_effect_param(QStringLiteral("4"), QStringLiteral("-1"), QStringLiteral("radius"), 2.0F);
  effects.set_effect_param(QStringLiteral("4"), QStringLiteral("x"), QStringLiteral("radius"), 2.0F);
  EXPECT_TRUE(rig.drained().empty());
  EXPECT_FALSE(morvane::testing::captured_logs("remove-effect ignored: negative effect index").empty());

  effects.remove_effect(QStringLiteral("4"), 1);
  effects.set_effect_param(QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("radius"), 2.0F);
  effects.add_transition({QStringLiteral("5"), QStringLiteral("6")}, QStringLiteral("wipe_left"));
  effects.set_transition(map({{"clip_id", "5"}}), 12);
  effects.remove_transition(QStringLiteral("5"));
  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].get_if<C::RemoveEffect>()->index, 1u);
  const auto* param = sent[1].get_if<C::SetEffectParam>();
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->index, 2u);
  EXPECT_EQ(param->param, "radius");
  EXPECT_EQ(sent[2].get_if<C::AddTransition>()->clip, "5");
  EXPECT_EQ(sent[3].get_if<C::SetTransition>()->clip, "5");
  EXPECT_EQ(sent[3].get_if<C::SetTransition>()->duration, 12);
  EXPECT_EQ(sent[4].get_if<C::RemoveTransition>()->clip, "5");
}

TEST(LookWiring, CatalogueListsFillBothPanels) {
  WindowRig rig;
  wire_look_callbacks(rig.ref, rig.preview, nullptr);
  ui::InspectorState& inspector = rig.globals().inspector();
  ui::EffectsState& effects = rig.globals().effects();
  EXPECT_EQ(inspector.look_presets().size(), 10);
  EXPECT_EQ(inspector.in_animations().size(), 5);
  EXPECT_EQ(inspector.out_animations().size(), 5);
  EXPECT_EQ(inspector.combo_animations().size(), 5);
  EXPECT_EQ(inspector.text_combo_animations().size(), 11);
  EXPECT_EQ(effects.effects().size(), 10);
  EXPECT_EQ(effects.transitions().size(), 8);
  ASSERT_EQ(effects.shapes().size(), 8);
  const QVariantMap grain = effects.effects()[6].toMap();
  EXPECT_EQ(grain.value(QStringLiteral("id")).toString(), QStringLiteral("grain"));
  EXPECT_EQ(grain.value(QStringLiteral("label")).toString(), QStringLiteral("Film Grain"));
  for (const QVariant& row : effects.shapes()) {
    EXPECT_FALSE(row.toMap().value(QStringLiteral("image")).value<QImage>().isNull())
        << row.toMap().value(QStringLiteral("id")).toString().toStdString();
  }
}

TEST(FontFamilies, SetOnceOnTheUiThreadWhileTheWindowLives) {
  WindowRig rig;
  rig.globals().inspector().set_font_families({QStringLiteral("Old")});
  apply_font_families(rig.ref, {});
  EXPECT_TRUE(rig.globals().inspector().font_families().isEmpty()) << "an empty list sets an empty model";
  apply_font_families(rig.ref, {"B", "A"});
  EXPECT_EQ(rig.globals().inspector().font_families(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));

  const app::WindowRef ref = rig.ref;
  rig.window.reset();
  apply_font_families(ref, {"C"});  // the window closed: nothing happens
}

}  // namespace
}  // namespace morvane::desktop
