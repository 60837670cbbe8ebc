// The clipboard, duplicates, deleting and moving selections, the magnet's
// packing, split, unlink, reverse, extract audio and history steps, on the
// test thread over a small project on the CPU render stand-in.

#include "desktop/preview_worker/clipboard.hpp"
#include "tests/desktop/preview_worker/edit_desk.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
using engine::Action;

void remove(EditDesk& d, models::ClipId clip) { ASSERT_TRUE(d.engine.apply(Action::RemoveClip{clip})); }

TEST(Clipboard, BlockPasteShiftsAsOneToTheFirstFreeFit) {
  const struct {
    std::int64_t tick;
    std::int64_t a, b;
    const char* why;
  } cases[] = {
      {0, 30, 80, "shift 0 overlaps on V1, shift 30 fits both"},
      {1000, 1000, 1050, "free space keeps the layout"},
  };
  for (const auto& c : cases) {
    EditDesk d;
    d.run(C::SetMainLaneMagnet{false});
    const models::TrackId v1 = d.track(models::TrackKind::Video, "V1");
    const models::TrackId v2 = d.track(models::TrackKind::Video, "V2");
    const models::ClipId a = d.clip(v1, 400, 100);
    const models::ClipId b = d.clip(v2, 450, 100);
    d.run(C::CopyClips{{id(b), "nonsense", id(a)}});
    remove(d, a);
    remove(d, b);
    d.clip(v1, 0, 30);
    d.clip(v2, 200, 100);
    d.run(C::Paste{c.tick});
    EXPECT_EQ(d.spans(v1), (Spans{{0, 30}, {c.a, c.a + 100}})) << c.why;
    EXPECT_EQ(d.spans(v2).front().first, std::min<std::int64_t>(200, c.b)) << c.why;
    EXPECT_TRUE(std::ranges::count(d.spans(v2), std::pair<std::int64_t, std::int64_t>{c.b, c.b + 100}) == 1) << c.why;
  }
}

// The shift as the candidates define it: the smallest of 0 and every
// positive (clip end - item start) at which no item overlaps a clip.
std::int64_t shift_by_candidates(const models::Timeline& timeline, const std::vector<BlockItem>& items) {
  std::vector<std::int64_t> candidates{0};
  for (const BlockItem& item : items)
    for (const auto& [cid, clip] : timeline.track(item.track)->clips) {
      const std::int64_t c = clip.timeline.start.value + clip.timeline.duration.value - item.start;
      if (c > 0) candidates.push_back(c);
    }
  std::ranges::sort(candidates);
  for (const std::int64_t s : candidates) {
    const bool clear = std::ranges::all_of(items, [&](const BlockItem& item) {
      const std::int64_t a = item.start + s;
      const std::int64_t d = std::max<std::int64_t>(item.entry->duration, 1);
      return std::ranges::none_of(timeline.track(item.track)->clips, [&](const auto& pair) {
        const auto& t = pair.second.timeline;
        return t.start.value < a + d && a < t.start.value + t.duration.value;
      });
    });
    if (clear) return s;
  }
  return 0;
}

TEST(Clipboard, BlockShiftIsTheFirstCandidateThatFits) {
  std::uint64_t seed = 12345;
  const auto next = [&](std::int64_t below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int64_t>((seed >> 33) % static_cast<std::uint64_t>(below));
  };
  for (int trial = 0; trial < 60; ++trial) {
    EditDesk d;
    const std::vector<models::TrackId> lanes{d.track(), d.track(), d.track()};
    for (const models::TrackId lane : lanes) {
      std::int64_t at = next(20);
      for (int i = 0; i < 12; ++i) {
        const std::int64_t length = 1 + next(30);
        d.clip(lane, at, length);
        at += length + next(25);
      }
    }
    std::vector<ClipboardEntry> entries(1 + static_cast<std::size_t>(next(6)));
    std::vector<BlockItem> items;
    for (ClipboardEntry& entry : entries) {
      entry.duration = next(20);  // 0 counts as one tick
      items.push_back({lanes[static_cast<std::size_t>(next(3))], next(300), &entry});
    }
    EXPECT_EQ(block_shift(d.engine.project.timeline, items), shift_by_candidates(d.engine.project.timeline, items))
        << "trial " << trial;
  }
}

TEST(Clipboard, MagnetPasteOfOneClipInsertsAtTheNearestBoundary) {
  const struct {
    std::int64_t tick;
    Spans after;
    const char* why;
  } cases[] = {
      {180, {{0, 100}, {100, 250}, {250, 310}}, "70 from the end beats 80 from a start"},
      {175, {{0, 100}, {100, 160}, {160, 310}}, "a tie goes to the clip start"},
  };
  for (const auto& c : cases) {
    EditDesk d;
    const models::ClipId source = d.clip(d.main, 0, 60);
    d.run(C::CopyClips{{id(source)}});
    remove(d, source);
    d.clip(d.main, 0, 100);
    d.clip(d.main, 100, 150);
    d.run(C::Paste{c.tick});
    EXPECT_EQ(d.spans(d.main), c.after) << c.why;
  }
}

TEST(Clipboard, PasteIntoAProjectWhereTheMediaIdNamesAnotherFileFails) {
  EditDesk d;
  LogWatch log;
  log.note("paste failed: ");
  const models::TrackId lane = d.track();
  const models::ClipId source = d.clip(lane, 0, 100);
  d.run(C::CopyClips{{id(source)}});
  const models::MediaId media = d.engine.project.clip(source)->content.get_if<models::ClipSource::Media>()->media;

  // Another project whose pool holds the same id for another file, and one
  // without that id at all.
  models::Project other = d.engine.project.clone();
  other.media_pool.at(media).path = "/elsewhere/other.mp4";
  models::Project missing = d.engine.project.clone();
  missing.media_pool.erase(media);
  for (models::Project* project : {&other, &missing}) {
    d.engine.replace_project(project->clone());
    const std::string before = d.bytes();
    d.publications();
    d.run(C::Paste{500});
    EXPECT_EQ(d.bytes(), before);
    EXPECT_EQ(d.publications(), 1u);
    EXPECT_TRUE(d.engine.history.undo.empty()) << "the failed paste leaves no undo step";
  }
  ASSERT_EQ(log.count("paste failed: "), 2u);
  const auto lines = captured_logs("paste failed: ");
  EXPECT_NE(lines.back().find("media " + media.to_string()), std::string::npos) << lines.back();

  // The same file under the same id pastes.
  models::Project same = d.engine.project.clone();
  same.media_pool = other.media_pool;
  same.media_pool.at(media).path = "/media/" + media.to_string();
  d.engine.replace_project(std::move(same));
  d.run(C::Paste{500});
  EXPECT_EQ(d.spans(lane), (Spans{{0, 100}, {500, 600}}));
}

TEST(Clipboard, EmptyOrUnknownCopiesKeepThePreviousBlock) {
  EditDesk d;
  LogWatch log;
  log.note("paste ignored: clipboard empty");
  d.run(C::Paste{0});
  EXPECT_EQ(log.count("paste ignored: clipboard empty"), 1u);
  EXPECT_EQ(d.publications(), 0u);
  const models::TrackId lane = d.track();
  const models::ClipId kept = d.clip(lane, 0, 40);
  d.run(C::CopyClips{{id(kept)}});
  d.run(C::CopyClips{{"999999", "x"}});
  d.run(C::Paste{100});
  EXPECT_EQ(d.spans(lane), (Spans{{0, 40}, {100, 140}}));
}

TEST(Clipboard, AGoneSourceTrackIsMadeAgainAtTheTop) {
  EditDesk d;
  const models::TrackId lane = d.track(models::TrackKind::Text, "T1");
  const models::ClipId text = d.text_clip(lane, 0, 30);
  d.run(C::CopyClips{{id(text)}});
  ASSERT_TRUE(d.engine.apply(Action::RemoveTrack{lane}));
  d.run(C::Paste{40});
  ASSERT_EQ(d.named("T1").size(), 1u);
  const models::TrackId made = d.named("T1")[0];
  EXPECT_NE(made, lane);
  EXPECT_EQ(d.row_of(made), 0);
  EXPECT_EQ(d.spans(made), (Spans{{40, 70}}));
  EXPECT_TRUE(engine::history_undo(d.engine));
  EXPECT_TRUE(d.named("T1").empty()) << "the track and the clip are one undo step";
}

TEST(Clipboard, LinkedSourcesPasteAsANewLinkedPair) {
  EditDesk d;
  d.run(C::SetMainLaneMagnet{false});
  const models::ClipId video = d.clip(d.main, 0, 100);
  auto out = d.engine.apply(Action::ExtractAudio{video, std::nullopt});
  ASSERT_TRUE(out);
  const models::ClipId sound = std::get<engine::EditChange::Created>(out->edit()->value).clip;
  const auto old_link = d.at(video)->link;
  ASSERT_TRUE(old_link);

  d.run(C::CopyClips{{id(video), id(sound)}});
  d.run(C::Paste{500});
  d.run(C::CopyClips{{id(video)}});
  d.run(C::Paste{900});
  std::vector<std::optional<std::uint64_t>> pasted_links;
  for (const auto& [track_id, track] : d.engine.project.timeline.tracks)
    for (const auto& [clip_id, clip] : track.clips)
      if (clip.timeline.start.value >= 500) pasted_links.push_back(clip.link);
  ASSERT_EQ(pasted_links.size(), 3u);
  std::ranges::sort(pasted_links);
  EXPECT_EQ(pasted_links[0], std::nullopt) << "the video copied alone pastes unlinked";
  EXPECT_TRUE(pasted_links[1] && pasted_links[1] == pasted_links[2] && pasted_links[1] != old_link);
}

TEST(Duplicate, OneClipGoesToTheNextFreePlaceSeveralAfterTheBlock) {
  {
    EditDesk d;
    const models::TrackId lane = d.track();
    const models::ClipId first = d.clip(lane, 0, 100);
    d.clip(lane, 100, 80);
    d.run(C::DuplicateClips{{id(first)}});
    EXPECT_EQ(d.spans(lane), (Spans{{0, 100}, {100, 180}, {180, 280}}));
  }
  {
    EditDesk d;
    const models::TrackId v1 = d.track();
    const models::TrackId v2 = d.track();
    const models::ClipId a = d.clip(v1, 0, 100);
    const models::ClipId b = d.clip(v2, 40, 80);
    d.run(C::DuplicateClips{{id(a), id(b)}});
    EXPECT_EQ(d.spans(v1), (Spans{{0, 100}, {120, 220}}));
    EXPECT_EQ(d.spans(v2), (Spans{{40, 120}, {160, 240}}));
    EXPECT_TRUE(engine::history_undo(d.engine));
    EXPECT_EQ(d.spans(v1), (Spans{{0, 100}})) << "one undo step";
  }
  {  // the magnet ripples a single main-track duplicate
    EditDesk d;
    const models::ClipId first = d.clip(d.main, 0, 100);
    d.clip(d.main, 100, 50);
    d.run(C::DuplicateClips{{id(first)}});
    EXPECT_EQ(d.spans(d.main), (Spans{{0, 100}, {100, 200}, {200, 250}}));
  }
}

TEST(DeleteSelection, ValidatesTheWholeSelectionFirst) {
  EditDesk d;
  const models::TrackId lane = d.track();
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(id(d.clip(lane, i * 10, 10)));
  ids.insert(ids.begin() + 4, "4x");
  const std::string before = d.bytes();
  const auto unchanged = [&](C command) {
    d.run(std::move(command));
    EXPECT_EQ(d.bytes(), before);
    EXPECT_EQ(d.publications(), 0u);
  };
  unchanged(C::DeleteClips{ids});
  unchanged(C::RippleDeleteClips{ids});
  unchanged(C::DeleteClips{});
}

TEST(DeleteSelection, RippleDeleteClosesEveryGapLatestFirst) {
  EditDesk d;
  const models::TrackId lane = d.track();
  const models::ClipId a = d.clip(lane, 0, 100);
  const models::ClipId b = d.clip(lane, 100, 50);
  d.clip(lane, 200, 60);
  const models::ClipId c = d.clip(lane, 300, 100);
  d.clip(lane, 450, 10);
  d.run(C::RippleDeleteClips{{id(a), id(c), id(b)}});
  EXPECT_EQ(d.spans(lane), (Spans{{50, 110}, {200, 210}}));
  EXPECT_TRUE(engine::history_undo(d.engine));
  EXPECT_EQ(d.spans(lane).size(), 5u);
}

TEST(DeleteSelection, MagnetClosesMainGapsAndEmptiedTracksGo) {
  EditDesk d;
  const models::ClipId first = d.clip(d.main, 0, 100);
  d.clip(d.main, 100, 50);
  const models::TrackId lane = d.track();
  const models::ClipId only = d.clip(lane, 0, 10);
  d.run(C::DeleteClips{{id(first), id(only)}});
  EXPECT_EQ(d.spans(d.main), (Spans{{0, 50}}));
  EXPECT_EQ(d.engine.project.timeline.track(lane), nullptr);
  EXPECT_TRUE(engine::history_undo(d.engine));
  EXPECT_NE(d.engine.project.timeline.track(lane), nullptr) << "one undo step";
}

TEST(GroupMove, SwapsAdjacentClipsThroughTheParkingPass) {
  EditDesk d;
  const models::TrackId lane = d.track();
  const models::ClipId a = d.clip(lane, 0, 100);
  const models::ClipId b = d.clip(lane, 100, 50);
  d.run(C::MoveClipGroup{{{id(a), id(lane), 50}, {id(b), id(lane), 0}}});
  EXPECT_EQ(d.start_of(a), 50);
  EXPECT_EQ(d.start_of(b), 0);
  const std::string moved = d.bytes();
  d.publications();
  d.run(C::MoveClipGroup{{{id(a), id(lane), 500}, {id(b), "", 0}}});
  EXPECT_EQ(d.bytes(), moved) << "an empty track id abandons the whole move";
  EXPECT_EQ(d.publications(), 0u);
}

TEST(MagnetPack, SwitchingOnClosesTheMainGapsInOneStep) {
  EditDesk d;
  d.run(C::SetMainLaneMagnet{false});
  d.clip(d.main, 50, 50);
  d.clip(d.main, 200, 60);
  d.clip(d.main, 260, 40);
  const std::size_t depth = d.engine.history.undo.size();
  d.run(C::SetMainLaneMagnet{true});
  EXPECT_EQ(d.spans(d.main), (Spans{{0, 50}, {50, 110}, {110, 150}}));
  EXPECT_EQ(d.engine.history.undo.size(), depth + 1);
  d.run(C::SetMainLaneMagnet{false});
  EXPECT_EQ(d.spans(d.main), (Spans{{0, 50}, {50, 110}, {110, 150}}));
}

TEST(Split, LinkModeSplitsThePartnersAndPairsTheTails) {
  EditDesk d;
  LogWatch log;
  log.note("split ignored: tick outside the clip");
  const models::ClipId video = d.clip(d.main, 0, 100);
  auto out = d.engine.apply(Action::ExtractAudio{video, std::nullopt});
  ASSERT_TRUE(out);
  const models::ClipId sound = std::get<engine::EditChange::Created>(out->edit()->value).clip;
  const auto old_link = d.at(video)->link;

  d.run(C::SplitClip{id(video), 0});
  EXPECT_EQ(log.count("split ignored: tick outside the clip"), 1u);
  d.run(C::SplitClip{id(video), 40});
  EXPECT_EQ(d.at(video)->timeline.duration.value, 40);
  EXPECT_EQ(d.at(sound)->timeline.duration.value, 40);
  EXPECT_EQ(d.at(video)->link, old_link);
  EXPECT_EQ(d.at(sound)->link, old_link);
  std::vector<const models::Clip*> tails;
  for (const auto& [track_id, track] : d.engine.project.timeline.tracks)
    for (const auto& [clip_id, clip] : track.clips)
      if (clip.timeline.start.value == 40) tails.push_back(&clip);
  ASSERT_EQ(tails.size(), 2u);
  EXPECT_TRUE(tails[0]->link && tails[0]->link == tails[1]->link && tails[0]->link != old_link);
  EXPECT_TRUE(engine::history_undo(d.engine));
  EXPECT_EQ(d.at(video)->timeline.duration.value, 100) << "one undo step";
}

TEST(Unlink, OneSelectedClipDissolvesItsWholeGroup) {
  EditDesk d;
  const models::TrackId lane = d.track();
  const models::ClipId a = d.clip(lane, 0, 10);
  const models::ClipId b = d.clip(lane, 20, 10);
  const models::ClipId c = d.clip(lane, 40, 10);
  ASSERT_TRUE(d.engine.apply(Action::LinkClips{{a, b, c}}));
  d.run(C::UnlinkClips{{id(b)}});
  std::vector<std::uint64_t> groups;
  for (const models::ClipId clip : {a, b, c}) {
    ASSERT_TRUE(d.at(clip)->link);
    groups.push_back(*d.at(clip)->link);
  }
  std::ranges::sort(groups);
  EXPECT_EQ(std::ranges::unique(groups).begin(), groups.end()) << "three groups of their own";
  d.publications();
  d.run(C::UnlinkClips{{id(a), "x"}});
  EXPECT_EQ(d.publications(), 1u) << "a is still in a group (of one)";
}

TEST(Reverse, TogglesMediaClipsAndRefusesGeneratedOnes) {
  EditDesk d;
  LogWatch log;
  log.note("reverse ignored: generated clip");
  const models::TrackId lane = d.track();
  const models::ClipId clip = d.clip(lane, 0, 100);
  d.run(C::ReverseClip{id(clip)});
  EXPECT_TRUE(d.at(clip)->reversed);
  d.run(C::ReverseClip{id(clip)});
  EXPECT_FALSE(d.at(clip)->reversed);
  const models::ClipId text = d.text_clip(d.track(models::TrackKind::Text), 0, 30);
  d.run(C::ReverseClip{id(text)});
  EXPECT_FALSE(d.at(text)->reversed);
  EXPECT_EQ(log.count("reverse ignored: generated clip"), 1u);
}

TEST(ExtractAudio, MovesTheSoundOntoAnAudioLaneAsOneEntry) {
  EditDesk d;
  LogWatch log;
  log.note("extracted audio onto audio lane");
  log.note("extract audio ignored: ");
  const models::ClipId clip = d.clip(d.main, 0, 100);
  d.run(C::ExtractAudio{id(clip)});
  EXPECT_EQ(log.count("extracted audio onto audio lane"), 1u);
  EXPECT_TRUE(d.at(clip)->link);
  d.publications();
  d.run(C::ExtractAudio{"123456789"});
  EXPECT_EQ(log.count("extract audio ignored: "), 1u);
  EXPECT_EQ(d.publications(), 0u);
}

TEST(History, UndoOnAnEmptyHistoryStillRepublishes) {
  EditDesk d;
  LogWatch log;
  log.note("history step");
  d.run(C::Undo{});
  EXPECT_EQ(d.publications(), 1u);
  const auto lines = captured_logs("history step");
  ASSERT_EQ(log.count("history step"), 1u);
  EXPECT_NE(lines.back().find("redo=false stepped=false"), std::string::npos) << lines.back();
  d.clip(d.main, 0, 10);
  d.run(C::Undo{});
  d.run(C::Redo{});
  EXPECT_EQ(d.spans(d.main), (Spans{{0, 10}}));
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
