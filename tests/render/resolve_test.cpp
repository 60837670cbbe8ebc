#include "render/resolve.hpp"

#include <gtest/gtest.h>

#include "models/catalog.hpp"
#include "render/frame_rate.hpp"
#include "tests/render/project_builder.hpp"

namespace morvane::render {
namespace {

using models::CanvasAspect;
using models::TrackKind;
using testing::at;
using testing::ProjectBuilder;

const ItemSize::Explicit& explicit_size(const SceneItem& item) { return std::get<ItemSize::Explicit>(item.size.value); }

TEST(CanvasSize, FixedAspectsAndAuto) {
  struct Case {
    CanvasAspect aspect;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {CanvasAspect::Wide16x9, 1920, 1080},   {CanvasAspect::Vertical9x16, 1080, 1920},
      {CanvasAspect::Square1x1, 1080, 1080},  {CanvasAspect::Portrait4x5, 1080, 1350},
      {CanvasAspect::Cinema21x9, 2520, 1080},
  };
  for (const Case& c : cases) {
    ProjectBuilder b(c.aspect);
    EXPECT_EQ(canvas_size(b.project), std::pair(c.width, c.height)) << static_cast<int>(c.aspect);
  }

  ProjectBuilder odd(CanvasAspect::Auto);
  const auto lane = odd.track(TrackKind::Video);
  odd.video(lane, odd.media("odd.mp4", 1919, 1081), 0, 30);
  EXPECT_EQ(canvas_size(odd.project), std::pair(1918u, 1080u)) << "rounded down to even sizes";

  ProjectBuilder stills(CanvasAspect::Auto);
  const auto stills_lane = stills.track(TrackKind::Video);
  stills.video(stills_lane, stills.media("big.png", 4000, 4000, true), 0, 30);
  stills.generated(stills.track(TrackKind::Text), models::Generator::Text{"hi", {}}, 0, 30);
  EXPECT_EQ(canvas_size(stills.project), std::pair(1920u, 1080u)) << "images and text never size the canvas";

  ProjectBuilder ties(CanvasAspect::Auto);
  const auto first = ties.track(TrackKind::Video);
  const auto second = ties.track(TrackKind::Video);
  ties.video(first, ties.media("a.mp4", 800, 600), 0, 30);
  ties.video(second, ties.media("b.mp4", 600, 800), 0, 30);
  EXPECT_EQ(canvas_size(ties.project), std::pair(800u, 600u)) << "equal areas keep the first met";
}

TEST(ResolveFrame, NoTracksIsAnEmptyFullHdScene) {
  ProjectBuilder b(CanvasAspect::Auto);
  b.project.timeline.canvas.background = {10, 20, 30};
  const auto scene = resolve_frame(b.project, at(0));
  ASSERT_TRUE(scene) << scene.error().message();
  EXPECT_TRUE(scene->items.empty());
  EXPECT_EQ(scene->width, 1920u);
  EXPECT_EQ(scene->height, 1080u);
  EXPECT_EQ(scene->background, (models::Rgba{10, 20, 30, 255}));
}

// A video lane, a sticker lane with a half-size solid to the right, a text
// lane and a disabled lane: what shows at a few times, in lane order.
TEST(ResolveFrame, ItemsInLaneOrderWithPlacementAndLooks) {
  ProjectBuilder b;
  const auto video_lane = b.track(TrackKind::Video);
  const auto sticker_lane = b.track(TrackKind::Sticker);
  const auto text_lane = b.track(TrackKind::Text);
  const auto hidden_lane = b.track(TrackKind::Sticker);
  b.project.timeline.tracks.at(hidden_lane).enabled = false;
  b.solid(hidden_lane, {1, 2, 3, 255}, 0, 60);

  auto& video = b.video(video_lane, b.media("v.mp4", 960, 540), 0, 60, 15);
  video.filter = models::Filter{"warm", 1.0f};
  video.adjust.brightness = 0.1f;
  video.effects.push_back(models::EffectInstance{"gaussian_blur", {}});
  video.effects.push_back(models::EffectInstance{"no_such_effect", {}});
  video.flip_h = true;
  video.lut = models::Lut{"look.cube", 0.5f};

  auto& solid = b.solid(sticker_lane, {255, 0, 0, 255}, 10, 10);
  solid.transform.position = models::Param<models::Vec2>::constant({0.25f, 0.0f});
  solid.transform.scale = models::Param<float>::constant(0.5f);
  solid.transform.rotation = models::Param<float>::constant(90.0f);
  b.generated(text_lane, models::Generator::Text{"  ", {}}, 0, 30);
  b.generated(text_lane, models::Generator::Text{"Title", {}}, 30, 30);

  struct Case {
    std::int64_t tick;
    std::size_t items;
    const char* why;
  };
  const Case cases[] = {
      {5, 1, "the blank text shows nothing, the solid has not started"},
      {15, 2, "video and solid; the disabled lane never shows"},
      {35, 2, "video and text"},
  };
  for (const Case& c : cases) {
    const auto scene = resolve_frame(b.project, at(c.tick));
    ASSERT_TRUE(scene) << scene.error().message();
    EXPECT_EQ(scene->items.size(), c.items) << c.why;
  }

  const auto scene = resolve_frame(b.project, at(15));
  ASSERT_TRUE(scene);
  const SceneItem& v = scene->items.at(0);
  ASSERT_TRUE(v.is<SceneItemKind::Video>());
  EXPECT_EQ(v.get_if<SceneItemKind::Video>()->source_time, (models::RationalTime{30, testing::kRate}))
      << "source start 15 plus 15 ticks into the clip";
  EXPECT_EQ(v.position, (std::array<float, 2>{960.0f, 540.0f}));
  EXPECT_FLOAT_EQ(explicit_size(v).width, 1920.0f) << "fitted to the canvas";
  EXPECT_FLOAT_EQ(explicit_size(v).height, 1080.0f);
  EXPECT_EQ(v.uv_rect, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f})) << "mirrored";
  ASSERT_TRUE(v.grade);
  EXPECT_FLOAT_EQ(v.grade->brightness, 0.15f) << "adjustment 0.1 plus warm's 0.05";
  EXPECT_FLOAT_EQ(v.grade->temperature, 0.4f);
  ASSERT_EQ(v.effects.size(), 1u) << "unknown effects are left out";
  EXPECT_EQ(v.effects[0], (EffectEntry{"gaussian_blur", {4.0f}})) << "catalogue default";
  ASSERT_TRUE(v.lut);
  EXPECT_EQ(v.lut->path, "look.cube");

  const SceneItem& s = scene->items.at(1);
  ASSERT_TRUE(s.is<SceneItemKind::Solid>());
  EXPECT_EQ(s.clip, solid.id);
  EXPECT_FLOAT_EQ(s.position[0], 1440.0f);
  EXPECT_FLOAT_EQ(s.position[1], 540.0f);
  EXPECT_FLOAT_EQ(explicit_size(s).width, 960.0f);
  EXPECT_FLOAT_EQ(explicit_size(s).height, 540.0f);
  EXPECT_NEAR(s.rotation, 1.5707963f, 1e-6);
  EXPECT_FALSE(s.grade);

  const auto titled = resolve_frame(b.project, at(35));
  ASSERT_TRUE(titled);
  const auto* text = titled->items.at(1).get_if<SceneItemKind::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->content, "Title");
  EXPECT_FLOAT_EQ(text->style.size, 90.0f);
  EXPECT_FLOAT_EQ(text->style.line_height, 108.0f);
}

TEST(ResolveFrame, ShapesBecomeSolidsShapesOrPaths) {
  ProjectBuilder b(CanvasAspect::Square1x1);  // 1080 high: sizes unscaled
  const auto lane = b.track(TrackKind::Sticker);
  models::Generator::Shape plain;
  plain.width = models::Param<float>::constant(100.0f);
  plain.height = models::Param<float>::constant(50.0f);
  models::Generator::Shape rounded = plain;
  rounded.corner_radius = models::Param<float>::constant(1.0f);
  models::Generator::Shape hexagon = plain;
  hexagon.shape = models::Shape::Polygon{6};
  models::Generator::Shape path = plain;
  path.shape = models::Shape::Path{{{{{0, 0}, {0, 0}, {0, 0}}, {{10, 10}, {10, 10}, {10, 10}}}, false}};

  b.generated(lane, plain, 0, 10);
  b.generated(lane, rounded, 10, 10);
  b.generated(lane, hexagon, 20, 10);
  b.generated(lane, path, 30, 10);

  auto item_at = [&](std::int64_t tick) {
    auto scene = resolve_frame(b.project, at(tick));
    EXPECT_TRUE(scene);
    return std::move(scene->items.at(0));
  };
  const SceneItem solid = item_at(0);
  ASSERT_TRUE(solid.is<SceneItemKind::Solid>());
  EXPECT_FLOAT_EQ(explicit_size(solid).width, 100.0f);

  const SceneItem rect = item_at(10);
  ASSERT_TRUE(rect.is<SceneItemKind::Shape>());
  EXPECT_FLOAT_EQ(explicit_size(rect).width, 104.0f) << "a 2-pixel margin on each side";
  EXPECT_FLOAT_EQ(explicit_size(rect).height, 54.0f);

  const SceneItem hex = item_at(20);
  const auto* shape = hex.get_if<SceneItemKind::Shape>();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->shape, 2u);
  EXPECT_EQ(shape->points, 6u);
  EXPECT_NEAR(shape->inner_ratio, 0.8660254f, 1e-6);

  const SceneItem line = item_at(30);
  ASSERT_TRUE(line.is<SceneItemKind::Path>());
  EXPECT_TRUE(std::holds_alternative<ItemSize::Scale>(line.size.value));
}

TEST(ResolveFrame, TransitionWindowAndProgress) {
  ProjectBuilder b;
  const auto lane = b.track(TrackKind::Sticker);
  const auto left = b.solid(lane, {255, 0, 0, 255}, 0, 30).id;
  const auto right = b.solid(lane, {0, 0, 255, 255}, 30, 30).id;
  b.transition(lane, left, right, 10);

  struct Case {
    std::int64_t tick;
    std::optional<float> progress;  // none: no transition item
  };
  const Case cases[] = {{24, std::nullopt}, {25, 0.0f}, {30, 0.5f}, {34, 0.9f}, {35, std::nullopt}};
  for (const Case& c : cases) {
    const auto scene = resolve_frame(b.project, at(c.tick));
    ASSERT_TRUE(scene) << scene.error().message();
    ASSERT_EQ(scene->items.size(), 1u) << c.tick;
    const auto* transition = scene->items[0].get_if<SceneItemKind::Transition>();
    ASSERT_EQ(transition != nullptr, c.progress.has_value()) << c.tick;
    if (!transition) continue;
    EXPECT_FLOAT_EQ(transition->progress, *c.progress) << c.tick;
    EXPECT_EQ(transition->transition_id, "crossfade");
    EXPECT_EQ(transition->from->get_if<SceneItemKind::Solid>()->rgba, (models::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(transition->to->get_if<SceneItemKind::Solid>()->rgba, (models::Rgba{0, 0, 255, 255}));
    EXPECT_FALSE(scene->items[0].clip);
  }

  b.project.timeline.tracks.at(lane).transitions[0].duration = 5;
  const auto odd = resolve_frame(b.project, at(28));
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->items.at(0).is<SceneItemKind::Transition>()) << "an odd duration 5 starts at cut - 2";

  b.project.timeline.tracks.at(lane).transitions[0].right = models::ClipId{4242};
  const auto broken = resolve_frame(b.project, at(10));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "model error: unknown clip: ClipId#4242");
}

TEST(ResolveFrame, TimesRescaleAndInsaneRatesAreRefused) {
  EXPECT_EQ(timeline_tick({1, {25, 1}}, {30, 1}), 1) << "1.2 rounds to 1";
  EXPECT_EQ(timeline_tick({-1, {25, 1}}, {30, 1}), -1);
  EXPECT_EQ(timeline_tick({5, {60, 1}}, {30, 1}), 3) << "2.5 rounds away from zero";

  ProjectBuilder b;
  struct Case {
    models::Rational timeline;
    models::Rational time;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {{30, 1}, {30000, 1001}, ""},
      {{24000, 1001}, {1, 1}, ""},
      {{0, 1}, {30, 1}, "unsupported: frame rate 0/1 of the timeline is outside 1 to 1000 frames per second"},
      {{30, -1}, {30, 1}, "unsupported: frame rate 30/-1 of the timeline is outside 1 to 1000 frames per second"},
      {{5000, 1}, {30, 1}, "unsupported: frame rate 5000/1 of the timeline is outside 1 to 1000 frames per second"},
      {{30, 1}, {0, 1}, "unsupported: frame rate 0/1 of the requested time is outside 1 to 1000 frames per second"},
      {{30, 1}, {1, 2}, "unsupported: frame rate 1/2 of the requested time is outside 1 to 1000 frames per second"},
  };
  ProjectBuilder with_clip;
  const models::Clip& clip = with_clip.solid(with_clip.track(TrackKind::Sticker), {1, 2, 3, 255}, 0, 30);
  const auto direct = resolve_clip_item(with_clip.project, clip, {0, {0, 1}}, 1920.0f, 1080.0f, {});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(),
            "unsupported: frame rate 0/1 of the timeline is outside 1 to 1000 frames per second");

  for (const Case& c : cases) {
    b.project.timeline.frame_rate = c.timeline;
    const auto scene = resolve_frame(b.project, {0, c.time});
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(scene) << scene.error().message();
    } else {
      ASSERT_FALSE(scene);
      EXPECT_EQ(scene.error().message(), c.message);
    }
  }
}

TEST(Scene, FitWithinAndScaleToRefitTransitionSides) {
  ProjectBuilder b;
  const auto lane = b.track(TrackKind::Sticker);
  const auto left = b.solid(lane, {255, 0, 0, 255}, 0, 30).id;
  const auto right = b.solid(lane, {0, 0, 255, 255}, 30, 30).id;
  b.transition(lane, left, right, 10);
  const auto resolved = resolve_frame(b.project, at(30));
  ASSERT_TRUE(resolved);

  Scene larger = resolved->clone();
  larger.fit_within(3840, 2160);
  EXPECT_EQ(larger.width, 1920u) << "a preview never enlarges";

  Scene preview = resolved->clone();
  preview.fit_within(960, 960);
  EXPECT_EQ(std::pair(preview.width, preview.height), std::pair(960u, 540u));
  const auto& side = *preview.items[0].get_if<SceneItemKind::Transition>()->from;
  EXPECT_EQ(side.position, (std::array<float, 2>{480.0f, 270.0f}));
  EXPECT_FLOAT_EQ(explicit_size(side).width, 960.0f);

  Scene square = resolved->clone();
  square.scale_to(1080, 1080);
  EXPECT_EQ(std::pair(square.width, square.height), std::pair(1080u, 1080u));
  const auto& to = *square.items[0].get_if<SceneItemKind::Transition>()->to;
  EXPECT_FLOAT_EQ(to.position[0], 540.0f);
  EXPECT_FLOAT_EQ(to.position[1], 540.0f * 0.5625f + 236.25f) << "scaled by 0.5625 and moved down by 236.25";
  EXPECT_FLOAT_EQ(explicit_size(to).width, 1080.0f);
}

TEST(SceneItem, CentreTurnsAboutTheAnchor) {
  SceneItem item;
  item.position = {500.0f, 300.0f};
  item.anchor = {0.0f, 0.0f};
  item.rotation = 1.5707963f;
  const auto c = item.center(100.0f, 50.0f);
  EXPECT_NEAR(c[0], 475.0f, 1e-3);
  EXPECT_NEAR(c[1], 350.0f, 1e-3);
  item.anchor = {0.5f, 0.5f};
  EXPECT_EQ(item.center(100.0f, 50.0f), item.position);
}

}  // namespace
}  // namespace morvane::render
