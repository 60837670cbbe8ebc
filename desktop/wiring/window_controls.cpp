#include "desktop/wiring/window_controls.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>

#include <memory>

namespace morvane::desktop::app {
namespace {

QQuickWindow* live_window(const WindowRef& ref) {
  MainWindow* main = ref.upgrade();
  return main != nullptr ? main->window() : nullptr;
}

bool is_maximized(const QWindow& window) { return window.windowStates().testFlag(Qt::WindowMaximized); }

void set_native_maximized(QWindow& window, bool maximized) {
  Qt::WindowStates states = window.windowStates();
  states.setFlag(Qt::WindowMaximized, maximized);
  states.setFlag(Qt::WindowMinimized, false);
  window.setWindowStates(states);
}

Qt::Edges edges_of(TopBandHit hit) {
  switch (hit) {
    case TopBandHit::Top: return Qt::TopEdge;
    case TopBandHit::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case TopBandHit::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case TopBandHit::Client: break;
  }
  return {};
}

// The top resize band: presses in it start a system resize; hovering shows
// the resize cursor. A maximised window has no band.
class TopBandFilter final : public QObject {
 public:
  explicit TopBandFilter(QQuickWindow* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || is_maximized(*window_)) return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const TopBandHit hit = top_band_hit(mouse->globalPosition().toPoint(), window_->frameGeometry());
    if (type == QEvent::MouseMove) {
      if (mouse->buttons() != Qt::NoButton) return false;
      if (hit == TopBandHit::Client) {
        if (shaped_) window_->unsetCursor();
        shaped_ = false;
      } else {
        window_->setCursor(hit == TopBandHit::Top ? Qt::SizeVerCursor
                           : hit == TopBandHit::TopLeft ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        shaped_ = true;
      }
      return false;
    }
    if (hit == TopBandHit::Client || mouse->button() != Qt::LeftButton) return false;
    window_->startSystemResize(edges_of(hit));
    return true;
  }

 private:
  QQuickWindow* window_;
  bool shaped_ = false;
};

class CloseFilter final : public QObject {
 public:
  CloseFilter(QQuickWindow* window, std::function<void()> on_close) : QObject(window), on_close_(std::move(on_close)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    on_close_();
    return true;
  }

 private:
  std::function<void()> on_close_;
};

}  // namespace

TopBandHit top_band_hit(QPoint pointer, QRect window, int band) noexcept {
  if (!window.contains(pointer)) return TopBandHit::Client;
  if (pointer.y() >= window.top() + band) return TopBandHit::Client;
  if (pointer.x() < window.left() + band) return TopBandHit::TopLeft;
  if (pointer.x() <= window.right() - band) return TopBandHit::Top;
  return TopBandHit::TopRight;
}

void install_window_controls(const WindowRef& ref) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  ui::WindowChrome& chrome = main->globals().window_chrome();
  chrome.on_minimize([ref] {
    if (QQuickWindow* window = live_window(ref)) window->setWindowStates(window->windowStates() | Qt::WindowMinimized);
  });
  chrome.on_toggle_maximized([ref] {
    QQuickWindow* window = live_window(ref);
    if (window == nullptr) return;
    const bool was = is_maximized(*window);
    set_native_maximized(*window, !was);
    ref.upgrade()->globals().window_chrome().write_maximized(!was);
  });
  chrome.on_set_maximized([ref](bool maximized) {
    QQuickWindow* window = live_window(ref);
    if (window == nullptr) return;
    set_native_maximized(*window, maximized);
    ref.upgrade()->globals().window_chrome().write_maximized(maximized);
  });
  chrome.on_start_drag([ref] {
    if (QQuickWindow* window = live_window(ref)) (void)window->startSystemMove();
  });
}

void apply_window_chrome(const WindowRef& ref) {
  QQuickWindow* window = live_window(ref);
  if (window == nullptr) return;
  window->setFlag(Qt::FramelessWindowHint, true);
  window->installEventFilter(new TopBandFilter(window));
}

std::expected<void, std::string> post_window_chrome_setup(UiPoster& poster, const WindowRef& ref) {
  auto posted = poster.post([ref] { apply_window_chrome(ref); });
  if (!posted) return std::unexpected("failed to apply window chrome: " + posted.error().message());
  return {};
}

void request_close(const WindowRef& ref, preview_worker::PreviewWorkerHandle& preview, const DraftRefresh& refresh) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  ui::LayoutState& layout = main->globals().layout();
  if (layout.launch_visible()) {
    QCoreApplication::exit(0);
    return;
  }
  (void)preview.send(preview_worker::PreviewCommand{preview_worker::PreviewCommand::SaveProject{std::nullopt}});
  if (refresh) refresh();
  layout.set_launch_visible(true);
}

void request_quit(const WindowRef& ref, preview_worker::PreviewWorkerHandle& preview, const DraftRefresh& refresh) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  if (!main->globals().layout().launch_visible()) request_close(ref, preview, refresh);
  request_close(ref, preview, refresh);
}

void install_close_handlers(const WindowRef& ref, preview_worker::PreviewWorkerHandle preview, DraftRefresh refresh) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  auto shared = std::make_shared<preview_worker::PreviewWorkerHandle>(std::move(preview));
  auto close = [ref, shared, refresh = std::move(refresh)] { request_close(ref, *shared, refresh); };
  main->globals().window_chrome().on_close(close);
  main->window()->installEventFilter(new CloseFilter(main->window(), close));
}

}  // namespace morvane::desktop::app
