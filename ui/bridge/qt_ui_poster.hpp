#pragma once
// The desktop's UI poster on the Qt event loop: closures posted from any
// thread run on the thread of the target object, in posting order. Once the
// target is gone or the application is quitting, posts fail.

#include <QObject>
#include <QThread>

#include <memory>

#include "core/ui_poster.hpp"

namespace morvane::ui {

class QtUiPoster final : public morvane::UiPoster {
 public:
  // Made on the UI thread; `target` (usually the main window's root object)
  // lives there.
  explicit QtUiPoster(QObject* target);
  ~QtUiPoster() override;

  std::expected<void, morvane::EventLoopError> post(morvane::UiClosure closure) override;
  bool on_ui_thread() const override;

  // Refuses every later post (also done when the target is destroyed or the
  // application is about to quit).
  void close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  QThread* ui_thread_;
};

}  // namespace morvane::ui
