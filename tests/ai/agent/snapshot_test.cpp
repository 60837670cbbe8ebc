#include "ai/agent/snapshot.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ai/providers/provider.hpp"
#include "models/transition.hpp"
#include "tests/ai/project_fixture.hpp"

namespace morvane::ai {
namespace {

using models::TrackKind;
using testing::ProjectFixture;

std::string project_json(const models::Project& project) {
  return compact_json(snapshot_project_to_json(build_agent_snapshot(project)));
}

// The JSON of the only clip of lane 1.
std::string only_clip_json(const models::Project& project) {
  const AgentSnapshot snapshot = build_agent_snapshot(project);
  EXPECT_FALSE(snapshot.tracks.empty());
  if (snapshot.tracks.empty() || snapshot.tracks.front().clips.empty()) return "";
  return compact_json(snapshot_clip_to_json(snapshot.tracks.front().clips.front()));
}

TEST(AgentSnapshot, EmptyProjectAndEditor) {
  const ProjectFixture f;
  AgentEditorState editor;
  editor.selected_clips = {"3"};
  editor.playhead_seconds = 2;
  EXPECT_EQ(compact_json(agent_snapshot_document(editor, build_agent_snapshot(f.project))),
            R"({"editor":{"playhead_seconds":2.0,"selected_clips":["3"]},)"
            R"("project":{"duration_seconds":0.0,"frame_rate_fps":30.0,"media":[],"name":"fixture","tracks":[]}})");
  editor.in_point_seconds = 1.5;
  editor.out_point_seconds = 4;
  EXPECT_EQ(compact_json(snapshot_editor_to_json(editor)),
            R"({"in_point_seconds":1.5,"out_point_seconds":4.0,"playhead_seconds":2.0,"selected_clips":["3"]})");
}

TEST(AgentSnapshot, SecondsDivideTheRateFirst) {
  ProjectFixture ntsc({30000, 1001});
  ntsc.track(1, TrackKind::Text);
  ntsc.generated_clip(1, 1, models::Generator::Text{"a", {}}, 30, 30);
  const AgentSnapshot snapshot = build_agent_snapshot(ntsc.project);
  const std::string json = compact_json(snapshot_project_to_json(snapshot));
  EXPECT_NE(json.find(R"("frame_rate_fps":29.97002997002997)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("start_seconds":1.0010000000000001)"), std::string::npos) << json;

  ProjectFixture f;
  f.track(1, TrackKind::Text);
  f.generated_clip(1, 1, models::Generator::Text{"a", {}}, 90, 45);
  f.generated_clip(1, 2, models::Generator::Text{"b", {}}, 23, 1);
  const AgentSnapshot at30 = build_agent_snapshot(f.project);
  ASSERT_EQ(at30.tracks.front().clips.size(), 2u);
  const ClipSnapshot& early = at30.tracks.front().clips[0];
  const ClipSnapshot& late = at30.tracks.front().clips[1];
  EXPECT_EQ(early.id, 2u) << "clips by start tick";
  EXPECT_EQ(early.start_seconds, 0.7666666666666666);
  EXPECT_EQ(late.start_frames, 90);
  EXPECT_EQ(late.duration_frames, 45);
  EXPECT_EQ(late.start_seconds, 3.0);
  EXPECT_EQ(late.duration_seconds, 1.5);
  EXPECT_EQ(at30.duration_seconds, 4.5) << "the latest clip end";
}

TEST(AgentSnapshot, DefaultClipHasOnlyContentIdAndTimes) {
  ProjectFixture f;
  f.media(4, 300, 1920, true);
  f.track(1, TrackKind::Video);
  f.media_clip(1, 7, 4, 30, 60, 15);
  EXPECT_EQ(only_clip_json(f.project),
            R"({"content":"media","duration_frames":60,"duration_seconds":2.0,"file":"clip4.mp4","id":7,"media":4,)"
            R"("source_duration_seconds":2.0,"source_start_seconds":0.5,"start_frames":30,"start_seconds":1.0})");
}

TEST(AgentSnapshot, EverySettingThatDiffersIsWritten) {
  ProjectFixture f;
  f.media(1, 300, 1920, true);
  f.track(1, TrackKind::Video);
  models::Clip& clip = f.media_clip(1, 1, 1, 0, 30);
  f.media_clip(1, 2, 1, 30, 30);
  clip.link = 5;
  clip.speed = {1, 2};
  clip.reversed = true;
  clip.preserve_pitch = false;
  clip.volume = models::Param<float>::constant(0.0f);
  clip.fade_in = 15;
  clip.fade_out = 3;
  clip.crop = {0.25f, 0.0f, 0.5f, 1.0f};
  clip.flip_h = true;
  clip.flip_v = true;
  clip.effects = {{"gaussian_blur", {}}, {"no_such_effect", {}}};
  clip.effects[0].params.emplace("radius", models::Param<float>::constant(10.0f));
  clip.mask = models::Mask{models::MaskKind::Heart, 0.5f, false};
  clip.filter = models::Filter{"noir", 0.8f};
  clip.animation_in = models::AnimationRef{"fade_in"};
  clip.animation_combo = models::AnimationRef{"pulse"};
  clip.audio_role = models::AudioRole::Voiceover;
  auto& lane = *f.project.timeline.track(models::TrackId{1});
  lane.transitions.push_back(models::Transition::make(models::ClipId{1}, models::ClipId{2}, "slide", 4));
  lane.transitions.push_back(models::Transition::make(models::ClipId{1}, models::ClipId{2}, "crossfade", 4));
  EXPECT_EQ(only_clip_json(f.project),
            R"({"animation_combo":"pulse","animation_in":"fade_in","audio_role":"voiceover","content":"media",)"
            R"("crop":[0.25,0.0,0.25,0.0],"duration_frames":30,"duration_seconds":1.0,)"
            R"("effects":[{"effect":"gaussian_blur","params":{"radius":10.0}},{"effect":"no_such_effect"}],)"
            R"("fade_in":0.5,"fade_out":0.1,"file":"clip1.mp4","filter":"noir","flip_h":true,"flip_v":true,"id":1,)"
            R"("link":5,"mask":"heart","media":1,"pitch_follows_speed":true,"reversed":true,)"
            R"("source_duration_seconds":1.0,"source_start_seconds":0.0,"speed":0.5,"start_frames":0,)"
            R"("start_seconds":0.0,"transition":"slide","volume":0.0})");
}

TEST(AgentSnapshot, NeutralValuesAndTheirEdges) {
  ProjectFixture f;
  f.media(1, 300, 1920, true);
  f.track(1, TrackKind::Video);
  models::Clip& clip = f.media_clip(1, 1, 1, 0, 30);
  clip.volume = models::Param<float>::keyframed({{0, 0.5f, {}}, {10, 2.0f, {}}});
  clip.speed_curve = models::Param<float>::constant(1.5f);
  clip.crop = {0.1f, 0.0f, 0.9f, 1.0f};
  clip.effects = {{"vignette", {}}};
  const ClipSnapshot entry = build_agent_snapshot(f.project).tracks.front().clips.front();
  EXPECT_FALSE(entry.volume.has_value()) << "a keyframed volume is left out";
  EXPECT_EQ(entry.speed_ramp, true) << "a constant curve other than 1";
  ASSERT_TRUE(entry.crop.has_value());
  EXPECT_EQ((*entry.crop)[0], static_cast<double>(0.1f)) << "widened single precision";
  EXPECT_EQ((*entry.crop)[2], static_cast<double>(1.0f - 0.1f - 0.9f)) << "computed in single precision";
  ASSERT_EQ(entry.effects.size(), 1u);
  ASSERT_EQ(entry.effects[0].params.size(), 1u);
  EXPECT_EQ(entry.effects[0].params[0].second, static_cast<double>(0.6f)) << "the catalogue default";

  ProjectFixture stopped({0, 1});
  stopped.track(1, TrackKind::Text);
  stopped.generated_clip(1, 1, models::Generator::Text{"a", {}}, 30, 30).fade_in = 5;
  const ClipSnapshot zero = build_agent_snapshot(stopped.project).tracks.front().clips.front();
  EXPECT_EQ(zero.start_seconds, 0.0);
  EXPECT_EQ(zero.fade_in, 0.0) << "a fade is still shown, at zero seconds";
}

TEST(AgentSnapshot, ContentKinds) {
  ProjectFixture f;
  f.track(1, TrackKind::Sticker);
  models::Generator::Shape polygon;
  polygon.shape = models::Shape::Polygon{5};
  polygon.rgba = models::Param<models::Rgba>::constant({255, 128, 0, 255});
  polygon.width = models::Param<float>::keyframed({{0, 120.5f, {}}, {30, 300.0f, {}}});
  polygon.height = models::Param<float>::constant(0.1f);
  f.generated_clip(1, 1, polygon, 0, 10);
  f.generated_clip(1, 2, models::Generator::SolidColor{{1, 2, 3, 4}}, 10, 10);
  f.generated_clip(1, 3, models::Generator::Sticker{"star_spin"}, 20, 10);
  f.generated_clip(1, 4, models::Generator::Sticker{""}, 30, 10);
  f.generated_clip(1, 5, models::Generator::Lottie{"/anims/wave.json", 10, 10}, 40, 10);
  f.generated_clip(1, 6, models::Generator::Lottie{"/anims/", 10, 10}, 50, 10);
  const AgentSnapshot snapshot = build_agent_snapshot(f.project);
  const auto& clips = snapshot.tracks.front().clips;
  const char* expected[] = {
      R"j({"content":"shape","height":0.10000000149011612,"rgba":[255,128,0,255],"shape":"polygon(5)","width":120.5})j",
      R"({"content":"solid","rgba":[1,2,3,4]})",
      R"({"content":"other","kind":"sticker:star_spin"})",
      R"({"content":"other","kind":"sticker"})",
      R"({"content":"other","kind":"lottie:wave"})",
      R"({"content":"other","kind":"lottie:animation"})",
  };
  ASSERT_EQ(clips.size(), std::size(expected));
  for (std::size_t i = 0; i < clips.size(); ++i)
    EXPECT_EQ(compact_json(snapshot_clip_content_to_json(clips[i].content)), expected[i]);

  models::MediaPool pool;
  const ClipContentSnapshot missing = snapshot_clip_content(
      models::ClipSource::Media{models::MediaId{9}, {{48, testing::fps30}, {12, testing::fps30}}}, pool);
  EXPECT_EQ(compact_json(snapshot_clip_content_to_json(missing)),
            R"({"content":"media","file":"<missing>","media":9,"source_duration_seconds":0.5,"source_start_seconds":2.0})")
      << "a missing media counts as 24 frames per second";
}

TEST(AgentSnapshot, TracksMarkersMediaAndCanvas) {
  ProjectFixture f;
  f.media(3, 250, 1280, false, false, {25, 1});
  f.media(1, 0, 0, true, false, {0, 1});
  f.track(2, TrackKind::Audio, "Music").muted = true;
  f.track(1, TrackKind::Video, "Main");
  EXPECT_TRUE(f.project.timeline.add_marker({models::MarkerId{4}, f.at(45), "", models::MarkerColor::Orange}));
  EXPECT_TRUE(f.project.timeline.add_marker({models::MarkerId{2}, f.at(60), "Drop", models::MarkerColor::Teal}));
  f.project.timeline.canvas.background = {255, 255, 255};
  EXPECT_EQ(project_json(f.project),
            R"({"canvas":{"aspect":"auto","background":[255,255,255]},"duration_seconds":0.0,"frame_rate_fps":30.0,)"
            R"("markers":[{"at_frames":45,"at_seconds":1.5,"color":"orange","id":4},)"
            R"({"at_frames":60,"at_seconds":2.0,"color":"teal","id":2,"name":"Drop"}],)"
            R"("media":[{"duration_seconds":0.0,"file":"clip1.mp4","fps":0.0,"has_audio":true,"height":0,"id":1,"width":0},)"
            R"({"duration_seconds":10.0,"file":"clip3.mp4","fps":25.0,"has_audio":false,"height":1080,"id":3,"width":1280}],)"
            R"("name":"fixture","tracks":[)"
            R"({"clips":[],"enabled":true,"id":2,"kind":"audio","locked":false,"muted":true,"name":"Music"},)"
            R"({"clips":[],"enabled":true,"id":1,"kind":"video","locked":false,"main":true,"muted":false,"name":"Main"}]})");
  f.project.timeline.canvas.background = {0, 0, 0};
  EXPECT_EQ(project_json(f.project).find("canvas"), std::string::npos) << "auto on black is the default";
}

TEST(AgentSnapshot, FileNamesAreText) {
  ProjectFixture f;
  f.media(1, 300, 1920, true);
  const struct {
    const char* path;
    std::string file;
  } cases[] = {
      {"/footage/ok \xC3\xA9.mp4", "ok \xC3\xA9.mp4"},
      {"/footage/a\xFF" "b.mp4", "a\xEF\xBF\xBD" "b.mp4"},
  };
  for (const auto& c : cases) {
    f.project.media_pool.at(models::MediaId{1}).path = c.path;
    const ClipContentSnapshot content = snapshot_clip_content(
        models::ClipSource::Media{models::MediaId{1}, {{0, testing::fps30}, {30, testing::fps30}}}, f.project.media_pool);
    EXPECT_EQ(std::get<MediaContentSnapshot>(content).file, c.file) << c.path;
  }
}

}  // namespace
}  // namespace morvane::ai

namespace morvane::ai {
namespace {

TEST(AgentSnapshot, TextFormIsTheCompactJson) {
  ProjectFixture f({30000, 1001});
  f.media(2, 300, 1920, true);
  f.media(1, 77, 0, true, false, {44100, 1});
  f.track(1, TrackKind::Video, "Main \"A\"\n\t\x01");
  f.track(2, TrackKind::Sticker, "Overlay");
  f.track(3, TrackKind::Text, "Titles");
  models::Clip& clip = f.media_clip(1, 1, 2, 0, 31, 7);
  f.media_clip(1, 2, 2, 31, 30);
  f.media_clip(1, 3, 9, 100, 30);
  clip.link = 5;
  clip.speed = {3, 2};
  clip.reversed = true;
  clip.preserve_pitch = false;
  clip.volume = models::Param<float>::constant(0.3f);
  clip.fade_in = 15;
  clip.fade_out = 3;
  clip.crop = {0.1f, 0.2f, 0.5f, 0.7f};
  clip.flip_h = true;
  clip.flip_v = true;
  clip.effects = {{"glitch", {}}, {"no_such_effect", {}}};
  clip.mask = models::Mask{models::MaskKind::Band, 0.5f, false};
  clip.filter = models::Filter{"warm", 0.8f};
  clip.animation_in = models::AnimationRef{"fade_in"};
  clip.animation_out = models::AnimationRef{"fade_out"};
  clip.animation_combo = models::AnimationRef{"pulse"};
  clip.audio_role = models::AudioRole::Music;
  f.project.timeline.track(models::TrackId{1})->set_transition(
      models::Transition::make(models::ClipId{1}, models::ClipId{2}, "wipe_up", 4));
  models::Generator::Shape star;
  star.shape = models::Shape::Star{5};
  f.generated_clip(2, 4, star, 0, 10);
  f.generated_clip(2, 5, models::Generator::SolidColor{{9, 8, 7, 6}}, 10, 10);
  f.generated_clip(2, 6, models::Generator::Sticker{"star_spin"}, 20, 10);
  f.generated_clip(3, 7, models::Generator::Text{"caf\xC3\xA9 \"quoted\" \\ back", {}}, 0, 10);
  EXPECT_TRUE(f.project.timeline.add_marker({models::MarkerId{4}, f.at(45), "", models::MarkerColor::Green}));
  EXPECT_TRUE(f.project.timeline.add_marker({models::MarkerId{2}, f.at(60), "Beat", models::MarkerColor::Pink}));
  f.project.timeline.canvas = {models::CanvasAspect::Portrait4x5, {10, 20, 30}};

  AgentEditorState editor;
  editor.selected_clips = {"1", "4"};
  editor.playhead_seconds = 1.25;
  editor.in_point_seconds = 0.1;
  const AgentSnapshot snapshot = build_agent_snapshot(f.project);
  EXPECT_EQ(agent_snapshot_text(editor, snapshot), compact_json(agent_snapshot_document(editor, snapshot)));
  EXPECT_EQ(snapshot_project_text(snapshot), compact_json(snapshot_project_to_json(snapshot)));

  const ProjectFixture empty;
  const AgentSnapshot nothing = build_agent_snapshot(empty.project);
  EXPECT_EQ(agent_snapshot_text({}, nothing), compact_json(agent_snapshot_document({}, nothing)));

  // Reals at the edges of the positional and scientific layouts.
  const double reals[] = {0.0,     -0.0,   1e8,     1e15,    1e16,   123456789.5, 0.0001, 0.00001, 1.5e-7,
                          -2.25,   1e300,  5e-324,  1.7976931348623157e308, 0.1, 1.0 / 3.0, -1e-3, 4e21,
                          12345678901234567.0,      999999999999999.9, std::numeric_limits<double>::infinity()};
  for (double value : reals) {
    AgentEditorState at;
    at.playhead_seconds = value;
    EXPECT_EQ(agent_snapshot_text(at, nothing), compact_json(agent_snapshot_document(at, nothing))) << value;
  }
}

}  // namespace
}  // namespace morvane::ai
