#pragma once
// A picture item: paints its image scaled to fit, centred, keeping the
// aspect ratio; the area around it stays empty. Unless QML sets `image`, it
// follows `PreviewState.frame` of its engine (the frame's image type is not
// known to the QML tooling, so the binding is made here).

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace morvane::ui {

class FrameView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY imageChanged)

 public:
  explicit FrameView(QQuickItem* parent = nullptr);

  const QImage& image() const { return image_; }
  void set_image(const QImage& image);
  Q_SIGNAL void imageChanged();

  void paint(QPainter* painter) override;
  void componentComplete() override;

 private:
  QImage image_;
  bool image_set_ = false;
};

}  // namespace morvane::ui
