#include "desktop/timeline/keyframes.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;

ClipRow keyed_row() {
  ClipRow row = media_row("5", 100, 50);
  row.scale = 3.0f;  // the constant, unused once keyframed
  row.kf_scale = keys({key(110, 1.0f), key(130, 2.0f)});
  row.kf_position = keys({key(120, 0.5f, 0, -0.5f)});
  row.opacity = 0.25f;
  row.volume = 0.7f;
  return row;
}

TEST(Keyframes, EvaluatesAtTheFrameClampedIntoTheClip) {
  const ClipRow row = keyed_row();
  struct Case {
    std::int32_t frame;
    float scale;
    const char* why;
  };
  const std::vector<Case> cases = {
      {0, 1.0f, "before the clip: its first frame"},
      {120, 1.5f, "between keyframes: linear"},
      {1000, 2.0f, "after the clip: its last frame"},
      {-2147483647 - 1, 1.0f, "the lowest frame"},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(transform_at_frame(row, c.frame).scale, c.scale) << c.why;

  const EvaluatedTransform t = transform_at_frame(row, 120);
  EXPECT_FLOAT_EQ(t.position_x, 0.5f);
  EXPECT_FLOAT_EQ(t.position_y, -0.5f);
  EXPECT_FLOAT_EQ(t.opacity, 0.25f) << "a list without keyframes gives the row's constant";
  EXPECT_FLOAT_EQ(t.anchor_x, 0.5f);
  EXPECT_FLOAT_EQ(param_value_at_frame(row, 120), 0.7f);

  // The clamp is to [start, start + max(length, 1) - 1].
  ClipRow late = clip_row("6", 2147483600, 100);
  late.kf_scale = keys({key(2147483600, 1.0f), key(2147483646, 3.0f)});
  EXPECT_FLOAT_EQ(transform_at_frame(late, 2147483647).scale, 3.0f);
  ClipRow empty = clip_row("7", 10, 0);
  empty.kf_scale = keys({key(0, 1.0f), key(20, 3.0f)});
  EXPECT_FLOAT_EQ(transform_at_frame(empty, 15).scale, 2.0f) << "a zero-length clip evaluates at its start";
}

TEST(Keyframes, EasingIndicesMapToModelEasings) {
  struct Case {
    std::int32_t easing;
    float expected_at_quarter;
  };
  // 0 → 4 over frames 0..4, evaluated at frame 1 (u = 0.25).
  const std::vector<Case> cases = {
      {0, 1.0f},
      {7, 1.0f},   // unknown indices evaluate as Linear
      {-1, 1.0f},
      {1, 4.0f * models::Easing::ease_in().apply(0.25f)},
      {2, 4.0f * models::Easing::ease_out().apply(0.25f)},
      {3, 4.0f * models::Easing::ease_in_out().apply(0.25f)},
  };
  for (const Case& c : cases) {
    ClipRow row = clip_row("1", 0, 10);
    row.kf_rotation = keys({key(0, 0.0f, c.easing), key(4, 4.0f)});
    EXPECT_FLOAT_EQ(transform_at_frame(row, 1).rotation, c.expected_at_quarter) << c.easing;
  }
  ClipRow bezier = clip_row("1", 0, 10);
  KeyframeRow first = key(0, 0.0f, 4);
  first.bezier_x1 = 0.1f;
  first.bezier_y1 = 0.9f;
  first.bezier_x2 = 0.2f;
  first.bezier_y2 = 1.0f;
  bezier.kf_rotation = keys({first, key(4, 4.0f)});
  EXPECT_FLOAT_EQ(transform_at_frame(bezier, 1).rotation,
                  4.0f * models::Easing::bezier(0.1f, 0.9f, 0.2f, 1.0f).apply(0.25f));
}

TEST(Keyframes, PrevNextAndTheKeyframeUnderThePlayhead) {
  const RowModel<KeyframeRow> list = keys({key(5, 0), key(10, 0, 2), key(20, 0)});
  struct Case {
    std::int32_t frame;
    KeyframeNeighbours expected;
  };
  const std::vector<Case> cases = {
      {10, {2, 20, 5, true, true}},
      {0, {0, 5, -1, true, false}},
      {25, {0, -1, 20, true, false}},
      {12, {0, 20, 10, true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyframe_prev_next(list, c.frame), c.expected) << c.frame;
  EXPECT_EQ(keyframe_prev_next({}, 10), (KeyframeNeighbours{0, -1, -1, false, false}));

  // Neighbours use the playhead as given, values the clamped frame.
  const ClipRow row = keyed_row();
  const TransformKeyframeState state = keyframe_neighbours(row, 0);
  EXPECT_EQ(state.scale.next, 110);
  EXPECT_EQ(state.position.next, 120);
  EXPECT_FALSE(state.rotation.has_keyframes);
  EXPECT_FLOAT_EQ(state.transform.scale, 1.0f);

  ClipRow volume = clip_row("1", 0, 100);
  volume.kf_volume = keys({key(10, 0.0f), key(30, 1.0f)});
  const VolumeAtFrame at = volume_at_frame(volume, 20);
  EXPECT_FLOAT_EQ(at.value, 0.5f);
  EXPECT_EQ(at.neighbours.prev, 10);
  EXPECT_EQ(at.neighbours.next, 30);
}

TEST(Keyframes, KeyframeFramesAreSortedOnceEachWithoutVolume) {
  ClipRow row = clip_row("1", 0, 100);
  row.kf_position = keys({key(30, 0), key(10, 0)});
  row.kf_scale = keys({key(10, 0)});
  row.kf_opacity = keys({key(20, 0)});
  row.kf_volume = keys({key(5, 0)});
  EXPECT_EQ(clip_keyframe_frames(row).rows(), (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_TRUE(clip_keyframe_frames(clip_row("2", 0, 10)).empty());
}

TEST(Keyframes, AnchorCompensationKeepsTheClipInPlace) {
  ClipRow row = media_row("1", 0, 100);
  const SequenceData sequence = sequence_of({track_row("t", 0, {row})});
  const auto [x, y] = anchor_compensated_position(sequence, row, 0, 0.0f, 0.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(x, -0.5f);
  EXPECT_FLOAT_EQ(y, -0.5f);

  row.position_x = 0.1f;
  row.position_y = -0.2f;
  row.anchor_x = 0.3f;
  row.anchor_y = 0.6f;
  const auto same = anchor_compensated_position(sequence, row, 0, 0.3f, 0.6f, 1.7f, 33.0f);
  EXPECT_NEAR(same.first, 0.1f, 1e-6f);
  EXPECT_NEAR(same.second, -0.2f, 1e-6f);
}

TEST(Keyframes, InspectorLookups) {
  ClipRow wanted = media_row("9", 0, 10);
  wanted.name = "wanted";
  TrackRow audio = track_row("a", 1, {clip_row("9", 0, 10)});
  audio.duck_source = true;
  TrackRow video = track_row("v", 0, {wanted});
  video.duck_source = true;
  const SequenceData sequence = sequence_of({audio, video});

  const ClipLookup hit = clip_inspector_row(sequence, "v", "9");
  EXPECT_TRUE(hit.found);
  EXPECT_EQ(hit.kind, 0);
  EXPECT_EQ(hit.row.name, "wanted");
  EXPECT_FALSE(clip_inspector_row(sequence, "v", "").found);
  EXPECT_FALSE(clip_inspector_row(sequence, "", "9").found);
  const ClipLookup miss = clip_inspector_row(sequence, "v", "10");
  EXPECT_FALSE(miss.found);
  EXPECT_EQ(miss.kind, 0);
  EXPECT_EQ(miss.row.id, "");

  EXPECT_FALSE(has_other_duck_source(sequence, "a")) << "the only ducking audio track";
  EXPECT_TRUE(has_other_duck_source(sequence, "v"));
  EXPECT_TRUE(has_other_duck_source(sequence, ""));
  EXPECT_FALSE(has_other_duck_source(sequence_of({video}), "x")) << "a ducking video track never counts";
}

TEST(Keyframes, TextStyleFromThePanel) {
  struct Case {
    float opacity;
    std::uint8_t alpha;
  };
  for (const Case& c : std::vector<Case>{{1.5f, 255}, {-0.2f, 0}, {0.5f, 128}, {0.0f, 0}, {1.0f, 255}}) {
    TextStyleInput input;
    input.background_enabled = true;
    input.background_red = 1;
    input.background_opacity = c.opacity;
    input.shadow_enabled = true;
    input.shadow_opacity = c.opacity;
    const models::TextStyle style = text_style_from_ui(input);
    ASSERT_TRUE(style.background.has_value());
    EXPECT_EQ(style.background->rgba, (models::Rgba{1, 0, 0, c.alpha})) << c.opacity;
    EXPECT_EQ(style.shadow->rgba[3], c.alpha) << c.opacity;
  }
  struct Align {
    std::int32_t h, v, text_case;
    models::TextAlignH align_h;
    models::TextAlignV align_v;
    models::TextCase expected_case;
  };
  const std::vector<Align> aligns = {
      {0, 0, 1, models::TextAlignH::Left, models::TextAlignV::Top, models::TextCase::Upper},
      {2, 2, 3, models::TextAlignH::Right, models::TextAlignV::Bottom, models::TextCase::Title},
      {5, -1, 4, models::TextAlignH::Center, models::TextAlignV::Middle, models::TextCase::Normal},
  };
  for (const Align& a : aligns) {
    TextStyleInput input;
    input.align_h = a.h;
    input.align_v = a.v;
    input.text_case = a.text_case;
    const models::TextStyle style = text_style_from_ui(input);
    EXPECT_EQ(style.align_h, a.align_h);
    EXPECT_EQ(style.align_v, a.align_v);
    EXPECT_EQ(style.text_case, a.expected_case);
  }
  TextStyleInput input;
  input.font = "Inter";
  input.size = 44.0f;
  input.bold = true;
  input.wrap = false;
  input.stroke_enabled = true;
  input.stroke_color = {1, 2, 3, 40};
  input.stroke_width = 3.0f;
  const models::TextStyle style = text_style_from_ui(input);
  EXPECT_EQ(style.font, "Inter");
  EXPECT_FLOAT_EQ(style.size, 44.0f);
  EXPECT_TRUE(style.bold);
  EXPECT_FALSE(style.wrap);
  EXPECT_EQ(style.stroke, (models::TextStroke{{1, 2, 3, 40}, 3.0f}));
  EXPECT_FALSE(style.background.has_value());
  EXPECT_FALSE(style.shadow.has_value());
  EXPECT_FALSE(style.effect_preset.has_value());
}

}  // namespace
}  // namespace morvane::desktop::timeline
