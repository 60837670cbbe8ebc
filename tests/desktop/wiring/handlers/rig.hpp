#pragma once
// An offscreen main window with the preview worker's channel in the test's
// hands: handlers are raised through the UI globals and the commands they
// send are read back in order.

#include <vector>

#include "core/channel.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/main_window.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"

namespace morvane::desktop::testing {

using C = preview_worker::PreviewCommand;

struct WindowRig {
  WindowRig() {
    app::testing::test_app();
    auto made = app::MainWindow::create();
    if (made) window = std::move(*made);
    ref = app::WindowRef(*window);
  }
  std::vector<C> drained() {
    std::vector<C> out;
    while (auto command = commands.try_recv()) out.push_back(std::move(*command));
    return out;
  }
  ui::UiGlobals& globals() { return window->globals(); }

  std::unique_ptr<app::MainWindow> window;
  app::WindowRef ref;
  std::pair<Sender<C>, Receiver<C>> channel_pair = channel<C>();
  preview_worker::PreviewWorkerHandle preview{channel_pair.first};
  Receiver<C>& commands = channel_pair.second;
};

}  // namespace morvane::desktop::testing
