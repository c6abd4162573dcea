/*
 * A widget that paints a QImage either unscaled or stretched, and turns a completed left click
 * into OnClick. The stretched copy is a cache: Changed and a resize drop it, and paintEvent
 * rebuilds it when next needed.
 */
#include "app/Image.h"

#include <QMouseEvent>
#include <QPainter>

namespace leafloom {

void TImage::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  Changed();
}

void TImage::Changed() {
  stretched_ = QImage();
  update();
}

void TImage::SetStretch(bool on) {
  stretch_ = on;
  Changed();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  if (!stretch_) {
    painter.drawImage(0, 0, picture_);
    return;
  }
  // Stretching picks the nearest source pixel, no smoothing, so that flat colours stay exact.
  if (stretched_.size() != size()) {
    stretched_ = picture_.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  painter.drawImage(0, 0, stretched_);
}

void TImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (stretch_) stretched_ = QImage();
}

void TImage::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press followed by a left release inside the control, so dragging off the
  // control cancels it.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  // With no handler, or when this is not a click, the event goes on to QWidget as usual.
  if (click && OnClick)
    OnClick();
  else
    QWidget::mouseReleaseEvent(event);
}

}  // namespace leafloom
