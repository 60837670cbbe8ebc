#pragma once
// The toolkit for the start-up tests: one offscreen application on the
// software back end, with HOME and the data folder in a temporary folder
// so that nothing touches the user's files.

#include <QGuiApplication>

#include <cstdlib>

#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::app::testing {

inline const std::filesystem::path& test_home() {
  static morvane::testing::TempDir home;
  return home.path();
}

inline QGuiApplication& test_app() {
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("HOME", test_home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (test_home() / "data").c_str(), 1);
    static int argc = 1;
    static char name[] = "morvane_desktop_app_tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

}  // namespace morvane::desktop::app::testing
