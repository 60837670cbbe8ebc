#include "ui/bridge/qt_ui_poster.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace morvane::ui {

struct QtUiPoster::Shared {
  std::mutex mutex;
  QObject* target = nullptr;  // null once closed
};

QtUiPoster::QtUiPoster(QObject* target)
    : shared_(std::make_shared<Shared>()), ui_thread_(QThread::currentThread()) {
  shared_->target = target;
  const std::weak_ptr<Shared> weak = shared_;
  const auto close_shared = [weak] {
    if (auto shared = weak.lock()) {
      const std::lock_guard lock(shared->mutex);
      shared->target = nullptr;
    }
  };
  // Direct connections: the closing runs inside the target's destruction,
  // before any post could reach a dead object.
  QObject::connect(target, &QObject::destroyed, close_shared);
  if (auto* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, target, close_shared);
  }
}

QtUiPoster::~QtUiPoster() { close(); }

void QtUiPoster::close() {
  const std::lock_guard lock(shared_->mutex);
  shared_->target = nullptr;
}

std::expected<void, morvane::EventLoopError> QtUiPoster::post(morvane::UiClosure closure) {
  const std::lock_guard lock(shared_->mutex);
  if (!shared_->target || !QCoreApplication::instance()) {
    return std::unexpected(morvane::EventLoopError{"the UI event loop has ended"});
  }
  // The slot object needs a copyable callable; the closure itself is move-only.
  auto held = std::make_shared<morvane::UiClosure>(std::move(closure));
  const bool queued = QMetaObject::invokeMethod(
      shared_->target, [held] { (*held)(); }, Qt::QueuedConnection);
  if (!queued) return std::unexpected(morvane::EventLoopError{"the UI event loop refused the call"});
  return {};
}

bool QtUiPoster::on_ui_thread() const { return QThread::currentThread() == ui_thread_; }

}  // namespace morvane::ui
