// Files dropped from the desktop: hover counters and overlay, the batch of
// one drop, unsupported files, local URLs only and the placement.

#include <gtest/gtest.h>

#include <QMimeData>

#include <cmath>
#include <limits>
#include <thread>

#include "desktop/wiring/file_drops.hpp"
#include "tests/desktop/wiring/handlers/rig.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop {
namespace {

using testing::C;
using testing::WindowRig;

// Timers the test fires by hand.
struct ManualTimers final : DropTimers {
  struct Shared {
    std::function<void()> hover;
    bool hovering = false;
    int hover_starts = 0;
    std::vector<std::function<void()>> batches;
  };
  explicit ManualTimers(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
  void start_hover(std::function<void()> tick) override {
    shared->hover = std::move(tick);
    shared->hovering = true;
    ++shared->hover_starts;
  }
  void stop_hover() override { shared->hovering = false; }
  void start_batch(std::function<void()> fire) override { shared->batches.push_back(std::move(fire)); }
  std::shared_ptr<Shared> shared;
};

struct DropRig : WindowRig {
  DropRig() : drops(ref, preview, std::make_unique<ManualTimers>(timers)) {
    ui::LayoutState& layout = globals().layout();
    layout.set_launch_visible(false);
    layout.set_timeline_x(0);
    layout.set_timeline_y(400);
    layout.set_timeline_width(1000);
    layout.set_timeline_height(300);
    layout.set_timeline_row_pitch(50);
    layout.set_timeline_lanes_x(100);
    layout.set_timeline_lanes_y(420);
    globals().timeline().set_zoom(2.0F);
  }
  void fire_batches() {
    auto batches = std::exchange(timers->batches, {});
    for (auto& fire : batches) fire();
  }
  std::shared_ptr<ManualTimers::Shared> timers = std::make_shared<ManualTimers::Shared>();
  FileDrops drops;
};

TEST(FileDropPaths, FifteenExtensionsAnyCase) {
  struct Case {
    const char* path;
    bool importable;
    bool audio;
  };
  const Case cases[] = {
      {"/a/Clip.MP4", true, false}, {"/a/song.Flac", true, true}, {"/a/a.wav", true, true},
      {"/a/p.JPEG", true, false},   {"/a/notes.txt", false, false}, {"/a/noext", false, false},
      {"/a/.mp4", false, false},    {"/a/x.m4a", true, true},      {"/a/x.webp", true, false},
      {"/a/x.mp4\xff", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_importable_media_path(c.path), c.importable);
    EXPECT_EQ(is_audio_path(c.path), c.audio);
  }
  EXPECT_EQ(local_drop_path(QUrl(QStringLiteral("file:///m/a.mp4"))), std::filesystem::path("/m/a.mp4"));
  EXPECT_FALSE(local_drop_path(QUrl(QStringLiteral("https://example.com/a.mp4"))).has_value());
  EXPECT_FALSE(local_drop_path(QUrl(QStringLiteral("file://server/share/a.mp4"))).has_value());
  EXPECT_FALSE(local_drop_path(QUrl(QStringLiteral("/m/a.mp4"))).has_value());
}

TEST(FileDropPlacement, RowsTicksAndRefusals) {
  DropView view{false, false, 0, 400, 1000, 300, 50, 100, 420, 2.0F, 0, 0};
  struct Case {
    float x, y;
    std::optional<DropSpot> expected;
  };
  const Case cases[] = {
      {90, 430, DropSpot{-1, 0}},   // 10 px left of the origin: tick 0, first band row -1
      {110, 475, DropSpot{0, 5}},   // second band
      {101, 470, DropSpot{0, 1}},   // 0.5 tick rounds away from zero
      {100, 399, std::nullopt},     // above the track area
      {1000, 500, std::nullopt},    // the right edge is outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(drop_placement(view, c.x, c.y), c.expected);
  }
  DropView scrolled = view;
  scrolled.scroll_x = -200;
  scrolled.scroll_y = -100;
  EXPECT_EQ(drop_placement(scrolled, 110, 475), (DropSpot{2, 105}));
  DropView launch = view;
  launch.launch_visible = true;
  EXPECT_FALSE(drop_placement(launch, 110, 475));
  DropView flat = view;
  flat.zoom = 0;
  EXPECT_FALSE(drop_placement(flat, 110, 475));
  flat = view;
  flat.row_height = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(drop_placement(flat, 110, 475));
}

TEST(FileDrops, HoverShowsTheOverlayAndDropEndsIt) {
  DropRig rig;
  ui::LayoutState& layout = rig.globals().layout();
  rig.drops.pointer_moved(300, 450);
  rig.drops.file_hovered("/m/Clip.MP4");
  rig.drops.file_hovered("/m/song.Flac");
  rig.drops.file_hovered("/m/notes.txt");
  EXPECT_TRUE(layout.drop_overlay_visible());
  EXPECT_EQ(layout.drop_file_count(), 2);
  EXPECT_FALSE(layout.drop_hover_audio_only());
  ASSERT_TRUE(rig.timers->hovering);
  rig.timers->hover();
  EXPECT_FLOAT_EQ(layout.drop_hover_x(), 300);
  EXPECT_FLOAT_EQ(layout.drop_hover_y(), 450);

  rig.drops.file_dropped("/m/Clip.MP4");
  EXPECT_FALSE(rig.timers->hovering);
  EXPECT_FALSE(layout.drop_overlay_visible());
  EXPECT_EQ(layout.drop_file_count(), 0);
  EXPECT_FLOAT_EQ(layout.drop_hover_x(), -1.0F);
  rig.drops.pointer_moved(900, 690);  // later files keep the first file's position
  rig.drops.file_dropped("/m/song.Flac");
  EXPECT_TRUE(rig.drained().empty()) << "nothing before the batch delay";
  ASSERT_EQ(rig.timers->batches.size(), 1u);
  rig.fire_batches();
  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 1u);
  const auto* drop = sent[0].get_if<C::DropFiles>();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->paths, (std::vector<std::filesystem::path>{"/m/Clip.MP4", "/m/song.Flac"}));
  ASSERT_TRUE(drop->row_and_tick.has_value());
  EXPECT_EQ(drop->row_and_tick->first, -1);
  EXPECT_EQ(drop->row_and_tick->second, 100);

  rig.drops.file_hovered("/m/a.wav");
  EXPECT_TRUE(layout.drop_hover_audio_only());
  rig.drops.hover_cancelled();
  EXPECT_FALSE(layout.drop_overlay_visible());
}

TEST(FileDrops, UnsupportedFilesAreSkippedAndTheStartScreenGetsNoPlacement) {
  DropRig rig;
  rig.drops.file_dropped("/m/notes.txt");
  EXPECT_TRUE(rig.timers->batches.empty());
  const auto lines = morvane::testing::captured_logs("ignored unsupported dropped file");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("notes.txt"), std::string::npos);

  rig.drops.pointer_moved(90, 430);
  rig.drops.file_dropped("/m/notes.txt");
  rig.drops.file_dropped("/m/a.png");
  rig.fire_batches();
  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<C::DropFiles>()->paths, (std::vector<std::filesystem::path>{"/m/a.png"}));
  EXPECT_EQ(sent[0].get_if<C::DropFiles>()->row_and_tick, (std::optional<std::pair<std::int32_t, std::int64_t>>{
                                                               std::pair{std::int32_t{-1}, std::int64_t{0}}}));

  rig.globals().layout().set_launch_visible(true);
  rig.drops.file_dropped("/m/b.png");
  rig.fire_batches();
  sent = rig.drained();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].get_if<C::DropFiles>()->row_and_tick.has_value());
}

TEST(FileDrops, WindowDragEventsFeedTheDrop) {
  WindowRig rig;
  install_file_drops(rig.ref, rig.preview);
  QQuickWindow* window = rig.window->window();
  QMimeData mime;
  mime.setUrls({QUrl(QStringLiteral("file:///m/a.mp4")), QUrl(QStringLiteral("https://x/b.mp4")),
                QUrl(QStringLiteral("file:///m/c.wav"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_EQ(rig.globals().layout().drop_file_count(), 2);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  EXPECT_EQ(rig.globals().layout().drop_file_count(), 0);
  // The batch is sent by the toolkit's timer: let the event loop run until it
  // has (the wait is bounded; no duration is checked).
  std::vector<C> sent;
  for (int i = 0; i < 400 && sent.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QCoreApplication::processEvents();
    sent = rig.drained();
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<C::DropFiles>()->paths, (std::vector<std::filesystem::path>{"/m/a.mp4", "/m/c.wav"}));
}

}  // namespace
}  // namespace morvane::desktop
