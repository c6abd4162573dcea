#include "app/Cover.h"

#include <QFile>
#include <cstdint>
#include <span>

#include "app/JpegDecoder.h"
#include "platform/Errors.h"

// Resources of a static library must be registered by hand, outside any namespace.
static void InitCoverResources() { Q_INIT_RESOURCE(cover); }

namespace leafloom {

namespace {

QByteArray ReadResource(const char* path) {
  InitCoverResources();
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) throw EInvalidGraphic("The cover photograph is missing");
  return file.readAll();
}

}  // namespace

QImage LoadCoverOutline() {
  QImage outline;
  // Qt's own PNG reader: the outline is lossless, so every pixel is exactly inside or outside.
  if (!outline.loadFromData(ReadResource(":/leafloom/phone-outline.png"), "PNG"))
    throw EInvalidGraphic("The cover photograph's outline is damaged");
  outline = outline.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  // Whatever palette the file came with, index 1 is the phone.
  if (qGray(outline.color(1)) > qGray(outline.color(0))) outline.invertPixels();
  outline.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  return outline;
}

QImage LoadCover() {
  const QByteArray bytes = ReadResource(":/leafloom/phone.jpg");
  const TJpegImage jpeg =
      DecodeJpeg(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())));
  QImage cover = QImage(jpeg.Rgb.data(), jpeg.Width, jpeg.Height, jpeg.Width * 3,
                        QImage::Format_RGB888)
                     .convertToFormat(QImage::Format_RGB32);  // a deep copy, free of jpeg.Rgb
  const QImage outline = LoadCoverOutline();
  if (outline.size() != cover.size())
    throw EInvalidGraphic("The cover photograph's outline is damaged");
  const QRgb white = qRgb(255, 255, 255);
  for (int y = 0; y < cover.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(cover.scanLine(y));
    for (int x = 0; x < cover.width(); ++x)
      if (outline.pixelIndex(x, y) == 0) row[x] = white;
  }
  return cover;
}

}  // namespace leafloom
