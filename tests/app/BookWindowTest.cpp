// A GIF book on the window's phone: how it is opened (menu, command line, drops, clipboard, the
// book a run just made), paged (keys, clicks on the screen's halves) and shown (the page on the
// screen area, its number below it, the page at 1:1 in a window of its own), and what the
// clipboard receives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/AdvancedMenu.h"
#include "app/BookView.h"
#include "app/Image.h"
#include "app/MenuItem.h"
#include "app/Unit1.h"
#include "conversion/ConversionRun.h"
#include "tests/app/FakeDialogs.h"
#include "tests/support/BookFixtures.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::Composite;
using testsupport::CompositePixel;
using testsupport::DecodeWithGiflib;
using testsupport::FakeDialogs;
using testsupport::MakeGif;
using testsupport::TempDir;

QRgb Rgb(CompositePixel p) {
  if ((p >> 24) == 0) return qRgb(255, 255, 255);
  return qRgb(static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF),
              static_cast<int>(p >> 16 & 0xFF));
}

void Key(QWidget& to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(&to, &press);
}

void Click(QWidget& on, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, on.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, on.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&on, &press);
  QCoreApplication::sendEvent(&on, &release);
}

class BookWindowTest : public testing::Test {
 protected:
  BookWindowTest() {
    QApplication::setQuitOnLastWindowClosed(false);
    auto dialogs = std::make_unique<FakeDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TForm1>(
        std::move(dialogs),
        [this](IConversionHost& host, const ConversionSettings& settings, const TFont& font) {
          runSettings_ = settings;
          runFont_ = font;
          runs_.push_back(host.ChooseFiles());
          if (duringRun_) duringRun_();
        });
  }

  std::string WriteBook(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return dir_.Write(name, std::string(bytes.begin(), bytes.end()));
  }

  std::string Label() const { return form_->PageLabel->text().toStdString(); }

  TempDir dir_;
  FakeDialogs* dialogs_ = nullptr;
  std::unique_ptr<TForm1> form_;
  std::vector<std::vector<std::string>> runs_;
  std::function<void()> duringRun_;
  ConversionSettings runSettings_;
  TFont runFont_;
};

TEST_F(BookWindowTest, KeysAndClicksTurnThePagesShownOnThePhonesScreen) {
  const std::vector<std::uint8_t> bytes = MakeGif(144, 176, testsupport::Patches(12, 144, 176, 21));
  const auto screens = Composite(DecodeWithGiflib(bytes));
  dialogs_->Files = {WriteBook("book.gif", bytes)};
  EXPECT_EQ(form_->OpenGif->shortcut(), QKeySequence(QKeySequence::Open));
  form_->OpenGif->trigger();
  ASSERT_EQ(dialogs_->FileDialogsShown.size(), 1u);
  EXPECT_EQ(dialogs_->FileDialogsShown[0].Filter, "GIF|*.gif");
  EXPECT_FALSE(dialogs_->FileDialogsShown[0].AllowMultiSelect);
  ASSERT_TRUE(form_->Book->IsOpen());
  EXPECT_TRUE(form_->Image1->isVisibleTo(form_.get()));
  EXPECT_TRUE(form_->PageLabel->isVisibleTo(form_.get()));
  while (form_->Book->CountSome(50)) {
  }
  EXPECT_EQ(Label(), "1 / 12");
  EXPECT_EQ(form_->PageLabel->geometry().top(), form_->Image1->geometry().bottom() + 1);

  struct Step {
    int Key;
    std::int64_t Page;
  };
  const Step steps[] = {
      {Qt::Key_Right, 1},  {Qt::Key_Down, 2},   {Qt::Key_PageDown, 3}, {Qt::Key_Left, 2},
      {Qt::Key_Up, 1},     {Qt::Key_PageUp, 0}, {Qt::Key_PageUp, 0},   {Qt::Key_End, 11},
      {Qt::Key_Right, 11}, {Qt::Key_Home, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Key);
    Key(*form_, step.Key);
    ASSERT_EQ(form_->Book->Page(), step.Page);
    EXPECT_EQ(Label(), std::to_string(step.Page + 1) + " / 12");
    // A page the size of the screen area shows 1:1.
    const QImage& shown = form_->Image1->Picture();
    const auto& screen = screens[static_cast<std::size_t>(step.Page)];
    for (int y = 0; y < 176; ++y)
      for (int x = 0; x < 144; ++x)
        ASSERT_EQ(shown.pixel(x, y), Rgb(screen[static_cast<std::size_t>(y * 144 + x)]));
  }

  // The screen's right half turns forwards, its left half back; the photograph around it
  // still starts a run.
  Click(*form_->Image1, {100, 80});
  EXPECT_EQ(form_->Book->Page(), 1);
  Click(*form_->Image1, {100, 80});
  Click(*form_->Image1, {20, 80});
  EXPECT_EQ(form_->Book->Page(), 1);
  EXPECT_TRUE(runs_.empty());
  Click(*form_->Image2, {5, 5});
  EXPECT_EQ(runs_.size(), 1u);
  EXPECT_FALSE(form_->Book->IsOpen());  // the run's previews took the screen
}

TEST_F(BookWindowTest, SpacePlaysAndPausesAndZShowsThePageAtItsOwnSize) {
  // A page twice the screen area's size shows scaled to fit it.
  std::vector<testsupport::FixtureFrame> pages = testsupport::WholePages(3, 288, 352, 2);
  form_->OpenCommandLine({WriteBook("big.gif", MakeGif(288, 352, pages, 0))});
  ASSERT_TRUE(form_->Book->IsOpen());
  EXPECT_EQ(form_->Image1->Picture().size(), QSize(144, 176));
  EXPECT_FALSE(form_->Book->Playing());  // a book opens paused on its first page
  EXPECT_EQ(form_->Book->Page(), 0);

  Key(*form_, Qt::Key_Space);
  EXPECT_TRUE(form_->Book->Playing());
  QElapsedTimer clock;
  clock.start();
  while (form_->Book->Page() < 2 && clock.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(form_->Book->Page(), 2);
  Key(*form_, Qt::Key_Space);
  EXPECT_FALSE(form_->Book->Playing());

  Key(*form_, Qt::Key_Z);
  QLabel* zoom = form_->ZoomWindow();
  ASSERT_NE(zoom, nullptr);
  EXPECT_TRUE(zoom->isWindow());
  const QImage full = zoom->pixmap().toImage();
  EXPECT_EQ(full.size(), QSize(288, 352));
  EXPECT_EQ(full.convertToFormat(QImage::Format_RGB32),
            form_->Book->PageImage().convertToFormat(QImage::Format_RGB32));
  zoom->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form_->ZoomWindow(), nullptr);
}

TEST_F(BookWindowTest, CopiesThePageAsAnImageAndAGifAndPastesGifData) {
  const std::vector<std::uint8_t> bytes = MakeGif(60, 50, testsupport::Patches(5, 60, 50, 8));
  const auto screens = Composite(DecodeWithGiflib(bytes));
  form_->OpenBook(WriteBook("book.gif", bytes));
  Key(*form_, Qt::Key_Right);
  Key(*form_, Qt::Key_Right);
  Key(*form_, Qt::Key_C, Qt::ControlModifier);

  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  ASSERT_TRUE(copied->hasImage());
  ASSERT_TRUE(copied->hasFormat(QStringLiteral("image/gif")));
  const QImage image = qvariant_cast<QImage>(copied->imageData());
  const QByteArray gif = copied->data(QStringLiteral("image/gif"));
  const testsupport::DecodedGif decoded =
      DecodeWithGiflib(std::span(reinterpret_cast<const std::uint8_t*>(gif.constData()),
                                 static_cast<std::size_t>(gif.size())));
  ASSERT_EQ(decoded.Frames.size(), 1u);
  ASSERT_EQ(image.size(), QSize(60, 50));
  const std::vector<testsupport::RgbTriple> colours = decoded.FrameColors(0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const QRgb want = Rgb(screens[2][static_cast<std::size_t>(y * 60 + x)]);
      ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
      const auto& c = colours[static_cast<std::size_t>(y * 60 + x)];
      ASSERT_EQ(qRgb(c[0], c[1], c[2]), want) << x << "," << y;
    }

  // Pasting the copied page opens it as a book of one page.
  form_->Book->Close();
  Key(*form_, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(form_->Book->IsOpen());
  EXPECT_TRUE(form_->Book->Path().empty());
  while (form_->Book->CountSome(50)) {
  }
  EXPECT_EQ(Label(), "1 / 1");
  EXPECT_EQ(form_->Image1->Picture().pixel(5, 5), image.pixel(5, 5));

  // Text on the clipboard opens nothing; damaged GIF data reaches the error box.
  QGuiApplication::clipboard()->setText(QStringLiteral("text"));
  Key(*form_, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(dialogs_->Errors.empty());
  auto* damaged = new QMimeData;
  damaged->setData(QStringLiteral("image/gif"), QByteArray("GIF89a"));
  QGuiApplication::clipboard()->setMimeData(damaged);
  Key(*form_, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(dialogs_->Errors.size(), 1u);
  EXPECT_TRUE(form_->Book->IsOpen());
}

TEST_F(BookWindowTest, CommandLineAndDropsOpenGifsAndConvertTheRest) {
  const std::string gif =
      WriteBook("book.GIF", MakeGif(20, 20, testsupport::WholePages(3, 20, 20)));
  const std::string txt = dir_.Write("novel.txt", "text");

  form_->OpenCommandLine({gif});
  EXPECT_TRUE(form_->Book->IsOpen());
  EXPECT_TRUE(runs_.empty());  // a GIF is never converted
  form_->Book->Close();

  form_->OpenCommandLine({txt});
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0], std::vector<std::string>{txt});
  EXPECT_FALSE(form_->Book->IsOpen());

  form_->DropFiles({txt, gif});
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_EQ(runs_[1], std::vector<std::string>{txt});
  EXPECT_TRUE(form_->Book->IsOpen());

  // A drop during a run is refused with a message; the run goes on with its own books.
  duringRun_ = [this, &txt] { form_->DropFiles({txt}); };
  dialogs_->Files = {txt};
  form_->Image2Click();
  EXPECT_EQ(runs_.size(), 3u);
  ASSERT_EQ(dialogs_->Messages.size(), 1u);
  EXPECT_EQ(dialogs_->Messages[0].Title, form_->ApplicationTitle());
  EXPECT_EQ(dialogs_->Messages[0].Text, "正在制作，请稍候再放入文件");
  EXPECT_TRUE(dialogs_->Errors.empty());

  // A file that is no GIF, named as one, reaches the error box.
  form_->OpenCommandLine({dir_.Write("fake.gif", "not a picture")});
  EXPECT_EQ(dialogs_->Errors.size(), 1u);
}

TEST_F(BookWindowTest, EndOnALongBookKeepsTheWindowAlive) {
  // Tiny pages, so many that counting them takes several chunks (of about 10 ms each).
  const int pages = 600000;
  const std::vector<std::uint8_t> bytes = MakeGif(4, 4, testsupport::WholePages(pages, 4, 4));
  form_->OpenBook(WriteBook("long.gif", bytes));
  ASSERT_TRUE(form_->Book->IsOpen());
  EXPECT_FALSE(form_->Book->CountKnown());
  int chunks = 0;
  QObject::connect(form_->Book, &BookView::CountChanged, [&chunks] { ++chunks; });
  // An event that posts itself again each time the event loop handles it.
  int ticks = 0;
  QObject context;
  std::function<void()> tick = [&] {
    ++ticks;
    QMetaObject::invokeMethod(&context, tick, Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(&context, tick, Qt::QueuedConnection);
  bool busyCursor = false;
  QTimer::singleShot(0, [this, &busyCursor] {
    busyCursor = QGuiApplication::overrideCursor() != nullptr &&
                 QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
    // Keys pressed meanwhile are not run inside the long one.
    Key(*form_, Qt::Key_Home);
    Key(*form_, Qt::Key_End);
  });
  Key(*form_, Qt::Key_End);
  EXPECT_EQ(form_->Book->Page(), pages - 1);
  EXPECT_EQ(Label(), "600000 / 600000");
  EXPECT_TRUE(busyCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  ASSERT_GE(chunks, 3);
  // The event loop ran after every chunk but the last.
  EXPECT_GE(ticks, chunks - 1);
}

TEST_F(BookWindowTest, TheAdvancedChoicesReachTheRunAndItsFont) {
  const QList<QAction*> options = form_->N2->Submenu()->actions();
  ASSERT_FALSE(options.isEmpty());
  EXPECT_EQ(options.back(), form_->Advanced->Root());  // the last item of 选项

  form_->Advanced->CompactLayout->trigger();
  dialogs_->Inputs = {"20"};
  form_->Advanced->FontSize->trigger();
  dialogs_->Files = {dir_.Write("a.txt", "text")};
  form_->Image2Click();
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runSettings_.Layout, PageLayout::Compact);
  EXPECT_EQ(runFont_.Height, -20);
  EXPECT_EQ(form_->Settings().Layout, PageLayout::Compact);
  EXPECT_EQ(form_->PageFont()->Height, -20);
  // The window's own font is left as the font dialog set it.
  EXPECT_NE(form_->Font.Height, -20);
}

// Opening and End on a book of the size a long novel makes (hundreds of thousands of pages,
// hundreds of MB), named by LEAFLOOM_BIG_BOOK; too big to make in every run of the suite.
TEST_F(BookWindowTest, OpenAndEndOnABigBook) {
  const char* big = std::getenv("LEAFLOOM_BIG_BOOK");
  if (big == nullptr) GTEST_SKIP() << "LEAFLOOM_BIG_BOOK names no book";
  form_->show();
  QElapsedTimer clock;
  clock.start();
  form_->OpenBook(big);
  const qint64 opened = clock.elapsed();
  ASSERT_TRUE(dialogs_->Errors.empty()) << dialogs_->Errors[0].Text;
  ASSERT_TRUE(form_->Book->IsOpen());

  // The window asks for a repaint every 16 ms; the paints that reach it are counted.
  int paints = 0;
  struct PaintCounter : QObject {
    int& count;
    explicit PaintCounter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Paint;
      return false;
    }
  } counter(paints);
  form_->Image2->installEventFilter(&counter);
  QTimer repaint;
  repaint.setInterval(16);
  QObject::connect(&repaint, &QTimer::timeout, [this] { form_->Image2->update(); });
  repaint.start();
  clock.restart();
  Key(*form_, Qt::Key_End);
  const qint64 ended = clock.elapsed();
  std::printf("open %lld ms, End %lld ms, %lld pages, %d paints during End\n",
              static_cast<long long>(opened), static_cast<long long>(ended),
              static_cast<long long>(form_->Book->PagesCounted()), paints);
  EXPECT_LT(opened, 1000);
  EXPECT_LT(ended, 10000);
  EXPECT_TRUE(form_->Book->CountKnown());
  EXPECT_EQ(form_->Book->Page(), form_->Book->PagesCounted() - 1);
  EXPECT_GT(paints, ended / 100);  // at least one paint every 100 ms
  form_->close();
}

TEST_F(BookWindowTest, TheBookARunMadeOpensFromTheMenu) {
  auto dialogs = std::make_unique<FakeDialogs>();
  FakeDialogs& d = *dialogs;
  TForm1 form(std::move(dialogs));  // the real conversion
  EXPECT_FALSE(form.ViewMade->isEnabled());
  const std::string book = dir_.Write(
      "陋室铭.txt",
      "陋室铭\r\n"
      "山不在高，有仙则名。水不在深，有龙则灵。斯是陋室，惟吾德馨。苔痕上阶绿，草色入帘青。"
      "谈笑有鸿儒，往来无白丁。可以调素琴，阅金经。无丝竹之乱耳，无案牍之劳形。"
      "南阳诸葛庐，西蜀子云亭。孔子云：何陋之有？\r\n");
  form.ConvertFiles({book});
  ASSERT_TRUE(d.Errors.empty()) << d.Errors[0].Text;
  EXPECT_EQ(form.MadeBook(), book + ".gif");
  ASSERT_TRUE(form.ViewMade->isEnabled());
  form.ViewMade->trigger();
  ASSERT_TRUE(form.Book->IsOpen());
  EXPECT_EQ(form.Book->Path(), book + ".gif");

  // A book read: the window as the README shows it.
  form.show();
  while (form.Book->CountSome(50)) {
  }
  ASSERT_GE(form.Book->PagesCounted(), 2);
  Key(form, Qt::Key_Right);
  EXPECT_EQ(form.PageLabel->text().toStdString(),
            "2 / " + std::to_string(form.Book->PagesCounted()));
  QCoreApplication::processEvents();
  form.UpdateTransparency();
  const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  shot.save(QStringLiteral(LEAFLOOM_BOOK_SCREENSHOT));
  const QPoint origin = form.centralWidget()->pos() + QPoint(88, 104);
  EXPECT_EQ(shot.copy(QRect(origin, QSize(144, 176))),
            form.Image1->Picture().convertToFormat(QImage::Format_RGB32));
  // The paper is part of the window's shape, so it is not seen through.
  EXPECT_TRUE(form.Shape().contains(QRect(origin, QSize(144, 176))));
  form.close();
}

}  // namespace
}  // namespace leafloom
