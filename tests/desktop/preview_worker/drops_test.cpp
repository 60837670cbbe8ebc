// Library drops, media import and files dropped from the operating system,
// on the test thread over a small project on the CPU render stand-in.

#include <limits>

#include "desktop/preview_worker/clip_place.hpp"
#include "desktop/preview_worker/import_drop.hpp"
#include "tests/desktop/preview_worker/edit_desk.hpp"

namespace morvane::desktop::preview_worker::testing {
namespace {

using C = PreviewCommand;
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

const engine::MediaProbe fifty_frames{{30, 1}, 50, 640, 360, true, false};
const engine::MediaProbe song{{30, 1}, 90, 0, 0, true, false};  // audio only

TEST(MediaTicks, ConvertsBetweenRatesRoundingHalvesAwayFromZero) {
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2;
  const struct {
    std::int64_t value;
    models::Rational media, timeline;
    std::int64_t ticks;
    const char* why;
  } cases[] = {
      {100, {30, 1}, {30, 1}, 100, "equal rates keep the value"},
      {10, {25, 1}, {30, 1}, 12, "plain conversion"},
      {1, {60, 1}, {30, 1}, 1, "a half rounds up"},
      {3, {60, 1}, {30, 1}, 2, "1.5 rounds up"},
      {-3, {60, 1}, {30, 1}, -2, "a negative half rounds away from zero"},
      {1, {90, 1}, {30, 1}, 0, "a third rounds down"},
      {7, {0, 1}, {30, 1}, 0, "a zero media rate"},
      {7, {30, 1}, {30, 0}, 0, "a zero timeline denominator"},
      {big, {1, 1}, {2, 1}, big * 2, "no 64-bit overflow on the way"},
      {1001, {30000, 1001}, {30, 1}, 1002, "29.97 to 30: 1002.001 rounds down"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media_ticks_on_timeline(c.value, c.media, c.timeline), c.ticks) << c.why;
}

TEST(LibraryDrop, MediaLandsAtTheFirstFreePlaceOnTheDroppedTrack) {
  const struct {
    Spans existing;
    std::int64_t at;
    std::int64_t lands;
    const char* why;
  } cases[] = {
      {{{0, 80}, {120, 200}}, 50, 200, "80 + 100 overlaps the clip at 120"},
      {{{100, 180}}, 0, 0, "0 + 100 just fits before 100"},
      {{{100, 180}}, -40, 0, "negative starts count as 0"},
  };
  for (const auto& c : cases) {
    EditDesk d;
    const models::TrackId lane = d.track();
    for (const auto& [s, e] : c.existing) d.clip(lane, s, e - s);
    const models::MediaId item = d.media(100);
    d.run(C::DropMedia{id(item), id(lane), c.at, 0, false});
    Spans want = c.existing;
    want.emplace_back(c.lands, c.lands + 100);
    std::ranges::sort(want);
    EXPECT_EQ(d.spans(lane), want) << c.why;
    EXPECT_EQ(d.publications(), 1u);
  }
}

TEST(LibraryDrop, LaneChoiceFollowsTheKindOfTheItem) {
  {  // an empty main track takes a drop that hit no track
    EditDesk d;
    d.run(C::DropMedia{id(d.media(30)), "", -20, 0, false});
    EXPECT_EQ(d.spans(d.main), (Spans{{0, 30}}));
  }
  {  // a busy main track: a new "V" track at the drop row
    EditDesk d;
    d.clip(d.main, 0, 50);
    d.track(models::TrackKind::Video, "lane");
    d.run(C::DropMedia{id(d.media(30)), "", 10, 0, false});
    ASSERT_EQ(d.named("V3").size(), 1u);
    EXPECT_EQ(d.row_of(d.named("V3")[0]), 0);
    EXPECT_EQ(d.spans(d.named("V3")[0]), (Spans{{10, 40}}));
  }
  {  // audio on a video track: a new "A" track, and never a ripple
    EditDesk d;
    const models::TrackId lane = d.track();
    d.clip(lane, 0, 100);
    d.run(C::DropMedia{id(d.media(30, 0)), id(lane), 0, 0, true});
    ASSERT_EQ(d.named("A1").size(), 1u);
    EXPECT_EQ(d.spans(d.named("A1")[0]), (Spans{{0, 30}}));
    EXPECT_EQ(d.spans(lane), (Spans{{0, 100}}));
    EXPECT_EQ(d.spans(d.main), Spans{});
  }
  {  // ripple on a video track inserts and moves the later clips
    EditDesk d;
    const models::TrackId lane = d.track();
    d.clip(lane, 0, 100);
    d.clip(lane, 100, 50);
    d.run(C::DropMedia{id(d.media(30)), id(lane), 100, 0, true});
    EXPECT_EQ(d.spans(lane), (Spans{{0, 100}, {100, 130}, {130, 180}}));
    EXPECT_EQ(d.engine.history.undo.size(), 3u + 1u) << "track, two clips, one drop";
  }
}

TEST(LibraryDrop, RefusedIdsChangeNothingAndPublishNothing) {
  EditDesk d;
  LogWatch log;
  log.note("drop ignored: unparsable media id");
  log.note("drop ignored: media not in pool");
  const std::string before = d.bytes();
  d.run(C::DropMedia{"12x", "", 0, 0, false});
  d.run(C::DropMedia{"987654321", "", 0, 0, false});
  EXPECT_EQ(log.count("drop ignored: unparsable media id"), 1u);
  EXPECT_EQ(log.count("drop ignored: media not in pool"), 1u);
  EXPECT_EQ(d.bytes(), before);
  EXPECT_EQ(d.publications(), 0u);
}

TEST(GeneratedDrop, EffectFailureLeavesNoClipAndNoTrack) {
  EditDesk d;
  LogWatch log;
  log.note("effect drop failed adding effect: ");
  const std::string before = d.bytes();
  C::DropGenerator drop{models::Generator::Text{"hello", {}}, "", 10, 0, 0, std::string("no-such-effect"), {}};
  d.run(std::move(drop));
  EXPECT_EQ(log.count("effect drop failed adding effect: "), 1u);
  EXPECT_EQ(d.bytes(), before);
  EXPECT_EQ(d.publications(), 1u);
}

TEST(GeneratedDrop, UnknownAnimationIsSkippedAndTheClipStays) {
  EditDesk d;
  LogWatch log;
  log.note("preset animation skipped: unknown catalog id");
  C::DropGenerator drop{models::Generator::Text{"hello", {}}, "", -5, 0, 0, std::nullopt, {"no-such-intro", "", ""}};
  d.run(std::move(drop));
  EXPECT_EQ(log.count("preset animation skipped: unknown catalog id"), 1u);
  ASSERT_EQ(d.named("T1").size(), 1u);
  EXPECT_EQ(d.spans(d.named("T1")[0]), (Spans{{0, 1}})) << "duration 0 gives one tick at tick 0";
  EXPECT_TRUE(engine::history_undo(d.engine));
  EXPECT_TRUE(d.named("T1").empty()) << "the track and the clip are one undo step";
}

TEST(RenameProject, TheCurrentNameIsNoEdit) {
  EditDesk d;
  const std::size_t depth = d.engine.history.undo.size();
  d.run(C::RenameProject{d.engine.project.name});
  EXPECT_EQ(d.publications(), 0u);
  EXPECT_EQ(d.engine.history.undo.size(), depth);
  d.run(C::RenameProject{"other"});
  EXPECT_EQ(d.engine.project.name, "other");
  EXPECT_EQ(d.publications(), 1u);
}

TEST(FileDrop, FreeSpaceModeSkipsOccupiedRangesOneAfterAnother) {
  EditDesk d;
  d.run(C::SetMainLaneMagnet{false});
  const models::TrackId lane = d.track();
  d.clip(lane, 0, 40);
  d.clip(lane, 100, 100);
  const auto a = d.file("a.mp4", fifty_frames);
  const auto b = d.file("b.mp4", fifty_frames);
  d.run(C::DropFiles{{a, b}, std::pair<std::int32_t, std::int64_t>{static_cast<std::int32_t>(d.row_of(lane)), 20}});
  EXPECT_EQ(d.spans(lane), (Spans{{0, 40}, {40, 90}, {100, 200}, {200, 250}}));
}

TEST(FileDrop, MagnetOnTheMainTrackInsertsAtTheNearestClipMiddle) {
  const struct {
    std::int64_t tick;
    Spans after;
  } cases[] = {
      {130, {{0, 100}, {100, 150}, {150, 350}}},  // 130 < 100 + 100: before the second clip
      {250, {{0, 100}, {100, 300}, {300, 350}}},  // past every middle: at the end
  };
  for (const auto& c : cases) {
    EditDesk d;
    d.clip(d.main, 0, 100);
    d.clip(d.main, 100, 200);
    const auto a = d.file("a.mp4", fifty_frames);
    d.run(C::DropFiles{{a}, std::pair<std::int32_t, std::int64_t>{static_cast<std::int32_t>(d.row_of(d.main)), c.tick}});
    EXPECT_EQ(d.spans(d.main), c.after) << c.tick;
  }
}

TEST(FileDrop, VideoAndSoundSplitOverTwoLanesAndUndoTogether) {
  EditDesk d;
  LogWatch log;
  log.note("placed OS file drop on the timeline");
  log.note("drop import failed, file skipped: ");
  const models::TrackId top = d.track();
  const auto video = d.file("v.mp4", fifty_frames);
  const auto mp3 = d.file("s.mp3", song);
  const auto broken = d.dir.path() / "broken.mov";
  std::ofstream(broken) << "x";
  const std::string before = d.bytes();
  ASSERT_EQ(d.row_of(top), 0);
  d.run(C::DropFiles{{video, broken, mp3}, std::pair<std::int32_t, std::int64_t>{0, 0}});

  EXPECT_EQ(d.spans(top), (Spans{{0, 50}}));
  ASSERT_EQ(d.named("A1").size(), 1u);
  EXPECT_EQ(d.spans(d.named("A1")[0]), (Spans{{0, 90}}));
  EXPECT_EQ(d.engine.project.media_pool.size(), 4u);
  EXPECT_EQ(log.count("drop import failed, file skipped: "), 1u);
  const auto done = captured_logs("placed OS file drop on the timeline");
  ASSERT_EQ(log.count("placed OS file drop on the timeline"), 1u);
  EXPECT_NE(done.back().find("files=3 placed=2"), std::string::npos) << done.back();

  EXPECT_EQ(d.previews_queued(), 2u);
  EXPECT_EQ(d.publications(), 1u);

  EXPECT_TRUE(engine::history_undo(d.engine));
  EXPECT_EQ(d.bytes(), before) << "both clips, the new track and both pool items go in one step";
}

TEST(FileDrop, AnUnpositionedDropImportsEachFileOnItsOwn) {
  EditDesk d;
  const auto a = d.file("a.mp4", fifty_frames);
  const auto b = d.file("b.mp3", song);
  const std::size_t depth = d.engine.history.undo.size();
  d.run(C::DropFiles{{a, d.dir.path() / "gone.mp4", b}, std::nullopt});
  EXPECT_EQ(d.engine.history.undo.size(), depth + 2);
  EXPECT_EQ(d.engine.project.media_pool.size(), 4u);
  EXPECT_EQ(d.spans(d.main), Spans{});
  EXPECT_EQ(d.publications(), 2u);
  EXPECT_EQ(d.previews_queued(), 2u);
}

TEST(FileDrop, OnlyAnUnlockedTrackOfTheKindAtTheRowIsUsed) {
  const struct {
    std::int64_t row;
    bool lock;
    bool busy_main;
    const char* lands;  // "lane", "main" or "new"
  } cases[] = {
      {0, false, true, "lane"},
      {0, true, true, "new"},   // a locked track is passed over
      {0, true, false, "main"}, // then an empty main track takes video
      {-1, false, true, "new"}, // rows outside the timeline pick no track
      {2, false, true, "new"},
  };
  for (const auto& c : cases) {
    EditDesk d;
    d.run(C::SetMainLaneMagnet{false});
    const models::TrackId lane = d.track();
    if (c.lock) {
      ASSERT_TRUE(d.engine.apply(engine::Action::SetTrackLocked{lane, true}));
    }
    if (c.busy_main) d.clip(d.main, 0, 10);
    const auto a = d.file("a.mp4", fifty_frames);
    d.run(C::DropFiles{{a}, std::pair<std::int32_t, std::int64_t>{static_cast<std::int32_t>(c.row), 100}});
    const std::string lands = c.lands;
    EXPECT_EQ(d.spans(lane).size(), lands == "lane" ? 1u : 0u) << c.row << c.lock;
    EXPECT_EQ(d.spans(d.main).size(), lands == "main" ? 1u : (c.busy_main ? 1u : 0u)) << c.row << c.lock;
    EXPECT_EQ(d.named("V3").size(), lands == "new" ? 1u : 0u) << c.row << c.lock;
  }
}

TEST(MediaImport, TheAssistantsRequestIsAnsweredWithTheItemOrTheError) {
  EditDesk d;
  const auto a = d.file("a.mp4", fifty_frames);
  for (const auto& [path, ok] : {std::pair{a, true}, std::pair{d.dir.path() / "gone.mp4", false}}) {
    auto [tx, rx] = bounded_channel<ImportReply>(1);
    d.run(C::ImportMediaWithReply{path, {std::move(tx), std::make_shared<ReplyClaim>()}});
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->has_value(), ok);
    if (ok) {
      EXPECT_EQ(d.engine.project.media((*reply)->media.id)->path, (*reply)->path);
    } else {
      EXPECT_TRUE(reply->error().starts_with("import failed for " + path.string() + ": ")) << reply->error();
    }
  }
  EXPECT_EQ(d.publications(), 1u);
}

}  // namespace
}  // namespace morvane::desktop::preview_worker::testing
