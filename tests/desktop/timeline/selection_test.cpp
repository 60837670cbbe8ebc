#include "desktop/timeline/selection.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/timeline/rows_fixtures.hpp"

namespace morvane::desktop::timeline {
namespace {

using namespace testing;
using Ids = std::vector<std::string>;

ClipRow linked(std::string id, std::int32_t start, std::int32_t length, std::string link) {
  ClipRow row = clip_row(std::move(id), start, length);
  row.link_id = std::move(link);
  return row;
}

SelectionModel selection(Ids ids) { return SelectionModel(std::move(ids)); }

// Row 0 text, row 1 video (clips listed out of order), row 2 audio, row 3 locked.
struct Selection : ::testing::Test {
  SequenceData sequence;
  void SetUp() override {
    TrackRow text = track_row("T", 2, {clip_row("t1", 0, 10)});
    text.color = {1, 1, 1, 255};
    TrackRow video = track_row("V", 0, {linked("v2", 50, 10, "7"), linked("v1", 0, 20, "7"), clip_row("v3", 80, 5)});
    video.color = {2, 2, 2, 255};
    TrackRow audio = track_row("A", 1, {linked("a1", 0, 20, "7"), linked("a2", 30, 10, "8")});
    TrackRow locked = track_row("L", 0, {clip_row("l1", 0, 10)});
    locked.locked = true;
    sequence = sequence_of({text, video, audio, locked});
  }
};

TEST_F(Selection, EntriesAndGroupExpansion) {
  const std::vector<ClipLinkEntry> entries = collect_all_clip_links(sequence);
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[1].clip_id, "v2");
  EXPECT_EQ(entries[1].row, 1);
  EXPECT_EQ(entries[1].track_id, "V");
  EXPECT_EQ(entries[1].color, (UiColor{2, 2, 2, 255}));
  EXPECT_TRUE(entries[6].locked);

  struct Case {
    std::string clip;
    bool linked;
    Ids expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"v2", true, {"v1", "v2", "a1"}, "the group by row, then start"},
      {"v2", false, {"v2"}, "linked selection off"},
      {"t1", true, {"t1"}, "no link id"},
      {"gone", true, {"gone"}, "an id no clip has"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_linked_selection(entries, c.clip, c.linked), c.expected) << c.why;
}

TEST_F(Selection, ClickAndToggle) {
  const ClipSelection click = select_clip(sequence, "V", "v2", true);
  EXPECT_EQ(click.clip_id, "v2");
  EXPECT_EQ(click.track_id, "V");
  EXPECT_EQ(click.ids.rows(), (Ids{"v1", "v2", "a1"}));
  EXPECT_EQ(select_clip(sequence, "L", "l1", true).ids.rows(), Ids{"l1"}) << "locked clips can be clicked";

  const ClipSelection removed = toggle_clip_selection(sequence, selection({"a2", "v1", "v2", "a1", "t1"}), "V", "v1", true);
  EXPECT_EQ(removed.ids.rows(), (Ids{"a2", "t1"})) << "the whole group goes";
  EXPECT_EQ(removed.clip_id, "t1") << "the remaining clip highest on the timeline";
  EXPECT_EQ(removed.track_id, "T");

  const ClipSelection last = toggle_clip_selection(sequence, selection({"v3"}), "V", "v3", true);
  EXPECT_TRUE(last.ids.empty());
  EXPECT_EQ(last.clip_id, "");
  EXPECT_EQ(last.track_id, "");

  const ClipSelection added = toggle_clip_selection(sequence, selection({"v2", "t1"}), "A", "a1", true);
  EXPECT_EQ(added.ids.rows(), (Ids{"t1", "v1", "v2", "a1"})) << "no id repeated; the group appended";
  EXPECT_EQ(added.clip_id, "a1");
  EXPECT_EQ(added.track_id, "A");
}

TEST_F(Selection, AnchorDropsGoneClips) {
  const ClipSelection kept = selection_anchor(sequence, selection({"a2", "gone", "v3"}), "v3");
  EXPECT_EQ(kept.clip_id, "v3");
  EXPECT_EQ(kept.ids.rows(), (Ids{"a2", "v3"}));
  const ClipSelection moved = selection_anchor(sequence, selection({"a2", "gone", "v3"}), "gone");
  EXPECT_EQ(moved.clip_id, "v3") << "the first remaining clip in timeline order";
  EXPECT_EQ(moved.track_id, "V");
  const ClipSelection empty = selection_anchor(sequence, selection({"gone"}), "gone");
  EXPECT_TRUE(empty.ids.empty());
  EXPECT_EQ(empty.clip_id, "");
}

TEST_F(Selection, Marquee) {
  struct Case {
    std::int32_t from, to;
    float top, bottom;
    bool linked;
    Ids ids;
    std::string anchor;
    const char* why;
  };
  const std::vector<Case> cases = {
      {20, 60, 1.0f, 1.5f, false, {"v2"}, "v2", "from at v1's end does not hit it"},
      {19, 60, 1.0f, 1.5f, false, {"v1", "v2"}, "v1", "one frame earlier does"},
      {0, 50, 1.0f, 1.5f, false, {"v1"}, "v1", "to at v2's start does not hit it"},
      {0, 10, 2.0f, 2.5f, false, {"a1"}, "a1", "top exactly at row + 1 misses row 1"},
      {0, 10, 0.5f, 1.0f, false, {"t1"}, "t1", "bottom exactly at row 1 misses it"},
      {0, 10, 0.0f, 4.0f, false, {"t1", "v1", "a1"}, "t1", "locked tracks are never hit"},
      {55, 60, 1.0f, 1.5f, true, {"v1", "v2", "a1"}, "v2", "linked: the group follows"},
      {500, 600, 0.0f, 4.0f, true, {}, "", "nothing there"},
  };
  for (const Case& c : cases) {
    const ClipSelection s = marquee_selection(sequence, c.from, c.to, c.top, c.bottom, c.linked);
    EXPECT_EQ(s.ids.rows(), c.ids) << c.why;
    EXPECT_EQ(s.clip_id, c.anchor) << c.why;
  }
}

TEST_F(Selection, RectsAndMembership) {
  const RowModel<ClipSpanRect> rects = selection_rects(sequence, selection({"v2", "gone", "t1", "v1"}));
  EXPECT_EQ(rects.rows(), (std::vector<ClipSpanRect>{{{1, 1, 1, 255}, 10, 0, 0},
                                                     {{2, 2, 2, 255}, 20, 1, 0},
                                                     {{2, 2, 2, 255}, 10, 1, 50}}));
  EXPECT_TRUE(selection_contains(selection({"a", "b"}), "b"));
  EXPECT_FALSE(selection_contains(selection({"a", "b"}), "B"));
  EXPECT_FALSE(selection_contains({}, "a"));
  EXPECT_TRUE(selection_has_linked_clips(sequence, selection({"t1", "a2"})));
  EXPECT_FALSE(selection_has_linked_clips(sequence, selection({"t1", "v3"})));
  EXPECT_FALSE(selection_has_linked_clips(sequence, {}));
}

}  // namespace
}  // namespace morvane::desktop::timeline
