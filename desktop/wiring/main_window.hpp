#pragma once
// The main window: the QML engine with the root window of Main.qml and the
// UI globals that engine owns. Made and used on the UI thread only; other
// code keeps a `WindowRef`, which reaches the window only on the UI thread
// and while it lives.

#include <QPointer>
#include <QQuickWindow>

#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "ui/globals/ui_globals.hpp"

class QQmlApplicationEngine;

namespace morvane::desktop::app {

class MainWindow : public QObject {
 public:
  // Loads the root window, hidden; the toolkit's error text when it fails.
  static std::expected<std::unique_ptr<MainWindow>, std::string> create();
  ~MainWindow() override;

  ui::UiGlobals& globals() { return *globals_; }
  QQuickWindow* window() const { return window_.data(); }

 private:
  MainWindow() = default;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  ui::UiGlobals* globals_ = nullptr;
  QPointer<QQuickWindow> window_;
};

// A weak handle to the main window bound to the UI thread.
class WindowRef {
 public:
  WindowRef() = default;
  explicit WindowRef(MainWindow& window) : window_(&window), thread_(std::this_thread::get_id()) {}

  // The window, or null off the UI thread or once it is gone.
  MainWindow* upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return window_.data();
  }
  std::thread::id ui_thread() const { return thread_; }

 private:
  QPointer<MainWindow> window_;
  std::thread::id thread_;
};

}  // namespace morvane::desktop::app
