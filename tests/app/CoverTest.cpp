// The cover photograph as the window shows it: the phone and, outside its outline, nothing but
// the key colour, so the window's shape is the phone's outline to the pixel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QWidget>
#include <span>

#include "app/Cover.h"
#include "app/Image.h"
#include "app/JpegDecoder.h"

namespace leafloom {
namespace {

const QRgb kWhite = qRgb(255, 255, 255);

// The photograph as the JPEG alone gives it (what the window showed before the outline).
QImage RawPhotograph() {
  LoadCover();  // registers the resources
  QFile file(QStringLiteral(":/leafloom/phone.jpg"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const TJpegImage jpeg =
      DecodeJpeg(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())));
  return QImage(jpeg.Rgb.data(), jpeg.Width, jpeg.Height, jpeg.Width * 3, QImage::Format_RGB888)
      .convertToFormat(QImage::Format_RGB32);
}

bool Inside(const QImage& outline, int x, int y) {
  return x >= 0 && y >= 0 && x < outline.width() && y < outline.height() &&
         outline.pixelIndex(x, y) == 1;
}

int Brightest(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}); }

TEST(Cover, OutsideTheOutlineIsExactlyWhiteAndThePhoneIsUntouched) {
  const QImage cover = LoadCover();
  const QImage outline = LoadCoverOutline();
  const QImage raw = RawPhotograph();
  ASSERT_EQ(cover.size(), QSize(121, 240));
  ASSERT_EQ(outline.size(), cover.size());
  ASSERT_EQ(raw.size(), cover.size());
  EXPECT_EQ(cover.format(), QImage::Format_RGB32);

  int inside = 0;
  int fringe = 0;         // pixels of the JPEG outside the outline that are not the key colour
  int palestLeft = 255;   // the darkest pixel the outline leaves out, as the JPEG has it
  int brightestEdge = 0;  // the brightest pixel of the phone along its outline
  for (int y = 0; y < cover.height(); ++y) {
    for (int x = 0; x < cover.width(); ++x) {
      const QRgb c = cover.pixel(x, y);
      if (!Inside(outline, x, y)) {
        ASSERT_EQ(c, kWhite) << x << "," << y;
        palestLeft = std::min(palestLeft, Brightest(raw.pixel(x, y)));
        fringe += raw.pixel(x, y) != kWhite;
        continue;
      }
      ++inside;
      ASSERT_EQ(c, raw.pixel(x, y)) << x << "," << y;
      // No hole through the phone.
      ASSERT_NE(c, kWhite) << x << "," << y;
      if (!Inside(outline, x - 1, y) || !Inside(outline, x + 1, y) || !Inside(outline, x, y - 1) ||
          !Inside(outline, x, y + 1)) {
        brightestEdge = std::max(brightestEdge, Brightest(c));
      }
    }
  }
  // The outline runs between the rim and the pale fringe: everything it leaves out is paler than
  // anything it keeps along its edge, so no part of the phone is cut away and no fringe is kept.
  EXPECT_GT(palestLeft, brightestEdge);
  // The body is 101 x 221 with rounded corners; its rim adds a little.
  EXPECT_GT(inside, 101 * 221 - 4 * 100);
  EXPECT_LT(inside, 104 * 224);
  // What the outline is there for: the JPEG alone leaves near-white speckles around the phone.
  EXPECT_GT(fringe, 0);
}

TEST(Cover, StretchedAsInTheWindowOnlyThePhoneIsKept) {
  // The window's photograph control on the key colour, shaped as the window shapes itself: every
  // pixel but those of the key colour is kept.
  QWidget client;
  client.resize(321, 409);
  QPalette palette = client.palette();
  palette.setColor(QPalette::Window, Qt::white);
  client.setPalette(palette);
  client.setAutoFillBackground(true);
  TImage image(&client);
  image.setGeometry(24, 0, 273, 409);
  image.SetStretch(true);
  image.SetPicture(LoadCover());
  QImage shot(client.size(), QImage::Format_RGB32);
  client.render(&shot);

  // Scaled the way the control scales the photograph, so that both pick the same source pixels.
  const QImage outline = LoadCoverOutline()
                             .convertToFormat(QImage::Format_RGB32)
                             .scaled(273, 409, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  int shown = 0;
  for (int y = 0; y < client.height(); ++y) {
    for (int x = 0; x < client.width(); ++x) {
      const bool phone = x >= 24 && x < 24 + 273 && outline.pixel(x - 24, y) == qRgb(0, 0, 0);
      ASSERT_EQ(shot.pixel(x, y) != kWhite, phone) << x << "," << y;
      shown += phone;
    }
  }
  EXPECT_GT(shown, 273 * 409 / 2);
}

}  // namespace
}  // namespace leafloom
