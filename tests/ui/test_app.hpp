#pragma once
// One application object for the tests that need an event loop or an engine.

#include <QCoreApplication>

namespace morvane::ui::testing {

inline QCoreApplication& test_app() {
  static int argc = 1;
  static char name[] = "ui_globals_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace morvane::ui::testing
