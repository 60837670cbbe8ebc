// The canvas and inspector queries over the sequence exactly as the UI holds
// it: a project is projected, bound to the editor global, and its clip rows
// go to the wired callbacks as the markup passes them. One clip of a
// 1920x1080 video at half size, moved by position keyframes from the lower
// right quarter (frame 0) to the upper left one (frame 59).

#include <gtest/gtest.h>

#include <QVariantMap>

#include "desktop/timeline/projection.hpp"
#include "desktop/wiring/bind_states.hpp"
#include "desktop/wiring/wire_queries.hpp"
#include "tests/desktop/timeline/fixtures.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {
namespace {

using namespace timeline::testing;

struct ProjectedClip {
  ui::UiGlobals globals;
  QString track_id, clip_id, audio_track_id;
  QVariant row;  // the clip's row as the projection binds it

  ProjectedClip() {
    models::Project project = models::Project::make("Canvas", 30, 1);
    project.timeline.canvas.aspect = models::CanvasAspect::Wide16x9;
    const models::MediaId shot = add_media(project, video_source("shot.mp4", 300));
    models::Track& video = add_track(project, models::TrackKind::Video, "V", true);
    models::Clip clip = media_clip(shot, span(0, 60), span(0, 60));
    clip.transform.scale = models::Param<float>::constant(0.5F);
    clip.transform.position = models::Param<models::Vec2>::keyframed(
        {{0, {0.25F, 0.25F}, models::Easing::linear()}, {59, {-0.25F, -0.25F}, models::Easing::linear()}});
    add_clip(project, video, std::move(clip));
    models::Track& voice = add_track(project, models::TrackKind::Audio, "A");
    voice.duck_source = true;

    EditorState state;
    state.project_view = timeline::apply_project_projection(project, {}, {}, state.thumbnails);
    ui::bind_editor_state(state, globals.editor());
    install_query_callbacks(globals);
    install_canvas_view_callbacks(globals);

    for (const QVariant& value : globals.editor().sequence().tracks) {
      const auto track = value.value<ui::TrackRow>();
      if (track.kind == 1) {
        audio_track_id = track.id;
      } else {
        track_id = track.id;
        row = track.clips.value(0);
        clip_id = row.value<ui::ClipRow>().id;
      }
    }
  }

  // A viewport the size of the canvas: viewport points are canvas pixels.
  QVariantMap at(int frame, float x, float y) {
    return {{"sequence", QVariant::fromValue(globals.editor().sequence())},
            {"clip_id", clip_id},
            {"frame", frame},
            {"x", x},
            {"y", y},
            {"viewport_width", 1920},
            {"viewport_height", 1080},
            {"zoom", 1},
            {"pan_x", 0},
            {"pan_y", 0}};
  }
};

TEST(ProjectedQueries, TheCanvasFindsAClipWhereItsTransformAndKeyframesDrawIt) {
  ProjectedClip p;
  ASSERT_EQ(p.globals.editor().sequence().width, 1920);
  ASSERT_EQ(p.globals.editor().sequence().height, 1080);
  ASSERT_FALSE(p.clip_id.isEmpty());
  ui::CanvasGeometry& canvas = p.globals.canvas_geometry();

  const struct {
    int frame;
    float x, y;
    bool hit;
    const char* why;
  } cases[] = {
      {0, 1440, 810, true, "the centre of the lower right quarter, where frame 0 draws the clip"},
      {0, 480, 270, false, "inside the full frame the default transform would cover"},
      {0, 1900, 1070, true, "the clip's own corner: half the source's size"},
      {59, 480, 270, true, "the position keyframes have moved it to the upper left"},
      {59, 1440, 810, false, "where it was at frame 0"},
      {30, 100, 100, false, "half size: the frame's corner stays empty midway too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(canvas.clip_hit(p.at(c.frame, c.x, c.y)).toBool(), c.hit);
    EXPECT_EQ(canvas.clip_rows_query(p.at(c.frame, c.x, c.y)).toMap().value("clip_id").toString().toStdString(),
              c.hit ? p.clip_id.toStdString() : "");
  }

  // The handles sit on the drawn rectangle.
  const QVariantMap geometry = canvas.clip_geometry(p.at(0, 0, 0)).toMap();
  ASSERT_TRUE(geometry.value("valid").toBool());
  const QVariantList corners = geometry.value("corners").toList();
  ASSERT_EQ(corners.size(), 4);
  EXPECT_FLOAT_EQ(corners[0].toMap().value("x").toFloat(), 960);
  EXPECT_FLOAT_EQ(corners[0].toMap().value("y").toFloat(), 540);
  EXPECT_FLOAT_EQ(corners[2].toMap().value("x").toFloat(), 1920);
  EXPECT_FLOAT_EQ(corners[2].toMap().value("y").toFloat(), 1080);

  // A move gesture starts from the clip's own position.
  QVariantMap drag = p.at(0, 0, 0);
  drag.insert({{"x0", 1440}, {"y0", 810}, {"x1", 1632}, {"y1", 810}});
  const QVariantMap moved = canvas.move_gesture(drag).toMap();
  ASSERT_TRUE(moved.value("valid").toBool());
  EXPECT_NEAR(moved.value("position_x").toFloat(), 0.35F, 1e-4);
  EXPECT_NEAR(moved.value("position_y").toFloat(), 0.25F, 1e-4);
}

TEST(ProjectedQueries, TheInspectorReadsTheProjectedRow) {
  ProjectedClip p;
  ui::InspectorState& inspector = p.globals.inspector();
  const ui::SequenceData& sequence = p.globals.editor().sequence();

  EXPECT_EQ(inspector.clip_row_for(sequence, p.track_id, p.clip_id), (ui::ClipLookup{true, 0, 60, true, false}));
  EXPECT_FALSE(inspector.clip_row_for(sequence, p.audio_track_id, p.clip_id).found) << "not on that track";
  EXPECT_TRUE(inspector.clip_exists(sequence, p.clip_id));
  EXPECT_FALSE(inspector.clip_exists(sequence, "no such clip"));

  EXPECT_EQ(p.globals.keyframes().keyframe_frames(p.row), (QVariantList{0, 59}));
  const QVariantMap scale = inspector.param_value_at(p.row, "scale", 20).toMap();
  EXPECT_FLOAT_EQ(scale.value("value").toFloat(), 0.5F);
  EXPECT_FALSE(scale.value("has_keyframes").toBool());
  const QVariantMap position = inspector.param_value_at(p.row, "position", 59).toMap();
  EXPECT_FLOAT_EQ(position.value("value").toFloat(), -0.25F);
  EXPECT_FLOAT_EQ(position.value("value_y").toFloat(), -0.25F);
  EXPECT_TRUE(position.value("exact").toBool());
  EXPECT_FALSE(inspector.param_value_at(p.row, "brightness", 0).isValid()) << "not a keyframed value of a row";

  const QVariantList around = inspector.keyframe_neighbours(p.row, 30);
  ASSERT_EQ(around.size(), 5);
  EXPECT_EQ(around[0].toMap().value("param").toString(), "position");
  EXPECT_EQ(around[0].toMap().value("prev").toInt(), 0);
  EXPECT_EQ(around[0].toMap().value("next").toInt(), 59);
  EXPECT_FALSE(around[2].toMap().value("has_keyframes").toBool()) << "scale is constant";

  const QVariantMap transform =
      inspector.canvas_transform_at(p.row, QVariantMap{{"frame", 0}, {"canvas_width", 1920}, {"canvas_height", 1080}})
          .toMap();
  EXPECT_FLOAT_EQ(transform.value("x").toFloat(), 1440);
  EXPECT_FLOAT_EQ(transform.value("y").toFloat(), 810);
  EXPECT_FLOAT_EQ(transform.value("scale").toFloat(), 0.5F);

  // Moving the anchor to the top left keeps the clip where it is drawn: the
  // pivot becomes its top left corner, the canvas centre.
  const QVariantMap kept = inspector
                               .position_for_anchor(QVariantMap{{"sequence", QVariant::fromValue(sequence)},
                                                                {"clip_id", p.clip_id},
                                                                {"frame", 0},
                                                                {"anchor_x", 0},
                                                                {"anchor_y", 0},
                                                                {"scale", 0.5},
                                                                {"rotation", 0}})
                               .toMap();
  ASSERT_TRUE(kept.value("found").toBool());
  EXPECT_NEAR(kept.value("position_x").toFloat(), 0, 1e-5);
  EXPECT_NEAR(kept.value("position_y").toFloat(), 0, 1e-5);

  // The audio track ducks: another track sees it, the track itself does not.
  const auto ducks = [&](const QString& track) {
    return inspector.has_other_duck_source(QVariantMap{{"sequence", QVariant::fromValue(sequence)}, {"track_id", track}});
  };
  EXPECT_TRUE(ducks(p.track_id));
  EXPECT_FALSE(ducks(p.audio_track_id));

  EXPECT_EQ(inspector.filter_rows("AB", {"Abc", "xyz", "cab"}), (QStringList{"Abc", "cab"}));
}

}  // namespace
}  // namespace morvane::desktop
