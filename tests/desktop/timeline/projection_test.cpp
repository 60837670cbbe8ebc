#include "desktop/timeline/projection.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;
using models::MediaId;
using models::Rational;
using models::RationalTime;
using models::TrackKind;

TEST(ProjectProjection, EmptyProjectHasEmptyModelsAndTheOneSequence) {
  const models::Project project = models::Project::make("Blank", 30, 1);
  const ThumbnailCache thumbnails;
  const ProjectView view = apply_project_projection(project, {}, {}, thumbnails);
  EXPECT_TRUE(view.media.empty());
  EXPECT_TRUE(view.audio.empty());
  EXPECT_TRUE(view.sequence.markers.empty());
  EXPECT_TRUE(view.sequence.tracks.empty());
  EXPECT_EQ(view.sequence.name, "Sequence 1");
  EXPECT_EQ(view.name, "Blank");
  EXPECT_EQ(view.id, std::to_string(project.id));
  EXPECT_EQ(view.sequence.id, view.id);
  EXPECT_EQ(view.sequence.rate_num, 30);
  EXPECT_EQ(view.sequence.rate_den, 1);
  EXPECT_FALSE(view.sequence.extra_flag);
}

TEST(ProjectProjection, RowsRunTopDownSkipFilterLanesAndCountEveryUse) {
  models::Project project = models::Project::make("Lanes", 30, 1);
  project.metadata.agent_rules = "keep it short";
  project.timeline.canvas = {models::CanvasAspect::Vertical9x16, {10, 20, 30}};
  const MediaId shot = add_media(project, video_source("shots/clip.final.mp4", 300));
  models::MediaSource voice = video_source("voice.wav", 90);
  voice.width = voice.height = 0;
  const MediaId sound = add_media(project, voice);
  const MediaId unused = add_media(project, video_source("spare.mov", 30));

  models::Track& a = add_track(project, TrackKind::Video, "A", true);
  models::Track& f = add_track(project, TrackKind::Filter, "F");
  models::Track& b = add_track(project, TrackKind::Audio, "B");
  const auto& first = add_clip(project, a, media_clip(shot, span(0, 30), span(0, 30)));
  const auto& second = add_clip(project, a, media_clip(shot, span(30, 30), span(30, 30)));
  add_clip(project, f, media_clip(shot, span(0, 10), span(0, 10)));
  add_clip(project, b, media_clip(sound, span(0, 10), span(0, 10)));
  a.transitions.push_back(models::Transition::make(first.id, second.id, "crossfade", 12));
  // A transition whose left clip lives on another lane has no row.
  b.transitions.push_back(models::Transition::make(first.id, second.id, "crossfade", 12));

  const ThumbnailCache thumbnails;
  const ProjectView view = apply_project_projection(project, {}, {sound}, thumbnails);

  ASSERT_EQ(view.sequence.tracks.size(), 2u);
  EXPECT_EQ(view.sequence.tracks[0].name, "B");
  EXPECT_EQ(view.sequence.tracks[1].name, "A");
  EXPECT_TRUE(view.sequence.tracks[1].main);
  EXPECT_EQ(view.sequence.tracks[0].kind, 1);
  ASSERT_EQ(view.sequence.tracks[1].clips.size(), 2u);
  EXPECT_EQ(view.sequence.tracks[1].clips[0].id, std::to_string(first.id.value));
  ASSERT_EQ(view.sequence.tracks[1].transitions.size(), 1u);
  const TransitionRow& cut = view.sequence.tracks[1].transitions[0];
  EXPECT_EQ(cut.name, "Cross Fade");
  EXPECT_EQ(cut.at, 30);
  EXPECT_EQ(cut.length, 12);
  EXPECT_EQ(cut.left_clip_id, std::to_string(first.id.value));
  EXPECT_TRUE(view.sequence.tracks[0].transitions.empty());

  ASSERT_EQ(view.media.size(), 3u);
  EXPECT_EQ(view.media[0].id, std::to_string(shot.value));
  EXPECT_EQ(view.media[0].name, "clip.final");
  EXPECT_EQ(view.media[0].uses, 3) << "the clip on the filter lane counts too";
  EXPECT_EQ(view.media[1].uses, 1);
  EXPECT_TRUE(view.media[1].missing);
  EXPECT_FALSE(view.media[0].missing);
  EXPECT_EQ(view.media[2].id, std::to_string(unused.value));
  EXPECT_EQ(view.media[2].uses, 0);
  ASSERT_EQ(view.audio.size(), 1u);
  EXPECT_EQ(view.audio[0].id, std::to_string(sound.value));

  EXPECT_EQ(view.rules, "keep it short");
  EXPECT_EQ(view.sequence.aspect, 2);
  EXPECT_EQ(view.sequence.background, (UiColor{10, 20, 30, 255}));
  EXPECT_EQ(view.sequence.canvas_width, 1080.0f);
  EXPECT_EQ(view.sequence.canvas_height, 1920.0f);
}

TEST(ProjectProjection, MediaRowsShareTheCachedThumbnail) {
  models::Project project = models::Project::make("Thumbs", 30, 1);
  const MediaId shown = add_media(project, video_source("a.mp4", 30));
  const MediaId bare = add_media(project, video_source("b.mp4", 30));
  ThumbnailCache thumbnails;
  thumbnails.store_thumbnail(shown, RgbaImage{2, 1, std::vector<std::uint8_t>(8, 7)});
  const ProjectView view = apply_project_projection(project, {}, {}, thumbnails);
  ASSERT_EQ(view.media.size(), 2u);
  EXPECT_EQ(view.media[0].thumbnail, thumbnails.cached_thumbnail(shown));
  EXPECT_EQ(view.media[1].thumbnail, nullptr);
  EXPECT_EQ(thumbnails.cached_thumbnail(bare), nullptr);
}

TEST(MediaRow, LengthAndDurationText) {
  struct Case {
    std::int64_t value;
    Rational rate;
    Rational timeline;
    std::int32_t length;
    std::string text;
    const char* why;
  };
  const std::vector<Case> cases = {
      {119, {2, 1}, {30, 1}, 1785, "01:00", "59.5 s round half up"},
      {65, {1, 1}, {30, 1}, 1950, "01:05", "minutes and seconds"},
      {3600, {1, 1}, {1, 1}, 3600, "1:00:00", "an hour shows hours"},
      {3725, {1, 1}, {1, 1}, 3725, "1:02:05", "hours, minutes, seconds"},
      {10, {0, 1}, {30, 1}, 0, "", "a zero media rate has no length or text"},
      {25, {24, 1}, {30, 1}, 31, "00:01", "31.25 frames round down"},
      {1, {60, 1}, {30, 1}, 1, "00:00", "half a frame rounds away from zero"},
      {-1, {60, 1}, {30, 1}, -1, "00:00", "negative halves round away from zero too"},
      {5000000000, {1, 1}, {1, 1}, 2147483647, "1388888:53:20", "long media saturates"},
      {30, {30, 1}, {0, 1}, 0, "00:01", "a zero timeline rate gives length 0"},
  };
  for (const Case& c : cases) {
    models::MediaSource media = video_source("m.mp4", 0);
    media.duration = {c.value, c.rate};
    const MediaItemRow row = build_media_row(media, c.timeline.num, c.timeline.den, false, 0);
    EXPECT_EQ(row.length, c.length) << c.why;
    EXPECT_EQ(row.duration_text, c.text) << c.why;
  }
}

TEST(MediaRow, DisplayNameFallsBackToTheId) {
  struct Case {
    std::string path;
    std::string expected;  // "#" stands for "Media <id>"
  };
  const std::vector<Case> cases = {
      {"clips/clip.final.mp4", "clip.final"},
      {"clips/.hidden", ".hidden"},
      {"clips/trailing.", "trailing"},
      {"noext", "noext"},
      {"clips/", "#"},
      {"clips/.", "#"},
      {"clips/..", "#"},
      {"", "#"},
      {"clips/\xFF\xFE.mp4", "#"},
  };
  for (const Case& c : cases) {
    models::MediaSource media = video_source(c.path, 30);
    const std::string expected = c.expected == "#" ? "Media " + std::to_string(media.id.value) : c.expected;
    EXPECT_EQ(media_display_name(media), expected) << c.path;
  }
  models::MediaSource bad = video_source("dir/\xFF.mp4", 30);
  EXPECT_EQ(build_media_row(bad, 30, 1, false, 0).path, "dir/\xEF\xBF\xBD.mp4");
}

TEST(MediaRow, AudioOnlyFlags) {
  models::MediaSource sound = video_source("s.wav", 30);
  sound.width = 0;
  const MediaItemRow row = build_media_row(sound, 30, 1, true, 4);
  EXPECT_TRUE(row.is_audio);
  EXPECT_TRUE(row.has_audio);
  EXPECT_TRUE(row.missing);
  EXPECT_EQ(row.uses, 4);
  models::MediaSource still = video_source("s.png", 0);
  still.has_audio = false;
  still.is_image = true;
  EXPECT_FALSE(build_media_row(still, 30, 1, false, 0).is_audio);
  EXPECT_TRUE(build_media_row(still, 30, 1, false, 0).is_image);
}

TEST(MarkerRow, ColoursNamesAndSaturatedFrames) {
  struct Case {
    models::MarkerColor color;
    std::string name;
    UiColor rgba;
  };
  const std::vector<Case> cases = {
      {models::MarkerColor::Teal, "teal", {0x00, 0xE5, 0xC7, 255}},
      {models::MarkerColor::Blue, "blue", {0x4A, 0x9E, 0xF5, 255}},
      {models::MarkerColor::Red, "red", {0xF5, 0x5A, 0x5A, 255}},
      {models::MarkerColor::Green, "green", {0x6F, 0xD8, 0x5E, 255}},
  };
  for (const Case& c : cases) {
    const models::Marker marker{models::MarkerId{9}, {5000000000, {30, 1}}, "Drop", c.color};
    const MarkerRow row = build_marker_row(marker);
    EXPECT_EQ(row.color_name, c.name);
    EXPECT_EQ(row.color, c.rgba) << c.name;
    EXPECT_EQ(row.frame, 2147483647);
    EXPECT_EQ(row.id, "9");
    EXPECT_EQ(row.name, "Drop");
  }
  const models::Marker early{models::MarkerId{1}, {-5000000000, {30, 1}}, "", models::MarkerColor::Teal};
  EXPECT_EQ(build_marker_row(early).frame, -2147483647 - 1);
}

TEST(TrackRow, ColoursAndFlagsByKind) {
  EXPECT_EQ(track_color(TrackKind::Video), (UiColor{0x4A, 0x6F, 0xA5, 255}));
  EXPECT_EQ(track_color(TrackKind::Audio), (UiColor{0xC9, 0x98, 0x46, 255}));
  EXPECT_EQ(track_color(TrackKind::Text), (UiColor{0x5E, 0x8B, 0x7E, 255}));
  EXPECT_EQ(track_color(TrackKind::Adjustment), (UiColor{0x6C, 0x5B, 0x7B, 255}));

  models::Project project = models::Project::make("Flags", 30, 1);
  models::Track& track = add_track(project, TrackKind::Sticker, "Stickers");
  track.locked = true;
  track.muted = true;
  track.enabled = false;
  track.pinned = true;
  track.duck_source = true;
  const TrackRow row = build_track_row(project, track, {});
  EXPECT_EQ(row.kind, 3);
  EXPECT_EQ(row.color, (UiColor{0xBF, 0x6F, 0x4A, 255}));
  EXPECT_TRUE(row.locked && row.muted && row.pinned && row.duck_source);
  EXPECT_FALSE(row.enabled);
  EXPECT_FALSE(row.main);
  EXPECT_EQ(row.id, std::to_string(track.id.value));
}

TEST(TrackRow, ClipsInStartOrderTiesById) {
  models::Project project = models::Project::make("Order", 30, 1);
  models::Track& track = add_track(project, TrackKind::Text, "T");
  const auto& late = add_clip(project, track, generated_clip(models::Generator::Text{}, span(50, 10)));
  const auto& early = add_clip(project, track, generated_clip(models::Generator::Text{}, span(0, 10)));
  const TrackRow row = build_track_row(project, track, {});
  ASSERT_EQ(row.clips.size(), 2u);
  EXPECT_EQ(row.clips[0].id, std::to_string(early.id.value));
  EXPECT_EQ(row.clips[1].id, std::to_string(late.id.value));
}

}  // namespace
}  // namespace morvane::desktop::timeline
