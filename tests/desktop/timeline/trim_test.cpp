#include "desktop/timeline/trim.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;

ClipRow room_row(std::string id, std::int32_t start, std::int32_t length, std::int32_t head, std::int32_t tail,
                 std::string link = "") {
  ClipRow row = clip_row(std::move(id), start, length);
  row.head_room = head;
  row.tail_room = tail;
  row.link_id = std::move(link);
  return row;
}

// Row 0: main video M with p [0, 40), c [50, 60), n [70, 100); row 1: audio A
// with the linked a [50, 60) and less tail room; row 2: video V, same layout.
struct Trim : ::testing::Test {
  SequenceData sequence;
  void SetUp() override {
    TrackRow main = track_row("M", 0, {room_row("p", 0, 40, 0, 0), room_row("c", 50, 10, 45, 100, "k"),
                                       room_row("n", 70, 30, 0, 0)});
    main.main = true;
    TrackRow audio = track_row("A", 1, {room_row("a", 50, 10, 45, 4, "k")});
    audio.color = {9, 9, 9, 255};
    TrackRow video = track_row("V", 0, {room_row("vp", 0, 40, 0, 0), room_row("vc", 50, 10, 45, 100),
                                        room_row("vn", 70, 30, 0, 0)});
    TrackRow stills = track_row("S", 3, {room_row("still", 200, 10, unlimited, unlimited)});
    sequence = sequence_of({main, audio, video, stills});
  }
  static constexpr std::int32_t unlimited = 536870911;
};

TEST_F(Trim, Contexts) {
  EXPECT_EQ(clip_trim_context(sequence.tracks, "M", "c"), (TrimContext{50, 10, 45, 100, 40, 70}));
  EXPECT_EQ(clip_trim_context(sequence.tracks, "M", "p"), (TrimContext{0, 40, 0, 0, 0, 50}));
  EXPECT_EQ(clip_trim_context(sequence.tracks, "M", "n"), (TrimContext{70, 30, 0, 0, 60, no_next_start}));
  EXPECT_FALSE(clip_trim_context(sequence.tracks, "M", "a").has_value());
  EXPECT_FALSE(clip_trim_context(sequence.tracks, "X", "c").has_value());
  ClipRow negative = room_row("x", 5, 5, -3, -9);
  const TrimContext clamped = *clip_trim_context(RowModel<TrackRow>({track_row("T", 0, {negative})}), "T", "x");
  EXPECT_EQ(clamped.head_room, 0);
  EXPECT_EQ(clamped.tail_room, 0);
}

TEST_F(Trim, LimitsOfOneClip) {
  struct Case {
    std::string track, clip;
    std::int32_t delta;
    bool left, magnet;
    std::int32_t start, length;
    bool unchanged;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"V", "vc", 100, true, false, 59, 1, false, "never shorter than one frame from the left"},
      {"V", "vc", -100, false, false, 50, 1, false, "... nor from the right"},
      {"V", "vc", -30, true, false, 40, 20, false, "the previous clip's end stops the left edge"},
      {"M", "c", -30, true, true, 20, 40, false, "the magnetic main track: the previous clip does not"},
      {"M", "c", -30, true, false, 40, 20, false, "magnet off: the previous clip stops it"},
      {"M", "c", -60, true, true, 5, 55, false, "the head room stops it"},
      {"V", "vc", 30, false, false, 50, 20, false, "the next clip's start stops the right edge"},
      {"S", "still", -500, true, false, 0, 210, false, "frame 0 stops the left edge"},
      {"V", "vp", -5, true, false, 0, 40, true, "no head room"},
      {"V", "vc", 0, true, false, 50, 10, true, "no change"},
  };
  for (const Case& c : cases) {
    const TrimResult r = resolve_clip_trim(sequence, c.track, c.clip, c.delta, 1000, 0, c.left, false, c.magnet);
    EXPECT_TRUE(r.valid) << c.why;
    EXPECT_EQ(r.start, c.start) << c.why;
    EXPECT_EQ(r.length, c.length) << c.why;
    EXPECT_EQ(r.unchanged, c.unchanged) << c.why;
    EXPECT_TRUE(r.linked_rects.empty()) << c.why;
  }
  // The magnetic main track: only the tail room limits the right edge.
  const TrimResult long_tail = resolve_clip_trim(sequence, "M", "c", 80, 1000, 0, false, false, true);
  EXPECT_EQ(long_tail.length, 90);
}

TEST_F(Trim, LinkedClipsTrimTogether) {
  const TrimResult r = resolve_clip_trim(sequence, "M", "c", 50, 1000, 0, false, true, true);
  EXPECT_EQ(r.length, 14) << "the audio clip's tail room of 4 limits the video clip";
  EXPECT_EQ(r.linked_rects.rows(), (std::vector<ClipSpanRect>{{{9, 9, 9, 255}, 14, 1, 50}}));
  const TrimResult left = resolve_clip_trim(sequence, "M", "c", -5, 1000, 0, true, true, true);
  EXPECT_EQ(left.start, 45);
  EXPECT_EQ(left.linked_rects.rows(), (std::vector<ClipSpanRect>{{{9, 9, 9, 255}, 15, 1, 45}}));
  const TrimResult unlinked = resolve_clip_trim(sequence, "M", "c", 50, 1000, 0, false, false, true);
  EXPECT_EQ(unlinked.length, 60);
  EXPECT_TRUE(unlinked.linked_rects.empty());
}

TEST_F(Trim, SnappingAndClamping) {
  const TrimResult snapped = resolve_clip_trim(sequence, "V", "vc", 3, 64, 3, false, false, false);
  EXPECT_TRUE(snapped.snapped);
  EXPECT_EQ(snapped.guide, 64);
  EXPECT_EQ(snapped.length, 14);
  // The playhead at 75 lies past the next clip's start: the edge stops at 70.
  const TrimResult clamped = resolve_clip_trim(sequence, "V", "vc", 13, 75, 3, false, false, false);
  EXPECT_FALSE(clamped.snapped);
  EXPECT_EQ(clamped.guide, 0);
  EXPECT_EQ(clamped.length, 20);
  const TrimResult own = resolve_clip_trim(sequence, "S", "still", 1, 1000, 3, false, false, false);
  EXPECT_EQ(own.length, 11) << "the clip's own edges never attract it";
  EXPECT_FALSE(own.snapped);
}

TEST_F(Trim, UnknownAndDegenerate) {
  for (const auto& [track, clip] : std::vector<std::pair<std::string, std::string>>{{"V", "x"}, {"X", "vc"}, {"", ""}}) {
    const TrimResult r = resolve_clip_trim(sequence, track, clip, 5, 0, 3, true, true, true);
    EXPECT_FALSE(r.valid);
    EXPECT_TRUE(r.unchanged);
    EXPECT_TRUE(r.linked_rects.empty());
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.length, 0);
  }
  const SequenceData empty_clip = sequence_of({track_row("T", 0, {room_row("z", 10, 0, 0, 0)})});
  const TrimResult r = resolve_clip_trim(empty_clip, "T", "z", 5, 1000, 3, true, false, false);
  EXPECT_TRUE(r.valid);
  EXPECT_TRUE(r.unchanged);
  EXPECT_EQ(r.start, 10);
  EXPECT_EQ(r.length, 0);
}

}  // namespace
}  // namespace morvane::desktop::timeline
