// Draws the cover photograph: a silver mobile phone seen from the front, 121 x 240 pixels, on
// the white that the window makes see-through. The phone keeps a margin of one 8-pixel JPEG
// block, and its metal is a neutral grey, so the margin decodes to exact white (no colour
// ringing spills into it); the blocks that the phone's outline crosses keep a faint JPEG
// ringing of near-white pixels, and the smoothed rim leaves pale pixels just outside it. So the
// phone's outline goes beside the photograph as a 1-bit PNG, filled from the same rounded
// rectangle and the rim's pen: app/Cover.cpp whitens everything outside it exactly, and the
// window shows the phone and nothing around it. Run once and commit both files it writes:
//   cmake --build <build> --target leafloom_make_cover
//   <build>/app/leafloom_make_cover app/resources/phone.jpg app/resources/phone-outline.png
//
// The window stretches the picture to 273 x 409 at (24, 0) and lays the 144 x 176 preview at
// (88, 104): that is x 28.4 to 92.2 and y 61.0 to 164.3 here. The dark screen spans x 27 to 93
// and y 59 to 166, so with nearest-pixel stretching it reaches a few pixels past the preview on
// every side.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int kWidth = 121;
constexpr int kHeight = 240;
const QRect kScreen(27, 59, 67, 108);  // x 27..93, y 59..166 inclusive

QColor Grey(int level) { return QColor(level, level, level); }

void DrawKey(QPainter& p, const QRectF& r, const QString& label) {
  QLinearGradient face(r.topLeft(), r.bottomLeft());
  face.setColorAt(0.0, Grey(238));
  face.setColorAt(1.0, Grey(174));
  p.setPen(QPen(Grey(114), 0.8));
  p.setBrush(face);
  p.drawRoundedRect(r, 3, 3);
  p.setPen(Grey(48));
  p.drawText(r, Qt::AlignCenter, label);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.jpg OUTLINE.png\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Body: brushed silver, lighter down the middle, with a darker rim.
  const QRectF body(9.5, 9.5, 101, 221);
  QLinearGradient metal(body.topLeft(), body.topRight());
  metal.setColorAt(0.00, Grey(132));
  metal.setColorAt(0.12, Grey(200));
  metal.setColorAt(0.45, Grey(238));
  metal.setColorAt(0.80, Grey(192));
  metal.setColorAt(1.00, Grey(124));
  const QPen rim(Grey(96), 1.5);
  p.setPen(rim);
  p.setBrush(metal);
  p.drawRoundedRect(body, 20, 20);

  // Earpiece and a small camera-like sensor above the screen.
  p.setPen(Qt::NoPen);
  p.setBrush(Grey(62));
  p.drawRoundedRect(QRectF(45, 30, 31, 5), 2.5, 2.5);
  p.setBrush(QColor(40, 44, 60));
  p.drawEllipse(QPointF(86, 32.5), 2.5, 2.5);

  // Bezel and screen.
  p.setBrush(Grey(74));
  p.drawRoundedRect(QRectF(kScreen).adjusted(-5, -6, 5, 6), 6, 6);
  p.setRenderHint(QPainter::Antialiasing, false);
  QLinearGradient glass(kScreen.topLeft(), kScreen.bottomRight());
  glass.setColorAt(0.0, QColor(38, 48, 66));
  glass.setColorAt(0.5, QColor(18, 24, 36));
  glass.setColorAt(1.0, QColor(10, 14, 22));
  p.fillRect(kScreen, glass);
  p.setRenderHint(QPainter::Antialiasing);

  // Navigation: two soft keys and a round joystick.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(7);
  font.setBold(true);
  p.setFont(font);
  DrawKey(p, QRectF(18, 177, 22, 9), QString());
  DrawKey(p, QRectF(81, 177, 22, 9), QString());
  QRadialGradient knob(QPointF(60.5, 181), 10);
  knob.setColorAt(0.0, Grey(246));
  knob.setColorAt(1.0, Grey(144));
  p.setPen(QPen(Grey(104), 0.8));
  p.setBrush(knob);
  p.drawEllipse(QPointF(60.5, 181), 9.5, 7.5);

  // Keypad: four rows of three.
  const char* labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) {
      DrawKey(p, QRectF(20 + col * 28, 191 + row * 9.5, 25, 8),
              QString::fromLatin1(labels[row * 3 + col]));
    }
  }
  p.end();

  if (!image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 95)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }

  // The outline: the body and the outer half of its rim, filled without smoothing, so a pixel
  // belongs to the phone when its centre lies inside. Such a pixel is at least half rim, well
  // away from white; the paler ones beyond it are left out.
  QPainterPath outline;
  outline.addRoundedRect(body, 20, 20);
  QPainterPathStroker stroker(rim);
  outline = outline.united(stroker.createStroke(outline));
  QImage mask(kWidth, kHeight, QImage::Format_RGB32);
  mask.fill(Qt::white);
  QPainter m(&mask);
  m.setRenderHint(QPainter::Antialiasing, false);
  m.fillPath(outline, Qt::black);
  m.end();
  if (!mask.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
           .save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
