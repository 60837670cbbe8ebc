#include "desktop/strips/scratch.hpp"

#include <gtest/gtest.h>

#include "tests/desktop/strips/fakes.hpp"

namespace morvane::desktop::strips {
namespace {

TEST(ScratchProject, EmptyProjectWithAFreshIdAtTheRate) {
  const models::Project a = scratch_project("strip", {25, 1});
  const models::Project b = scratch_project("strip", {25, 1});
  EXPECT_EQ(a.name, "strip");
  EXPECT_EQ(a.schema, models::ProjectSchema::current());
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.timeline.frame_rate, (models::Rational{25, 1}));
  EXPECT_TRUE(a.media_pool.empty());
  EXPECT_TRUE(a.timeline.order.empty());
}

TEST(ScratchProject, OneClipShowsTheWholeFile) {
  testing::FakeBackend backend;
  auto video = testing::video_probe({30, 1}, 90);
  video.has_audio = true;
  backend.probes["/m/v.mp4"] = video;
  auto still = testing::still_probe();
  still.has_audio = true;
  backend.probes["/m/s.png"] = still;
  backend.probes["/m/empty.mp4"] = testing::video_probe({30, 1}, 0);

  struct Case {
    const char* path;
    models::Rational rate;
    std::uint64_t frames;
    bool has_audio;
  };
  const Case cases[] = {
      {"/m/v.mp4", {30, 1}, 90, true},
      {"/m/s.png", {1000, 1}, 5000, false},
      {"/m/empty.mp4", {30, 1}, 1, false},
  };
  for (const Case& c : cases) {
    auto source = open_scratch_source(backend, c.path, "thumbnail");
    ASSERT_TRUE(source) << c.path << ": " << source.error();
    EXPECT_EQ(source->frame_rate, c.rate);
    EXPECT_EQ(source->frame_count, c.frames);
    const models::Project& p = source->project;
    EXPECT_EQ(p.name, "thumbnail");
    ASSERT_EQ(p.media_pool.size(), 1U);
    const models::MediaSource& media = p.media_pool.begin()->second;
    EXPECT_EQ(media.path, c.path);
    EXPECT_EQ(media.duration, (models::RationalTime{static_cast<std::int64_t>(c.frames), c.rate}));
    EXPECT_EQ(media.has_audio, c.has_audio);
    ASSERT_EQ(p.timeline.order.size(), 1U);
    const models::Track& track = *p.timeline.track(p.timeline.order[0]);
    EXPECT_EQ(track.name, "Media");
    ASSERT_EQ(track.clips.size(), 1U);
    const models::Clip& clip = track.clips.begin()->second;
    EXPECT_EQ(clip.timeline.start.value, 0);
    EXPECT_EQ(clip.timeline.duration.value, static_cast<std::int64_t>(c.frames));
  }

  auto missing = open_scratch_source(backend, "/m/nothing.mp4", "strip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to open source: no such file");
}

}  // namespace
}  // namespace morvane::desktop::strips
