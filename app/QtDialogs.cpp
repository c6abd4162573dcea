/*
 * Implements IDialogs with modal Qt dialogs, and converts fonts between TFont and QFont. Each
 * method builds its dialog on the stack, runs it with exec and reads the result before the dialog
 * goes out of scope. The file and font dialogs take the borrowed parent_, while the input box has
 * no parent and is centred on the primary screen instead. QFontFrom and TFontFrom carry face, size
 * and style both ways, so ChooseFont can start from the caller's TFont and write the choice back
 * into it.
 */
#include "app/QtDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace leafloom {

namespace {

// The window's texts break lines with CR LF; Qt's labels want LF alone.
QString DisplayText(const std::string& text) {
  // Every CR LF pair becomes a single LF, so "a\r\nb" is shown as "a\nb"; a lone CR is left as it
  // is.
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void CentreOnScreen(QWidget& widget) {
  // The widget is sized to its contents first, so the frame being centred has its final size; with
  // no primary screen the widget is not moved.
  widget.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = widget.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    widget.move(frame.topLeft());
  }
}

constexpr int kInputBoxMaxLength = 255;
constexpr int kInputBoxMinWidth = 300;

}  // namespace

QFont QFontFrom(const TFont& font) {
  QFont f(QString::fromStdString(font.Name));
  // A negative Height is taken as its magnitude, so -11 gives an 11-pixel font; a Height of 0
  // keeps Qt's default size.
  if (font.Height != 0) f.setPixelSize(font.Height < 0 ? -font.Height : font.Height);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  f.setStrikeOut(font.StrikeOut);
  return f;
}

TFont TFontFrom(const QFont& font, const TFont& base) {
  TFont out = base;
  out.Name = font.family().toStdString();
  if (font.pixelSize() > 0) {
    // Heights are written back negative, as pixel sizes; a 9-point font gives 9 * 96 / 72 + 0.5 =
    // 12.5, truncated to 12, so Height becomes -12.
    out.Height = -font.pixelSize();
  } else if (font.pointSizeF() > 0) {
    // The window is laid out at 96 pixels per inch.
    out.Height = -static_cast<std::int32_t>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  }
  out.Bold = font.bold();
  out.Italic = font.italic();
  out.Underline = font.underline();
  out.StrikeOut = font.strikeOut();
  return out;
}

std::vector<std::string> TQtDialogs::OpenFiles(const TOpenDialog& dialog) {
  QFileDialog box(parent_);
  box.setFileMode(dialog.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  box.setAcceptMode(QFileDialog::AcceptOpen);
  box.setNameFilter(QString::fromStdString(QtFileFilter(dialog.Filter)));
  box.setSizeGripEnabled(dialog.EnableSizing);
  std::vector<std::string> files;
  // A cancelled dialog leaves the list empty; each chosen name is converted to the local
  // file-system encoding.
  if (box.exec() == QDialog::Accepted) {
    for (const QString& name : box.selectedFiles())
      files.push_back(QFile::encodeName(name).toStdString());
  }
  return files;
}

bool TQtDialogs::ChooseFont(TFont& font) {
  QFontDialog box(QFontFrom(font), parent_);
  // On cancel the caller's font is left untouched.
  if (box.exec() != QDialog::Accepted) return false;
  font = TFontFrom(box.selectedFont(), font);
  return true;
}

std::optional<std::string> TQtDialogs::InputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& defaultText) {
  QDialog box;
  box.setWindowTitle(QString::fromStdString(caption));
  box.setMinimumWidth(
      kInputBoxMinWidth);  // so that a prompt of a dozen characters stays on one line
  // The layout, label, edit and buttons are children of box, so they are destroyed with it when
  // the method returns.
  auto* layout = new QVBoxLayout(&box);
  auto* label = new QLabel(QString::fromStdString(prompt), &box);
  label->setWordWrap(true);
  auto* edit = new QLineEdit(&box);
  // Input longer than 255 characters cannot be typed or pasted.
  edit->setMaxLength(kInputBoxMaxLength);
  edit->setText(QString::fromStdString(defaultText));
  edit->selectAll();
  auto* buttons = new QDialogButtonBox(&box);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  CentreOnScreen(box);
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  // The edit is still alive here because box has not yet gone out of scope.
  return edit->text().toStdString();
}

void TQtDialogs::ShowMessage(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), DisplayText(text),
                  QMessageBox::Ok);
  // Plain text keeps any markup-like characters in the message from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TQtDialogs::ShowError(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), DisplayText(text),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace leafloom
