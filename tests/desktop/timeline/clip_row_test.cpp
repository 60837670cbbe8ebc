#include "desktop/timeline/clip_row.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/timeline/projection.hpp"
#include "tests/desktop/timeline/fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;
using models::Generator;
using models::Keyframe;
using models::Param;
using models::Rational;
using models::TrackKind;

struct ClipRowTest : ::testing::Test {
  models::Project project = models::Project::make("Rows", 30, 1);
  models::Track& video = add_track(project, TrackKind::Video, "V", true);
  models::Track& audio = add_track(project, TrackKind::Audio, "A");
  models::Track& stickers = add_track(project, TrackKind::Sticker, "S");

  ClipRow row_of(const models::Clip& clip, TrackKind kind = TrackKind::Video, const ContentSizes& sizes = {}) {
    return build_clip_row(project, clip, kind, sizes);
  }
};

TEST_F(ClipRowTest, NamesAndKindLabelsByContent) {
  const models::MediaId shot = add_media(project, video_source("cuts/beach.mp4", 300));
  models::Generator::Shape ellipse;
  ellipse.shape = models::Shape::Ellipse{};
  models::Generator::Shape star;
  star.shape = models::Shape::Star{5};
  struct Case {
    models::Clip clip;
    std::string name;
    std::string kind_label;
  };
  std::vector<Case> cases;
  cases.push_back({media_clip(shot, span(0, 30), span(0, 30)), "beach", ""});
  cases.push_back({generated_clip(Generator::Text{"Hello", {}}, span(0, 30)), "Text", "text"});
  cases.push_back({generated_clip(Generator::SolidColor{{1, 2, 3, 4}}, span(0, 30)), "Solid", "solid"});
  cases.push_back({generated_clip(ellipse, span(0, 30)), "Shape", "ellipse"});
  cases.push_back({generated_clip(star, span(0, 30)), "Shape", "rect"});
  cases.push_back({generated_clip(Generator::Sticker{"heart"}, span(0, 30)), "Heart", "sticker"});
  cases.push_back({generated_clip(Generator::Sticker{"no-such"}, span(0, 30)), "Sticker", ""});
  cases.push_back({generated_clip(Generator::Lottie{"fx/a.json", 10, 10}, span(0, 30)), "a", "sticker"});
  cases.push_back({generated_clip(Generator::Lottie{"fx/", 10, 10}, span(0, 30)), "Animation", "sticker"});
  cases.push_back({generated_clip(Generator::Lottie{"fx/..", 10, 10}, span(0, 30)), "Animation", "sticker"});
  cases.push_back({generated_clip(Generator::Lottie{"fx/\xC3.json", 10, 10}, span(0, 30)), "Animation", "sticker"});
  cases.push_back({generated_clip(Generator::Effect{}, span(0, 30)), "Effect", ""});
  cases.push_back({generated_clip(Generator::Filter{}, span(0, 30)), "Filter", ""});
  cases.push_back({generated_clip(Generator::Adjustment{}, span(0, 30)), "Adjustment", ""});
  for (const Case& c : cases) {
    const ClipRow row = row_of(c.clip);
    EXPECT_EQ(row.name, c.name);
    EXPECT_EQ(row.kind_label, c.kind_label) << c.name;
    EXPECT_EQ(row.id, std::to_string(c.clip.id.value));
  }
}

TEST_F(ClipRowTest, MediaOutsideThePoolKeepsItsIdButHasNoRoomOrSize) {
  const models::Clip clip = media_clip(models::MediaId{987654}, span(10, 30), span(0, 30));
  const ClipRow row = row_of(clip);
  EXPECT_EQ(row.name, "Clip " + std::to_string(clip.id.value));
  EXPECT_EQ(row.media_id, "987654");
  EXPECT_EQ(row.head_room, 0);
  EXPECT_EQ(row.tail_room, 0);
  EXPECT_EQ(row.source_width, 0);
  EXPECT_EQ(row.source_height, 0);
  EXPECT_FALSE(row.has_audio);
}

TEST_F(ClipRowTest, TrimRoomInTimelineFrames) {
  struct Case {
    Rational media_rate;
    Rational timeline_rate;
    std::int64_t media_frames;
    std::int64_t source_start;
    std::int64_t source_length;
    bool still;
    std::int32_t head;
    std::int32_t tail;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{30, 1}, {30, 1}, 100, 10, 50, false, 10, 40, "same rate: frames as they are"},
      {{24, 1}, {30, 1}, 100, 10, 48, false, 11, 51, "24 to 30: one frame less, then scaled"},
      {{30, 1}, {24, 1}, 100, 3, 30, false, 1, 53, "30 to 24 steps back while the way back overshoots"},
      {{30, 1}, {30, 1}, 100, 0, 100, false, 0, 0, "nothing left either side"},
      {{0, 1}, {30, 1}, 100, 10, 50, false, 0, 0, "a media rate of zero has no room"},
      {{30, 1}, {0, 1}, 100, 10, 50, false, 0, 0, "a timeline rate of zero has no room"},
      {{30, 1}, {30, 1}, 0, 0, 1, true, unlimited_room, unlimited_room, "stills never run out"},
  };
  for (const Case& c : cases) {
    models::Project p = models::Project::make("Trim", c.timeline_rate.num, c.timeline_rate.den);
    models::MediaSource media = video_source("m.mp4", c.media_frames, c.media_rate);
    media.is_image = c.still;
    const models::MediaId id = add_media(p, media);
    const models::Clip clip = media_clip(id, span(c.source_start, c.source_length, c.media_rate), span(0, 30));
    const ClipRow row = build_clip_row(p, clip, TrackKind::Video, {});
    EXPECT_EQ(row.head_room, c.head) << c.why;
    EXPECT_EQ(row.tail_room, c.tail) << c.why;
  }
  const ClipRow text = row_of(generated_clip(Generator::Text{}, span(0, 30)));
  EXPECT_EQ(text.head_room, unlimited_room);
  EXPECT_EQ(text.tail_room, unlimited_room);
}

TEST(ClipText, DurationText) {
  struct Case {
    std::int64_t ticks;
    Rational rate;
    std::string text;
  };
  const std::vector<Case> cases = {
      {600, {30, 1}, "20.0s"},   {1800, {30, 1}, "1:00"},   {108150, {30, 1}, "1:00:05"},
      {135, {30, 1}, "4.5s"},    {0, {30, 1}, "0.0s"},      {1799, {30, 1}, "60.0s"},
      {1965, {30, 1}, "1:06"}, {-30, {30, 1}, "0.0s"},    {30, {0, 1}, "0.0s"},
      {107985, {30, 1}, "1:00:00"},
  };
  // From a minute on, whole seconds round halves away from zero (1965, 107985).
  for (const Case& c : cases) EXPECT_EQ(clip_duration_text(c.ticks, c.rate), c.text) << c.ticks;
}

Param<float> flat_curve(float value) {
  return Param<float>::keyframed({Keyframe<float>{0, value, {}}, Keyframe<float>{1000, value, {}}});
}

TEST(ClipText, SpeedBadges) {
  struct Case {
    Rational speed;
    bool reversed;
    Param<float> curve;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{2, 2}, false, Param<float>::constant(1.0f), ""},
      {{3, 2}, true, Param<float>::constant(1.0f), "1.5x R"},
      {{1, 1}, true, Param<float>::constant(1.0f), "R"},
      {{1, 1}, false, flat_curve(0.5f), "~0.5x"},
      {{2, 1}, false, flat_curve(0.4f), "~0.8x"},
      {{2, 1}, false, Param<float>::constant(1.0f), "2x"},
      {{1, 4}, false, Param<float>::constant(1.0f), "0.25x"},
      {{1, 3}, false, Param<float>::constant(1.0f), "0.33x"},
      {{0, 1}, false, Param<float>::constant(1.0f), ""},
      {{1, 1}, false, Param<float>::constant(2.0f), "~2x"},
  };
  for (const Case& c : cases) {
    models::Clip clip = generated_clip(Generator::Text{}, span(0, 30));
    clip.speed = c.speed;
    clip.reversed = c.reversed;
    clip.speed_curve = c.curve;
    EXPECT_EQ(clip_speed_text(clip), c.text) << c.speed.num << "/" << c.speed.den;
  }
}

TEST(ClipText, VolumeEnvelope) {
  models::Clip clip = generated_clip(Generator::Text{}, span(0, 49));
  EXPECT_EQ(clip_volume_path(clip), "") << "a constant volume draws no envelope";
  clip.volume = Param<float>::keyframed({Keyframe<float>{0, 0.0f, {}}, Keyframe<float>{48, 2.0f, {}}});
  const std::string path = clip_volume_path(clip);
  EXPECT_TRUE(path.starts_with("M 0.0 1000.0 L 20.8 979.2 L 41.7 958.3")) << path;
  EXPECT_TRUE(path.ends_with(" L 1000.0 0.0")) << path;
  std::size_t points = 0;
  for (std::size_t at = path.find(" L "); at != std::string::npos; at = path.find(" L ", at + 1)) ++points;
  EXPECT_EQ(points, 48u);
}

TEST(ClipText, LutNames) {
  struct Case {
    std::string path;
    std::string stem;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"luts/morvane-teal_orange.cube", "morvane-teal_orange", "Teal Orange"},
      {"teal.cube", "teal", "Teal"},
      {"morvane-.cube", "morvane-", ""},
      {"Morvane-film.cube", "Morvane-film", "Morvane Film"},
      {"my lut--v2_.cube", "my lut--v2_", "My Lut V2"},
      {"é_grade.cube", "é_grade", "É Grade"},
      {"luts/", "luts/", "Luts/"},
      {"\xFF.cube", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const auto [stem, name] = lut_display(c.path);
    EXPECT_EQ(stem, c.stem) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST_F(ClipRowTest, TimingFadesBeatsAndSource) {
  const models::MediaId shot = add_media(project, video_source("m.mp4", 300));
  models::Clip clip = media_clip(shot, span(60, 90), span(30, 90));
  clip.fade_in = 15;
  clip.fade_out = 45;
  clip.beats = {60, 105, 400};
  clip.link = 77;
  const ClipRow row = row_of(clip);
  EXPECT_EQ(row.start, 30);
  EXPECT_EQ(row.timeline_start, 30);
  EXPECT_EQ(row.length, 90);
  EXPECT_EQ(row.start_num, 30);
  EXPECT_EQ(row.length_den, 1);
  EXPECT_FLOAT_EQ(row.fade_in, 0.5f);
  EXPECT_FLOAT_EQ(row.fade_out, 1.5f);
  EXPECT_FLOAT_EQ(row.source_start, 2.0f);
  EXPECT_EQ(row.link_id, "77");
  EXPECT_EQ(row.beats.rows(), (std::vector<std::int32_t>{30, 75}));
  EXPECT_EQ(row.duration_text, "3.0s");
  EXPECT_EQ(row.source_width, 1920);
  EXPECT_TRUE(row.has_audio);
}

TEST_F(ClipRowTest, TransformAndKeyframeRowsAtTimelineFrames) {
  models::Clip clip = generated_clip(Generator::SolidColor{{9, 8, 7, 6}}, span(100, 60));
  clip.transform.scale = Param<float>::keyframed(
      {Keyframe<float>{0, 2.0f, models::Easing::bezier(0.1f, 0.2f, 0.3f, 0.4f)}, Keyframe<float>{30, 4.0f, {}}});
  clip.transform.position = Param<models::Vec2>::keyframed(
      {Keyframe<models::Vec2>{10, {0.25f, -0.5f}, models::Easing::ease_out()}});
  clip.volume = Param<float>::keyframed({Keyframe<float>{5, 0.5f, {}}});
  clip.speed_curve = flat_curve(0.5f);
  const ClipRow row = row_of(clip, TrackKind::Sticker, {{clip.id, {400, 100}}});
  EXPECT_EQ(row.color, (UiColor{9, 8, 7, 6}));
  EXPECT_EQ(row.source_width, 400);
  EXPECT_EQ(row.source_height, 100);
  EXPECT_FLOAT_EQ(row.scale, 2.0f);
  EXPECT_FLOAT_EQ(row.position_x, 0.25f);
  EXPECT_FLOAT_EQ(row.position_y, -0.5f);
  ASSERT_EQ(row.kf_scale.size(), 2u);
  EXPECT_EQ(row.kf_scale[0].frame, 100);
  EXPECT_EQ(row.kf_scale[0].easing, 4);
  EXPECT_FLOAT_EQ(row.kf_scale[0].bezier_x1, 0.1f);
  EXPECT_FLOAT_EQ(row.kf_scale[0].bezier_y1, 0.2f);
  EXPECT_FLOAT_EQ(row.kf_scale[0].bezier_x2, 0.3f);
  EXPECT_FLOAT_EQ(row.kf_scale[0].bezier_y2, 0.4f);
  EXPECT_EQ(row.kf_scale[1].frame, 130);
  ASSERT_EQ(row.kf_position.size(), 1u);
  EXPECT_EQ(row.kf_position[0].frame, 110);
  EXPECT_EQ(row.kf_position[0].easing, 2);
  EXPECT_FLOAT_EQ(row.kf_position[0].value_y, -0.5f);
  EXPECT_EQ(row.kf_position[0].bezier_x1, 0.0f);
  EXPECT_TRUE(row.kf_opacity.empty());
  EXPECT_TRUE(row.volume_keyed);
  EXPECT_FLOAT_EQ(row.volume, 0.5f);
  ASSERT_EQ(row.kf_volume.size(), 1u);
  EXPECT_EQ(row.kf_volume[0].frame, 105);
  ASSERT_EQ(row.kf_speed.size(), 2u);
  EXPECT_EQ(row.kf_speed[1].frame, 1000) << "speed keyframes stay in thousandths";
  EXPECT_TRUE(row.has_speed_curve);
  EXPECT_FLOAT_EQ(row.speed_curve_mean, 0.5f);
  ASSERT_EQ(row.speed_samples.size(), 49u);
  EXPECT_FLOAT_EQ(row.speed_samples[48], 0.5f);
  EXPECT_FALSE(row.volume_path.empty());

  const ClipRow plain = row_of(generated_clip(Generator::Text{}, span(0, 30)));
  EXPECT_TRUE(plain.speed_samples.empty());
  EXPECT_FALSE(plain.has_speed_curve);
  EXPECT_TRUE(plain.kf_volume.empty());
  EXPECT_TRUE(plain.volume_path.empty());
  EXPECT_EQ(plain.source_width, 0) << "no measured size";
}

TEST_F(ClipRowTest, ShapeColourAndSizeAtTheFirstFrame) {
  Generator::Shape shape;
  shape.rgba = Param<models::Rgba>::keyframed(
      {Keyframe<models::Rgba>{0, {10, 20, 30, 255}, {}}, Keyframe<models::Rgba>{10, {0, 0, 0, 0}, {}}});
  shape.width = Param<float>::constant(300.0f);
  const ClipRow row = row_of(generated_clip(shape, span(0, 30)));
  EXPECT_EQ(row.color, (UiColor{10, 20, 30, 255}));
  EXPECT_FLOAT_EQ(row.shape_width, 300.0f);
  EXPECT_FLOAT_EQ(row.shape_height, Generator::Shape::default_height);
  EXPECT_TRUE(row.is_shape);
  EXPECT_FALSE(row.is_text);
}

TEST_F(ClipRowTest, TextStyleOfTextAndOtherClips) {
  const ClipRow other = row_of(generated_clip(Generator::SolidColor{}, span(0, 30)));
  const TextStyleView& d = other.style;
  EXPECT_EQ(d.font, "");
  EXPECT_EQ(d.align_h, 1);
  EXPECT_EQ(d.align_v, 1);
  EXPECT_EQ(d.text_case, 0);
  EXPECT_EQ(d.fill, (UiColor{255, 255, 255, 255}));
  EXPECT_FLOAT_EQ(d.size, 90.0f);
  EXPECT_FLOAT_EQ(d.letter_spacing, 0.0f);
  EXPECT_FLOAT_EQ(d.line_spacing, 1.2f);
  EXPECT_TRUE(d.wrap);
  EXPECT_FALSE(d.bold || d.italic || d.underline || d.has_stroke || d.has_background || d.has_shadow);
  EXPECT_EQ(d.stroke_color, (UiColor{0, 0, 0, 255}));
  EXPECT_FLOAT_EQ(d.stroke_width, 6.0f);
  EXPECT_FLOAT_EQ(d.background_opacity, 1.0f);
  EXPECT_FLOAT_EQ(d.background_radius, 0.0f);
  EXPECT_FLOAT_EQ(d.shadow_opacity, 230.0f / 255.0f);
  EXPECT_FLOAT_EQ(d.shadow_blur, 0.15f);
  EXPECT_FLOAT_EQ(d.shadow_distance, 5.0f);

  models::TextStyle style;
  style.font = "Inter";
  style.size = 40.0f;
  style.bold = true;
  style.text_case = models::TextCase::Title;
  style.align_h = models::TextAlignH::Right;
  style.align_v = models::TextAlignV::Bottom;
  style.stroke = models::TextStroke{{1, 2, 3, 4}, 2.5f};
  style.background = models::TextBackground{{5, 6, 7, 51}, 8.0f};
  style.shadow = models::TextShadow{{9, 9, 9, 102}, 0.3f, 2.0f};
  const ClipRow text = row_of(generated_clip(Generator::Text{"Hi", style}, span(0, 30)), TrackKind::Text);
  const TextStyleView& s = text.style;
  EXPECT_EQ(text.text, "Hi");
  EXPECT_EQ(s.font, "Inter");
  EXPECT_FLOAT_EQ(s.size, 40.0f);
  EXPECT_TRUE(s.bold);
  EXPECT_EQ(s.text_case, 3);
  EXPECT_EQ(s.align_h, 2);
  EXPECT_EQ(s.align_v, 2);
  EXPECT_TRUE(s.has_stroke);
  EXPECT_EQ(s.stroke_color, (UiColor{1, 2, 3, 255}));
  EXPECT_FLOAT_EQ(s.stroke_width, 2.5f);
  EXPECT_TRUE(s.has_background);
  EXPECT_EQ(s.background, (UiColor{5, 6, 7, 255}));
  EXPECT_FLOAT_EQ(s.background_opacity, 0.2f);
  EXPECT_FLOAT_EQ(s.background_radius, 8.0f);
  EXPECT_TRUE(s.has_shadow);
  EXPECT_FLOAT_EQ(s.shadow_opacity, 0.4f);
  EXPECT_FLOAT_EQ(s.shadow_distance, 2.0f);
  EXPECT_TRUE(text.is_text);
}

TEST_F(ClipRowTest, LookAnimationsAndEffects) {
  models::Clip clip = generated_clip(Generator::SolidColor{}, span(0, 30));
  clip.filter = models::Filter{"warm", 0.6f};
  clip.lut = models::Lut{"luts/morvane-teal_orange.cube", 0.3f};
  clip.animation_in = models::AnimationRef{"fade_in"};
  clip.animation_out = models::AnimationRef{"custom_out"};
  clip.crop = {0.1f, 0.2f, 0.5f, 0.6f};
  clip.adjust.exposure = 0.25f;
  models::EffectInstance glitch{"glitch", {}};
  glitch.params.emplace("amount", Param<float>::keyframed({Keyframe<float>{0, 0.9f, {}}, Keyframe<float>{9, 0.1f, {}}}));
  clip.effects = {glitch, models::EffectInstance{"no_such_effect", {}}, models::EffectInstance{"vignette", {}}};
  const ClipRow row = row_of(clip, TrackKind::Sticker);
  EXPECT_EQ(row.filter_id, "warm");
  EXPECT_EQ(row.filter_name, "Warm");
  EXPECT_FLOAT_EQ(row.filter_intensity, 0.6f);
  EXPECT_EQ(row.lut_stem, "morvane-teal_orange");
  EXPECT_EQ(row.lut_name, "Teal Orange");
  EXPECT_FLOAT_EQ(row.lut_intensity, 0.3f);
  EXPECT_EQ(row.anim_in_id, "fade_in");
  EXPECT_EQ(row.anim_in_name, "Fade in");
  EXPECT_EQ(row.anim_out_name, "custom_out");
  EXPECT_EQ(row.anim_combo_id, "");
  EXPECT_EQ(row.anim_combo_name, "");
  EXPECT_FLOAT_EQ(row.crop_w, 0.5f);
  EXPECT_FLOAT_EQ(row.exposure, 0.25f);
  ASSERT_EQ(row.effects.size(), 3u);
  EXPECT_EQ(row.effects[0].name, "Glitch");
  ASSERT_EQ(row.effects[0].params.size(), 2u);
  EXPECT_EQ(row.effects[0].params[0].name, "amount");
  EXPECT_EQ(row.effects[0].params[0].label, "Amount");
  EXPECT_FLOAT_EQ(row.effects[0].params[0].value, 0.9f);
  EXPECT_FLOAT_EQ(row.effects[0].params[1].value, 0.0f) << "unset parameters show the default";
  EXPECT_FLOAT_EQ(row.effects[0].params[1].max, 1000.0f);
  EXPECT_EQ(row.effects[1].id, "no_such_effect");
  EXPECT_EQ(row.effects[1].name, "no_such_effect");
  EXPECT_TRUE(row.effects[1].params.empty());
  ASSERT_EQ(row.effects[2].params.size(), 1u);
  EXPECT_EQ(row.effects[2].name, "Vignette");
  EXPECT_FLOAT_EQ(row.effects[2].params[0].value, 0.6f) << "an effect that sets nothing shows the defaults";
  EXPECT_FLOAT_EQ(row.effects[2].params[0].max, 1.0f);

  const ClipRow bare = row_of(generated_clip(Generator::SolidColor{}, span(0, 30)));
  EXPECT_EQ(bare.filter_name, "");
  EXPECT_EQ(bare.lut_name, "");
  EXPECT_FLOAT_EQ(bare.lut_intensity, 0.0f);
}

TEST_F(ClipRowTest, CapabilityFlagsFollowTheTrack) {
  const models::MediaId shot = add_media(project, video_source("m.mp4", 300));
  const auto& on_video = add_clip(project, video, media_clip(shot, span(0, 30), span(0, 30)));
  const auto& on_audio = add_clip(project, audio, media_clip(shot, span(0, 30), span(0, 30)));
  const ClipRow v = row_of(on_video, TrackKind::Video);
  EXPECT_TRUE(v.visual_edits_1 && v.visual_edits_2 && v.visual_edits_3 && v.visual_edits_4);
  EXPECT_TRUE(v.media_edits_1 && v.media_edits_2 && v.always_1 && v.always_2);
  EXPECT_FALSE(v.audio_edits);
  EXPECT_TRUE(v.can_extract_audio);
  const ClipRow a = row_of(on_audio, TrackKind::Audio);
  EXPECT_FALSE(a.visual_edits_1 || a.visual_edits_2 || a.visual_edits_3 || a.visual_edits_4);
  EXPECT_TRUE(a.audio_edits);
  EXPECT_FALSE(a.can_extract_audio);
}

}  // namespace
}  // namespace morvane::desktop::timeline
