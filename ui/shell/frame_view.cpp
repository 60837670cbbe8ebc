#include "ui/shell/frame_view.hpp"

#include <QPainter>
#include <QQmlEngine>

#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {

FrameView::FrameView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void FrameView::set_image(const QImage& image) {
  image_set_ = true;
  image_ = image;
  Q_EMIT imageChanged();
  update();
}

void FrameView::componentComplete() {
  QQuickPaintedItem::componentComplete();
  QQmlEngine* engine = qmlEngine(this);
  if (image_set_ || engine == nullptr) return;
  PreviewState* preview = &UiGlobals::of(engine).preview();
  const auto follow = [this, preview] {
    image_ = preview->frame();
    Q_EMIT imageChanged();
    update();
  };
  connect(preview, &PreviewState::frameChanged, this, follow);
  follow();
}

void FrameView::paint(QPainter* painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  QSizeF size = image_.size();
  size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
  const QRectF target((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(target, image_);
}

}  // namespace morvane::ui
