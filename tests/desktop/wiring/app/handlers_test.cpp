// The window's handlers on a real (offscreen) main window with the worker
// channels in the test's hands: the viewport, frame and scrub requests, the
// window controls and the two-stage close; and the pure rules under them.

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>

#include <cmath>
#include <fstream>
#include <limits>

#include "desktop/wiring/handoffs.hpp"
#include "desktop/wiring/preview_handlers.hpp"
#include "desktop/wiring/startup.hpp"
#include "desktop/wiring/window_controls.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop::app {
namespace {

using C = preview_worker::PreviewCommand;

TEST(PhysicalPixels, RoundsHalvesAwayAndSaturates) {
  struct Case {
    float logical;
    double scale;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {800.0F, 1.5, 1200},
      {450.0F, 1.5, 675},
      {100.5F, 1.0, 101},
      {99.5F, 1.0, 100},
      {-3.0F, 1.0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 1.0, 0},
      {1e10F, 2.0, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logical);
    EXPECT_EQ(physical_pixels(c.logical, c.scale), c.expected);
  }
}

TEST(TopBand, CornersAreDiagonalAndBelowTheBandIsTheUi) {
  const QRect window(100, 50, 400, 300);  // x 100..499, y 50..349
  struct Case {
    QPoint pointer;
    TopBandHit expected;
  };
  const Case cases[] = {
      {{300, 50}, TopBandHit::Top},      {{300, 57}, TopBandHit::Top},
      {{300, 58}, TopBandHit::Client},   {{100, 50}, TopBandHit::TopLeft},
      {{107, 55}, TopBandHit::TopLeft},  {{108, 55}, TopBandHit::Top},
      {{491, 55}, TopBandHit::Top},      {{492, 55}, TopBandHit::TopRight},
      {{499, 50}, TopBandHit::TopRight}, {{300, 49}, TopBandHit::Client},
      {{600, 55}, TopBandHit::Client},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pointer.x() << "," << c.pointer.y());
    EXPECT_EQ(top_band_hit(c.pointer, window), c.expected);
  }
}

struct WindowRig {
  WindowRig() {
    testing::test_app();
    auto made = MainWindow::create();
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    window = std::move(*made);
    ref = WindowRef(*window);
  }
  std::vector<C> drained() {
    std::vector<C> out;
    while (auto command = commands.try_recv()) out.push_back(std::move(*command));
    return out;
  }

  std::unique_ptr<MainWindow> window;
  WindowRef ref;
  std::pair<Sender<C>, Receiver<C>> channel_pair = channel<C>();
  preview_worker::PreviewWorkerHandle preview{channel_pair.first};
  Receiver<C>& commands = channel_pair.second;
};

TEST(PreviewHandlers, ViewportFrameAndHistoryRequests) {
  WindowRig rig;
  auto [mixer_tx, mixer_rx] = channel<MixerCommand>();
  auto gate = std::make_shared<ActivityGate>();
  install_preview_handlers(rig.ref, {rig.preview, gate, std::make_shared<audio::PlaybackState>(), mixer_tx});
  ui::UiGlobals& globals = rig.window->globals();

  globals.preview().set_viewport_size(100.5F, 99.5F);
  globals.preview().set_viewport_size(-3.0F, 10.0F);
  globals.timeline().set_playhead_tick(42);
  globals.editor().refresh_frame();
  globals.editor().request_frame(7);
  globals.editor().set_main_lane_magnet(false);
  globals.editor().undo();  // sent even with nothing to undo
  globals.editor().redo();

  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 7u);
  ASSERT_TRUE(sent[0].is<C::SetViewportSize>());
  EXPECT_EQ(sent[0].get_if<C::SetViewportSize>()->width, 101u);
  EXPECT_EQ(sent[0].get_if<C::SetViewportSize>()->height, 100u);
  EXPECT_EQ(sent[1].get_if<C::SetViewportSize>()->width, 0u);
  EXPECT_EQ(sent[2].get_if<C::RequestFrame>()->tick, 42);
  EXPECT_EQ(sent[3].get_if<C::RequestFrame>()->tick, 7);
  EXPECT_FALSE(sent[4].get_if<C::SetMainLaneMagnet>()->enabled);
  EXPECT_TRUE(sent[5].is<C::Undo>());
  EXPECT_TRUE(sent[6].is<C::Redo>());
  EXPECT_FALSE(mixer_rx.try_recv()) << "only a scrub plays sound";
  EXPECT_EQ(gate->last_frame_request_ms.load(), ActivityGate::no_request) << "only a scrub is activity";
}

TEST(PreviewHandlers, ScrubPlaysABurstOnlyWhilePaused) {
  WindowRig rig;
  auto [mixer_tx, mixer_rx] = channel<MixerCommand>();
  auto gate = std::make_shared<ActivityGate>();
  auto clock = std::make_shared<audio::PlaybackState>();
  clock->playing = true;
  install_preview_handlers(rig.ref, {rig.preview, gate, clock, mixer_tx});
  ui::UiGlobals& globals = rig.window->globals();

  globals.timeline().set_playing(true);
  globals.editor().seek(12);
  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<C::RequestFrame>()->tick, 12);
  EXPECT_FALSE(mixer_rx.try_recv()) << "playback already sounds";
  EXPECT_NE(gate->last_frame_request_ms.load(), ActivityGate::no_request) << "the activity is still recorded";
  EXPECT_EQ(clock->generation.load(), 0);

  globals.timeline().set_playing(false);
  globals.editor().seek(30);
  sent = rig.drained();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<C::RequestFrame>()->tick, 30);
  auto burst = mixer_rx.try_recv();
  ASSERT_TRUE(burst);
  const auto* scrub = std::get_if<MixerCommand::Scrub>(&burst->value);
  ASSERT_NE(scrub, nullptr);
  EXPECT_EQ(scrub->tick, 30);
  EXPECT_EQ(scrub->generation, 1u);
  EXPECT_EQ(clock->generation.load(), 1);
  EXPECT_FALSE(clock->playing.load());
  EXPECT_TRUE(clock->scrub.load());
}

TEST(PreviewHandlers, ScrubWithoutAnAudioDeviceOnlyAsksForTheFrame) {
  WindowRig rig;
  auto clock = std::make_shared<audio::PlaybackState>();
  install_preview_handlers(rig.ref, {rig.preview, std::make_shared<ActivityGate>(), clock, std::nullopt});
  rig.window->globals().editor().seek(3);
  EXPECT_EQ(rig.drained().size(), 1u);
  EXPECT_EQ(clock->generation.load(), 0);
}

TEST(WindowControls, MaximiseTwiceRestoresAndMinimiseLeavesTheFlag) {
  WindowRig rig;
  install_window_controls(rig.ref);
  ui::WindowChrome& chrome = rig.window->globals().window_chrome();
  QQuickWindow* window = rig.window->window();
  window->show();

  chrome.toggle_maximized();
  EXPECT_TRUE(chrome.maximized());
  EXPECT_TRUE(window->windowStates().testFlag(Qt::WindowMaximized));
  chrome.toggle_maximized();
  EXPECT_FALSE(chrome.maximized());
  EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowMaximized));

  chrome.set_maximized(false);  // on a restored window: no change
  EXPECT_FALSE(chrome.maximized());
  chrome.set_maximized(true);
  EXPECT_TRUE(chrome.maximized());
  chrome.minimize();
  EXPECT_TRUE(chrome.maximized()) << "minimising keeps the flag";
  EXPECT_TRUE(window->windowStates().testFlag(Qt::WindowMinimized));
}

TEST(WindowClose, DoesNothingOnceTheWindowIsGone) {
  WindowRig rig;
  install_window_controls(rig.ref);
  const WindowRef ref = rig.ref;
  rig.window.reset();
  EXPECT_EQ(ref.upgrade(), nullptr);
  int refreshed = 0;
  request_close(ref, rig.preview, [&refreshed] { ++refreshed; });
  EXPECT_EQ(refreshed, 0);
  EXPECT_TRUE(rig.drained().empty());
}

TEST(WindowClose, FromTheEditorSavesRefreshesAndShowsTheLaunchScreen) {
  WindowRig rig;
  int refreshed = 0;
  install_close_handlers(rig.ref, rig.preview, [&refreshed] { ++refreshed; });
  ui::UiGlobals& globals = rig.window->globals();
  QQuickWindow* window = rig.window->window();
  window->show();

  for (const bool system_close : {false, true}) {
    SCOPED_TRACE(system_close ? "system close" : "title bar close");
    globals.layout().set_launch_visible(false);
    if (system_close) {
      QCloseEvent event;
      QCoreApplication::sendEvent(window, &event);
      EXPECT_FALSE(event.isAccepted()) << "the window stays";
    } else {
      globals.window_chrome().close();
    }
    auto sent = rig.drained();
    ASSERT_EQ(sent.size(), 1u);
    const auto* save = sent[0].get_if<C::SaveProject>();
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->path.has_value());
    EXPECT_TRUE(globals.layout().launch_visible());
    EXPECT_TRUE(window->isVisible());
  }
  EXPECT_EQ(refreshed, 2);
}

TEST(ProxySlot, AProxyBeforeTheWorkerIsLoggedAndDropped) {
  ProxySlot slot;
  auto [tx, rx] = channel<C>();
  deliver_proxy_to_worker(slot, {models::MediaId{77}, "/media/a.mov", "/cache/a.mp4"});
  EXPECT_EQ(morvane::testing::captured_logs("proxy finished before the preview worker wired up media_id=77").size(),
            1u);
  slot.fill(preview_worker::PreviewWorkerHandle(tx));
  deliver_proxy_to_worker(slot, {models::MediaId{78}, "/media/b.mov", "/cache/b.mp4"});
  auto got = rx.try_recv();
  ASSERT_TRUE(got);
  const auto* ready = got->get_if<C::ProxyReady>();
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->media, "78");
  EXPECT_EQ(ready->source, "/media/b.mov");
  EXPECT_EQ(ready->proxy, "/cache/b.mp4");
  EXPECT_FALSE(rx.try_recv()) << "the early proxy is not retried";
}

TEST(ProxySlot, AProxyAfterTheCloseIsDroppedQuietlyAndTheSlotStaysClosed) {
  ProxySlot slot;
  auto [tx, rx] = channel<C>();
  slot.fill(preview_worker::PreviewWorkerHandle(tx));
  slot.close();
  const std::size_t errors =
      morvane::testing::captured_logs("proxy finished before the preview worker wired up").size();
  const std::string kept = "proxy finished during quit; kept for the next run media_id=79";
  const std::size_t kept_before = morvane::testing::captured_logs(kept).size();
  deliver_proxy_to_worker(slot, {models::MediaId{79}, "/media/c.mov", "/cache/c.mp4"});
  EXPECT_EQ(morvane::testing::captured_logs(kept).size(), kept_before + 1);
  EXPECT_EQ(morvane::testing::captured_logs("proxy finished before the preview worker wired up").size(), errors)
      << "a quit is no error";
  slot.fill(preview_worker::PreviewWorkerHandle(tx));
  deliver_proxy_to_worker(slot, {models::MediaId{80}, "/media/d.mov", "/cache/d.mp4"});
  EXPECT_FALSE(rx.try_recv()) << "the slot holds no sender of the worker after its close";
}

TEST(DefaultExportPath, LiesInTheRedirectedVideosFolder) {
  testing::test_app();
  const std::filesystem::path config = testing::test_home() / "config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(default_export_path(), (testing::test_home() / "Clips" / "untitled.mp4").string());
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace morvane::desktop::app
