// The Qt side of the dialogs, answered by poking the modal widget once it is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/QtDialogs.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

// Runs `act` on the modal dialog as soon as it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
  // The zero-delay timer fires only once an event loop runs, which is the modal dialog's own loop
  // opened by the call that follows, so WhenModal must be called before that call; without a modal
  // widget the test records a failure instead of dereferencing null.
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      ADD_FAILURE() << "no modal dialog";
      return;
    }
    act(modal);
  });
}

TEST(QtDialogs, InputBoxReturnsTheEditOnOkAndNothingWhenCancelled) {
  TQtDialogs dialogs(nullptr);
  std::string seen;
  // Captures title, label, edit text, selected length and maximum length as one string, so a
  // single comparison checks them all.
  WhenModal([&](QWidget* box) {
    auto* edit = box->findChild<QLineEdit*>();
    seen = box->windowTitle().toStdString() + "|" +
           box->findChild<QLabel*>()->text().toStdString() + "|" + edit->text().toStdString() +
           "|" + std::to_string(edit->selectedText().size()) + "|" +
           std::to_string(edit->maxLength());
    // QLineEdit::setText truncates to maxLength, so 300 sevens become the 255 the call is expected
    // to return.
    edit->setText(QString(300, QLatin1Char('7')));  // longer than the box takes
    static_cast<QDialog*>(box)->accept();
  });
  EXPECT_EQ(dialogs.InputBox("Quillary", "输入手机屏幕的宽（单位：象素）", "144"),
            std::string(255, '7'));
  // The default "144" arrives fully selected: 3 selected characters.
  EXPECT_EQ(seen, "Quillary|输入手机屏幕的宽（单位：象素）|144|3|255");

  // Rejecting yields no value, even though the edit text was changed first.
  WhenModal([](QWidget* box) {
    box->findChild<QLineEdit*>()->setText(QStringLiteral("99"));
    static_cast<QDialog*>(box)->reject();
  });
  EXPECT_EQ(dialogs.InputBox("c", "p", "8"), std::nullopt);

  // Pressing the OK button itself, found by its text, checks that it is the default button and
  // that the text comes back unchanged, leading space and "0x" included.
  WhenModal([](QWidget* box) {
    box->findChild<QLineEdit*>()->setText(QStringLiteral(" 0x1f"));
    auto* buttons = box->findChild<QDialogButtonBox*>();
    QPushButton* ok = nullptr;
    for (QAbstractButton* b : buttons->buttons()) {
      if (b->text() == QLatin1String("OK")) ok = static_cast<QPushButton*>(b);
    }
    // An ASSERT inside the lambda returns only from the lambda; the dialog then stays open.
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    ok->click();
  });
  EXPECT_EQ(dialogs.InputBox("c", "p", "8"), " 0x1f");
}

TEST(QtDialogs, BoxesCarryTitleTextIconAndOneOkButton) {
  TQtDialogs dialogs(nullptr);
  struct Seen {
    std::string title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
  } seen;
  // One capture serves both boxes; it overwrites seen and closes the box with its single button.
  auto capture = [&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
            static_cast<int>(box->buttons().size())};
    box->accept();
  };
  WhenModal(capture);
  dialogs.ShowMessage("leafloom", "one\r\ntwo\r\n");
  EXPECT_EQ(seen.title, "leafloom");
  // CRLF line breaks reach the box as plain LF.
  EXPECT_EQ(seen.text, "one\ntwo\n");
  // A plain message carries no icon; the error box below carries the critical one.
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.buttons, 1);

  WhenModal(capture);
  dialogs.ShowError("leafloom", "Disk full.");
  EXPECT_EQ(seen.text, "Disk full.");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, 1);
}

TEST(QtDialogs, FileDialogChoosesSeveralTextFiles) {
  leafloom::testsupport::TempDir dir;
  const std::string a = dir.Write("a.txt", "a");
  const std::string b = dir.Write("b.txt", "b");
  TQtDialogs dialogs(nullptr);
  TOpenDialog settings;
  QStringList filters;
  // Starting from AnyFile lets the check below prove the dialog itself switched to ExistingFiles.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  WhenModal([&](QWidget* widget) {
    auto* box = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(box, nullptr);
    filters = box->nameFilters();
    mode = box->fileMode();
    box->setDirectory(QString::fromStdString(dir.Path()));
    // A quoted, space-separated list selects both files at once; they come back as full paths in
    // that order.
    box->selectFile(QStringLiteral("\"a.txt\" \"b.txt\""));
    static_cast<QDialog*>(box)->accept();
  });
  EXPECT_EQ(dialogs.OpenFiles(settings), (std::vector<std::string>{a, b}));
  EXPECT_EQ(filters, QStringList{QStringLiteral("txt (*.txt)")});
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);

  // A cancelled dialog yields an empty list.
  WhenModal([](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
  EXPECT_TRUE(dialogs.OpenFiles(settings).empty());
}

TEST(QtDialogs, FontsCrossOverToQtAndBack) {
  TFont font;
  font.Name = "DejaVu Sans";
  font.Height = -11;
  font.Color = 0x00123456;
  font.Italic = true;
  // A negative Height is a pixel size: -11 becomes pixelSize 11.
  const QFont q = QFontFrom(font);
  EXPECT_EQ(q.family().toStdString(), "DejaVu Sans");
  EXPECT_EQ(q.pixelSize(), 11);
  EXPECT_TRUE(q.italic());

  QFont chosen(QStringLiteral("DejaVu Serif"));
  chosen.setPointSize(12);  // 16 pixels at 96 per inch
  chosen.setBold(true);
  // Height comes back negative in pixels (12 pt × 96 / 72 = 16, so -16); bold and italic follow
  // the chosen QFont, not the old TFont.
  const TFont back = TFontFrom(chosen, font);
  EXPECT_EQ(back.Name, "DejaVu Serif");
  EXPECT_EQ(back.Height, -16);
  EXPECT_TRUE(back.Bold);
  EXPECT_FALSE(back.Italic);
  EXPECT_EQ(back.Color, 0x00123456u);  // Qt's dialog has no colour; the old one stays
}

}  // namespace
}  // namespace leafloom
