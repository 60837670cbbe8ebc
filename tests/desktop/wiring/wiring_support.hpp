#pragma once
// The offscreen toolkit for the wiring tests and a drain for recording
// channels.

#include <QGuiApplication>

#include <cstdlib>
#include <vector>

#include "core/channel.hpp"

namespace morvane::desktop::testing {

inline QGuiApplication& wiring_app() {
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "morvane_desktop_wiring_tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// Everything queued on the channel so far.
template <class T>
std::vector<T> drain(Receiver<T>& receiver) {
  std::vector<T> out;
  while (auto item = receiver.try_recv()) out.push_back(std::move(*item));
  return out;
}

}  // namespace morvane::desktop::testing
