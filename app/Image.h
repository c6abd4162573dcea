#pragma once
// A picture control: shows a picture at its top-left corner or stretched to its size, and reports
// clicks. It paints only the picture, so the window shows through elsewhere.

#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/Font.h"

namespace leafloom {

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent) : QWidget(parent) {}

  const QImage& Picture() const { return picture_; }
  void SetPicture(QImage picture);
  /// Lets a caller write into the picture in place (same size and format), then call Changed().
  QImage& MutablePicture() { return picture_; }
  void Changed();

  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);

  /// The drawing font of the picture's raster.
  TFont CanvasFont;
  /// Runs on a click (a left press and release inside the control).
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  QImage stretched_;  // the picture at the control's size, made once per size or picture
  bool stretch_ = false;
  bool pressed_ = false;
};

}  // namespace leafloom
