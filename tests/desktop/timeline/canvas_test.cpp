#include "desktop/timeline/canvas.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
const Viewport half_hd{960, 540, 1, 0, 0};  // s = 0.5 on a 1920 x 1080 canvas

TEST(CanvasMapping, ZoomFitAndCanvasSize) {
  struct Case {
    float canvas_w;
    Viewport viewport;
    float zoom;
    float fit;
    float canvas_pixels;
    const char* why;
  };
  const std::vector<Case> cases = {
      {1920, {960, 540, 0, 0, 0}, 0.01f, 0.5f, 1920, "zoom 0"},
      {1920, {960, 540, -1, 0, 0}, 0.01f, 0.5f, 1920, "negative zoom"},
      {1920, {960, 540, 0.005f, 0, 0}, 0.01f, 0.5f, 1920, "tiny zoom"},
      {1920, {960, 540, nan_f, 0, 0}, 1.0f, 0.5f, 1920, "NaN zoom"},
      {1920, {960, 540, inf_f, 0, 0}, 1.0f, 0.5f, 1920, "infinite zoom"},
      {1920, {0, 540, 2, 0, 0}, 2.0f, 1.0f, 1920, "a viewport of width 0 fits at 1"},
      {1920, {960, -5, 1, 0, 0}, 1.0f, 1.0f, 1920, "a negative height fits at 1"},
      {0.4f, {960, 540, 1, 0, 0}, 1.0f, 0.5f, 1, "a canvas width of 0.4 is one pixel"},
      {1919.5f, {960, 540, 1, 0, 0}, 1.0f, 0.5f, 1920, "ties round away from zero"},
  };
  for (const Case& c : cases) {
    const CanvasMapping m = canvas_mapping(c.canvas_w, 1080, c.viewport);
    EXPECT_FLOAT_EQ(m.zoom, c.zoom) << c.why;
    EXPECT_FLOAT_EQ(m.fit, c.fit) << c.why;
    EXPECT_FLOAT_EQ(m.canvas_w, c.canvas_pixels) << c.why;
    EXPECT_FLOAT_EQ(m.s, c.zoom * c.fit) << c.why;
  }
  const CanvasMapping panned = canvas_mapping(1920, 1080, {1000, 540, 1, 7, -3});
  EXPECT_FLOAT_EQ(panned.ox, (1000 - 0.5f * 1920) / 2 + 7);
  EXPECT_FLOAT_EQ(panned.oy, -3);
}

TEST(CanvasGeometry, BoxSizes) {
  ClipRow media = media_row("1", 0, 10);
  ClipRow text = text_row("2", 0, 10, 400, 100);
  ClipRow cropped = text;
  cropped.crop_w = 0.5f;
  ClipRow unsized = media_row("3", 0, 10, 0, 1080);
  ClipRow unsized_text = text_row("4", 0, 10, 0, 0);
  ClipRow nan_crop = text;
  nan_crop.crop_x = nan_f;
  struct Case {
    const ClipRow& row;
    float scale;
    float w, h;
    const char* why;
  };
  const std::vector<Case> cases = {
      {media, 1, 1080, 607.5f, "media fits inside a portrait canvas"},
      {text, 2, 800, 200, "generated content at its own size"},
      {cropped, 2, 2160, 3840, "a real crop takes the whole canvas"},
      {nan_crop, 1, 1080, 1920, "a NaN crop counts as a real crop"},
      {unsized, 1, 1080, 1920, "unknown media size: the whole canvas"},
      {unsized_text, 0.5f, 540, 960, "unknown content size: the whole canvas"},
  };
  for (const Case& c : cases) {
    const auto [w, h] = clip_box_size(c.row, c.scale, 1080, 1920);
    EXPECT_FLOAT_EQ(w, c.w) << c.why;
    EXPECT_FLOAT_EQ(h, c.h) << c.why;
  }
  EXPECT_TRUE(is_canvas_visual("", "4"));
  for (const char* label : {"text", "rect", "ellipse", "solid", "sticker"}) EXPECT_TRUE(is_canvas_visual(label, ""));
  for (const char* label : {"", "effect", "Text"}) EXPECT_FALSE(is_canvas_visual(label, "")) << label;
}

TEST(CanvasGeometry, OutlineHandleAndLockedTracks) {
  ClipRow clip = text_row("1", 0, 30, 200, 100);
  TrackRow locked = track_row("L", 2, {text_row("2", 0, 30, 200, 100)});
  locked.locked = true;
  const SequenceData sequence = sequence_of({track_row("T", 2, {clip}), locked});

  const ClipGeometry g = clip_canvas_geometry(sequence, "1", 5, half_hd, std::nullopt);
  ASSERT_TRUE(g.valid);
  EXPECT_FLOAT_EQ(g.pivot_x, 480);
  EXPECT_FLOAT_EQ(g.pivot_y, 270);
  EXPECT_FLOAT_EQ(g.corner_x[0], 430);
  EXPECT_FLOAT_EQ(g.corner_y[0], 245);
  EXPECT_FLOAT_EQ(g.corner_x[2], 530);
  EXPECT_FLOAT_EQ(g.corner_y[2], 295);
  EXPECT_FLOAT_EQ(g.handle_x, 480);
  EXPECT_FLOAT_EQ(g.handle_y, 295 + 26) << "26 viewport pixels below the bottom edge";

  GestureTransform turned{0.5f, 0.5f, 0, 0, 1, 0, 0, 180, 1, false, false, false, false};
  const ClipGeometry flipped = clip_canvas_geometry(sequence, "1", 5, half_hd, turned);
  EXPECT_NEAR(flipped.handle_x, 480, 1e-3f);
  EXPECT_NEAR(flipped.handle_y, 245 - 26, 1e-3f) << "above the visually top edge";

  EXPECT_TRUE(clip_canvas_geometry(sequence, "2", 5, half_hd, std::nullopt).valid) << "locked clips keep an outline";
  EXPECT_FALSE(clip_canvas_hit(sequence, "2", 5, 480, 270, half_hd));
  EXPECT_FALSE(clip_canvas_geometry(sequence, "1", 30, half_hd, std::nullopt).valid) << "ends at the playhead";
  EXPECT_FALSE(clip_canvas_geometry(sequence, "", 5, half_hd, std::nullopt).valid);
}

TEST(CanvasGeometry, HitTesting) {
  ClipRow wide = text_row("wide", 0, 30, 4000, 100);  // reaches past the canvas edges
  ClipRow centre = text_row("centre", 0, 30, 200, 100);
  ClipRow effect = clip_row("fx", 0, 30);  // no label: never on the canvas
  TrackRow audio = track_row("A", 1, {media_row("sound", 0, 30)});
  TrackRow hidden = track_row("H", 0, {media_row("off", 0, 30)});
  hidden.enabled = false;
  const SequenceData sequence = sequence_of({audio, hidden, track_row("FX", 4, {effect}),
                                             track_row("T1", 2, {centre}), track_row("T2", 2, {wide})});

  struct Case {
    float x, y;
    std::string clip;
    std::string track;
    const char* why;
  };
  const std::vector<Case> cases = {
      {480, 270, "centre", "T1", "the first track in model order wins"},
      {530, 295, "centre", "T1", "the box edge counts as inside"},
      {531, 270, "wide", "T2", "outside the first box, inside the second"},
      {10, 270, "wide", "T2", "inside the canvas"},
      {-10, 270, "", "", "outside the canvas picks nothing"},
      {480, 100, "", "", "no box there"},
  };
  for (const Case& c : cases) {
    const auto [clip, track] = clip_at_canvas_point(sequence, 0, c.x, c.y, half_hd);
    EXPECT_EQ(clip, c.clip) << c.why;
    EXPECT_EQ(track, c.track) << c.why;
  }
  EXPECT_TRUE(clip_canvas_hit(sequence, "wide", 0, -10, 270, half_hd)) << "the hit test has no canvas bounds";
  EXPECT_FALSE(clip_canvas_hit(sequence, "sound", 0, 480, 270, half_hd)) << "audio tracks are never drawn";
  EXPECT_FALSE(clip_canvas_hit(sequence, "off", 0, 480, 270, half_hd)) << "disabled tracks are never drawn";
  EXPECT_FALSE(clip_canvas_hit(sequence, "fx", 0, 480, 270, half_hd));
  EXPECT_FALSE(clip_canvas_hit(sequence, "centre", 30, 480, 270, half_hd));
}

TEST(CanvasGeometry, FindRowEvaluatesAtTheClampedFrame) {
  ClipRow row = text_row("1", 10, 20, 100, 100);
  row.kf_scale = keys({key(10, 1.0f), key(29, 3.0f)});
  TrackRow locked = track_row("L", 2, {text_row("2", 0, 30, 1, 1)});
  locked.locked = true;
  const SequenceData sequence = sequence_of({track_row("T", 2, {row}), locked});
  const auto found = find_clip_row_at(sequence, "1", 500);
  ASSERT_TRUE(found.has_value());
  EXPECT_FLOAT_EQ(found->scale, 3.0f);
  EXPECT_FALSE(find_clip_row_at(sequence, "2", 5).has_value());
  EXPECT_FALSE(find_clip_row_at(sequence, "", 5).has_value());

  const PivotPoint pivot = clip_pivot_point(1080, 1920, *found, half_hd);
  EXPECT_TRUE(pivot.valid);
  EXPECT_FLOAT_EQ(pivot.x, 480);
}

TEST(CanvasGeometry, SpritePlacement) {
  ClipRow row = media_row("1", 0, 30);
  const Viewport view{960, 540, 1, 10, 20};
  const SequenceData sequence = sequence_of({track_row("V", 0, {row})});
  const SpritePlacement natural = gesture_sprite_placement(sequence, "1", 0, view, std::nullopt);
  ASSERT_TRUE(natural.valid);
  EXPECT_FLOAT_EQ(natural.canvas_display_width, 960);
  EXPECT_FLOAT_EQ(natural.canvas_display_height, 540);
  EXPECT_FLOAT_EQ(natural.centre_x, 480);
  EXPECT_FLOAT_EQ(natural.centre_y, 270);
  EXPECT_FLOAT_EQ(natural.offset_x, 10);
  EXPECT_FLOAT_EQ(natural.offset_y, 20);
  EXPECT_FLOAT_EQ(natural.relative_scale, 1);
  EXPECT_FLOAT_EQ(natural.opacity, 1);

  GestureTransform moved{0.5f, 0.5f, 0, 0, 0.4f, 0.25f, 0, 0, 2, true, false, false, true};
  const SpritePlacement placed = gesture_sprite_placement(sequence, "1", 0, view, moved);
  EXPECT_FLOAT_EQ(placed.offset_x, 250);
  EXPECT_FLOAT_EQ(placed.offset_y, 20);
  EXPECT_FLOAT_EQ(placed.relative_scale, 2);
  EXPECT_FLOAT_EQ(placed.opacity, 0.4f);
  moved.valid = false;
  EXPECT_FLOAT_EQ(gesture_sprite_placement(sequence, "1", 0, view, moved).offset_x, 10)
      << "an invalid override is ignored";
}

struct Gestures : ::testing::Test {
  static SequenceData sequence_with(ClipRow row, bool locked = false) {
    TrackRow track = track_row("T", 2, {std::move(row)});
    track.locked = locked;
    return sequence_of({track});
  }
};

TEST_F(Gestures, MoveSnapsToTheCentreAtEveryZoom) {
  for (const float zoom : {0.5f, 1.0f, 4.0f}) {
    const float s = 0.5f * zoom;
    for (const float pixels : {3.0f, 7.0f}) {
      ClipRow row = text_row("1", 0, 30, 200, 100);
      row.position_x = pixels / s / 1920.0f;
      const Viewport view{960, 540, zoom, 0, 0};
      const GestureTransform g = move_gesture(sequence_with(row), "1", 0, 100, 100, 100, 100, view, 6);
      ASSERT_TRUE(g.valid);
      EXPECT_EQ(g.snapped_v, pixels == 3.0f) << zoom << " " << pixels;
      if (pixels == 3.0f) {
        EXPECT_EQ(g.position_x, 0.0f);
        EXPECT_TRUE(g.changed);
      } else {
        EXPECT_FALSE(g.changed) << "a drag back to the start changes nothing";
      }
      EXPECT_TRUE(g.snapped_h);
      EXPECT_FLOAT_EQ(g.guide_x, 480);
      EXPECT_FLOAT_EQ(g.guide_y, 270);
    }
  }
  const ClipRow row = text_row("1", 0, 30, 200, 100);
  const GestureTransform moved = move_gesture(sequence_with(row), "1", 0, 0, 0, 96, -54, half_hd, 0);
  EXPECT_FLOAT_EQ(moved.position_x, 0.1f);
  EXPECT_FLOAT_EQ(moved.position_y, -0.1f);
  EXPECT_FLOAT_EQ(moved.scale, 1.0f);
}

TEST_F(Gestures, ScaleAroundThePivot) {
  ClipRow row = text_row("1", 0, 30, 200, 100);
  row.scale = 2.0f;
  const SequenceData sequence = sequence_with(row);
  struct Case {
    float x0, x1;
    bool valid;
    float scale;
    const char* why;
  };
  const std::vector<Case> cases = {
      {580, 530, true, 1.0f, "100 to 50 pixels halves the scale"},
      {580, 480, true, 0.05f, "onto the pivot floors at 0.05"},
      {580, 680, true, 4.0f, "twice as far doubles it"},
      {480, 530, false, 0.0f, "starting on the pivot is invalid"},
  };
  for (const Case& c : cases) {
    const GestureTransform g = scale_gesture(sequence, "1", 0, c.x0, 270, c.x1, 270, half_hd);
    EXPECT_EQ(g.valid, c.valid) << c.why;
    EXPECT_FLOAT_EQ(g.scale, c.scale) << c.why;
    if (!c.valid) {
      EXPECT_EQ(g, GestureTransform{}) << c.why;
    }
  }
}

TEST_F(Gestures, RotateWrapsAndSnapsToRightAngles) {
  struct Case {
    float start;
    float drag_degrees;
    float tolerance;
    float expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {170, 20, 0, -170, "wraps into (-180, 180]"},
      {87, 0, 5, 90, "within tolerance of a right angle"},
      {84, 0, 5, 84, "outside the tolerance"},
      {-178, 0, 5, 180, "the nearest right angle is -180, reported as 180"},
      {-170, -10, 0, 180, "exactly -180 is reported as 180"},
  };
  for (const Case& c : cases) {
    ClipRow row = text_row("1", 0, 30, 200, 100);
    row.rotation = c.start;
    const float theta = c.drag_degrees * degrees_to_radians;
    const GestureTransform g = rotate_gesture(sequence_with(row), "1", 0, 580, 270, 480 + 100 * std::cos(theta),
                                              270 + 100 * std::sin(theta), half_hd, c.tolerance);
    ASSERT_TRUE(g.valid) << c.why;
    EXPECT_NEAR(g.rotation, c.expected, 1e-3f) << c.why;
  }
}

TEST_F(Gestures, AnchorMovesThePivotAndKeepsTheBox) {
  const ClipRow row = text_row("1", 0, 30, 200, 100);
  const SequenceData sequence = sequence_with(row);
  const GestureTransform g = anchor_gesture(sequence, "1", 0, 0, 0, 430, 245, half_hd);
  ASSERT_TRUE(g.valid);
  EXPECT_FLOAT_EQ(g.anchor_x, 0.0f);
  EXPECT_FLOAT_EQ(g.anchor_y, 0.0f);
  EXPECT_FLOAT_EQ(g.position_x, -100.0f / 1920.0f);
  EXPECT_FLOAT_EQ(g.position_y, -50.0f / 1080.0f);
  EXPECT_TRUE(g.changed);
  const ClipGeometry before = clip_canvas_geometry(sequence, "1", 0, half_hd, std::nullopt);
  const ClipGeometry after = clip_canvas_geometry(sequence, "1", 0, half_hd, g);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(after.corner_x[i], before.corner_x[i], 1e-3f);
    EXPECT_NEAR(after.corner_y[i], before.corner_y[i], 1e-3f);
  }
  EXPECT_FLOAT_EQ(after.pivot_x, 430);
  EXPECT_FLOAT_EQ(after.pivot_y, 245);
}

TEST_F(Gestures, LockedOrMissingClipsAreInvalid) {
  const SequenceData locked = sequence_with(text_row("1", 0, 30, 200, 100), true);
  EXPECT_FALSE(move_gesture(locked, "1", 0, 0, 0, 10, 10, half_hd, 6).valid);
  EXPECT_FALSE(scale_gesture(locked, "1", 0, 580, 270, 600, 270, half_hd).valid);
  EXPECT_FALSE(rotate_gesture(locked, "1", 0, 580, 270, 480, 370, half_hd, 5).valid);
  EXPECT_FALSE(anchor_gesture(locked, "1", 0, 0, 0, 430, 245, half_hd).valid);
  const SequenceData open = sequence_with(text_row("1", 0, 30, 200, 100));
  EXPECT_FALSE(move_gesture(open, "2", 0, 0, 0, 10, 10, half_hd, 6).valid);
}

}  // namespace
}  // namespace morvane::desktop::timeline
