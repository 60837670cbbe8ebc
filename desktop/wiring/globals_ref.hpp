#pragma once
// A weak handle to the main window's UI globals for the wiring's handlers.

#include <QPointer>

#include <thread>

#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {

// A weak handle to the main window's globals, bound to the thread that made
// it (the UI thread at start-up).
class GlobalsRef {
 public:
  GlobalsRef() = default;
  explicit GlobalsRef(ui::UiGlobals& globals) : globals_(&globals), thread_(std::this_thread::get_id()) {}

  // The globals, or null off the UI thread or once they are gone.
  ui::UiGlobals* upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return globals_.data();
  }

 private:
  QPointer<ui::UiGlobals> globals_;
  std::thread::id thread_;
};

}  // namespace morvane::desktop
