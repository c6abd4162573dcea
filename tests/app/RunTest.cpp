// The window driving the real conversion run: the photograph's click, the scripted dialogs,
// books in a temporary folder, every written GIF read back with giflib.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/Image.h"
#include "app/MenuItem.h"
#include "app/Unit1.h"
#include "tests/app/FakeDialogs.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::DecodedGif;
using testsupport::DecodeFileWithGiflib;
using testsupport::FakeDialogs;
using testsupport::TempDir;

// Two public-domain pieces of classical prose, a few pages at the phone's size.
const std::string kBook =
    "陋室铭\r\n"
    "山不在高，有仙则名。水不在深，有龙则灵。斯是陋室，惟吾德馨。苔痕上阶绿，草色入帘青。"
    "谈笑有鸿儒，往来无白丁。可以调素琴，阅金经。无丝竹之乱耳，无案牍之劳形。南阳诸葛庐，"
    "西蜀子云亭。孔子云：何陋之有？\r\n"
    "爱莲说\r\n"
    "水陆草木之花，可爱者甚蕃。晋陶渊明独爱菊。自李唐来，世人甚爱牡丹。予独爱莲之出淤泥而不染，"
    "濯清涟而不妖，中通外直，不蔓不枝，香远益清，亭亭净植，可远观而不可亵玩焉。\r\n"
    "予谓菊，花之隐逸者也；牡丹，花之富贵者也；莲，花之君子者也。噫！菊之爱，陶后鲜有闻。"
    "莲之爱，同予者何人？牡丹之爱，宜乎众矣。\r\n";

class RunTest : public testing::Test {
 protected:
  RunTest() {
    QApplication::setQuitOnLastWindowClosed(false);
    auto dialogs = std::make_unique<FakeDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TForm1>(std::move(dialogs));
    book_ = dir_.Write("book.txt", kBook);
  }

  std::string Title() const { return QApplication::applicationName().toStdString(); }

  TempDir dir_;
  FakeDialogs* dialogs_;
  std::unique_ptr<TForm1> form_;
  std::string book_;
};

bool IsBlue(QRgb c) { return qBlue(c) > 160 && qRed(c) < 100 && qGreen(c) < 100; }
bool IsWhite(QRgb c) { return c == qRgb(255, 255, 255); }

TEST_F(RunTest, PhotographClickWritesTheBookAndShowsItsLastPage) {
  form_->show();
  QApplication::processEvents();
  dialogs_->Files = {book_};
  form_->Image2Click();
  ASSERT_TRUE(dialogs_->Errors.empty()) << dialogs_->Errors[0].Text;

  EXPECT_EQ(form_->Button1->text().toStdString(), "制作成功");
  EXPECT_TRUE(form_->Button1->isHidden());
  EXPECT_TRUE(form_->Image1->isVisible());
  ASSERT_EQ(dialogs_->FileDialogsShown.size(), 1u);
  EXPECT_EQ(dialogs_->FileDialogsShown[0].Filter, "txt|*.txt");

  const DecodedGif gif = DecodeFileWithGiflib(book_ + ".gif");
  EXPECT_EQ(gif.Version, "89a");
  EXPECT_EQ(gif.ScreenWidth, 144);
  EXPECT_EQ(gif.ScreenHeight, 176);
  ASSERT_GE(gif.Frames.size(), 2u);
  EXPECT_TRUE(gif.Frames[0].HasLoop);
  EXPECT_EQ(gif.Frames[0].LoopCount, 0);
  for (const auto& frame : gif.Frames) EXPECT_EQ(frame.DelayCs, 500);

  // The preview holds the last page drawn, which is the GIF's last frame, pixel for pixel.
  const QImage& preview = form_->Image1->Picture();
  ASSERT_EQ(preview.size(), QSize(144, 176));
  const std::size_t last = gif.Frames.size() - 1;
  int blue = 0;
  for (int y = 0; y < 176; ++y) {
    for (int x = 0; x < 144; ++x) {
      const auto rgb = gif.ColorAt(last, x, y);
      ASSERT_EQ(preview.pixel(x, y), qRgb(rgb[0], rgb[1], rgb[2])) << x << "," << y;
      blue += IsBlue(preview.pixel(x, y));
    }
  }
  EXPECT_GT(blue, 50);

  // The window as it is seen: blue text on white on the phone's screen, where Image1 lies.
  const QImage shot = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  shot.save(QStringLiteral(LEAFLOOM_SCREENSHOT));
  const QPoint origin = form_->centralWidget()->pos() + QPoint(88, 104);
  int shownBlue = 0;
  int shownWhite = 0;
  for (int y = 0; y < 176; ++y) {
    for (int x = 0; x < 144; ++x) {
      const QRgb c = shot.pixel(origin + QPoint(x, y));
      ASSERT_EQ(c, preview.pixel(x, y)) << x << "," << y;
      shownBlue += IsBlue(c);
      shownWhite += IsWhite(c);
    }
  }
  EXPECT_GT(shownBlue, 50);
  EXPECT_GT(shownWhite, 144 * 176 / 2);
  // Just outside the preview the phone's dark screen frames it.
  const QRgb around = shot.pixel(origin + QPoint(-2, 60));
  EXPECT_LT(qRed(around) + qGreen(around) + qBlue(around), 3 * 90);
}

TEST_F(RunTest, CancelledDialogChangesNothing) {
  form_->Image2Click();
  EXPECT_EQ(dialogs_->FileDialogsShown.size(), 1u);
  EXPECT_TRUE(dialogs_->Errors.empty());
  EXPECT_TRUE(form_->Image1->isHidden());
  EXPECT_EQ(form_->Button1->text().toStdString(), "Leafloom");
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"book.txt"});
}

TEST_F(RunTest, FileCommandConvertsNothing) {
  dialogs_->Files = {book_};
  form_->N4->trigger();
  EXPECT_EQ(dialogs_->FileDialogsShown.size(), 1u);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"book.txt"});
  EXPECT_TRUE(form_->Image1->isHidden());
  EXPECT_EQ(form_->Button1->text().toStdString(), "Leafloom");
}

TEST_F(RunTest, SpeedCommandsSetTheFrameDelay) {
  const struct {
    const char* name;
    std::optional<std::string> custom;  // the speed box's answer; unset: command not used
    bool fixed;                         // the fixed-speed command used afterwards
    int delay;
  } cases[] = {
      {"untouched", std::nullopt, false, 500},
      {"fixed ten", std::nullopt, true, 1000},
      {"custom wins over fixed", std::string("3"), true, 300},
      {"custom longest", std::string("655"), false, 65500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialogs = std::make_unique<FakeDialogs>();
    FakeDialogs& d = *dialogs;
    TForm1 form(std::move(dialogs));
    if (c.custom) {
      d.Inputs.push_back(c.custom);
      form.newspeed->trigger();
    }
    if (c.fixed) form.oldspeed->trigger();
    d.Files = {book_};
    form.Image2Click();
    ASSERT_TRUE(d.Errors.empty()) << d.Errors[0].Text;
    const DecodedGif gif = DecodeFileWithGiflib(book_ + ".gif");
    ASSERT_FALSE(gif.Frames.empty());
    for (const auto& frame : gif.Frames) EXPECT_EQ(frame.DelayCs, c.delay);
  }
}

TEST_F(RunTest, VolumeCommandSplitsIntoNumberedFiles) {
  dialogs_->Inputs.push_back(std::string("1"));
  form_->N5->trigger();
  dialogs_->Files = {book_};
  form_->Image2Click();
  ASSERT_TRUE(dialogs_->Errors.empty()) << dialogs_->Errors[0].Text;
  const auto volumes = dir_.List("book");
  ASSERT_GE(volumes.size(), 2u);
  EXPECT_EQ(volumes[0], "00001.gif");
  EXPECT_FALSE(std::filesystem::exists(book_ + ".gif"));
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const DecodedGif gif = DecodeFileWithGiflib(dir_.File("book/" + volumes[i]));
    EXPECT_EQ(gif.Frames.size(), 1u) << volumes[i];
    EXPECT_TRUE(gif.Frames[0].HasLoop) << volumes[i];
  }
}

TEST_F(RunTest, RunFailuresReachTheErrorBox) {
  // A negative screen height fails when the page raster is made, even with no file chosen.
  dialogs_->Inputs.push_back(std::string("-5"));
  form_->Nsh->trigger();
  form_->Image2Click();
  ASSERT_EQ(dialogs_->Errors.size(), 1u);
  EXPECT_EQ(dialogs_->Errors[0].Title, Title());
  EXPECT_EQ(dialogs_->Errors[0].Text, "Out of system resources.");

  // A book that went away after it was chosen.
  dialogs_->Inputs.push_back(std::string("176"));
  form_->Nsh->trigger();
  const std::string gone = dir_.File("gone.txt");
  dialogs_->Files = {gone};
  form_->Image2Click();
  ASSERT_EQ(dialogs_->Errors.size(), 2u);
  EXPECT_EQ(dialogs_->Errors[1].Text,
            "Cannot open file \"" + gone + "\". No such file or directory.");
  EXPECT_FALSE(form_->Running());
  EXPECT_EQ(form_->Button1->text().toStdString(), "Leafloom");
}

TEST_F(RunTest, ClosingTheWindowDuringARunLeavesNoFileBehind) {
  dialogs_->Files = {book_};
  dialogs_->WhileFileDialogOpen = [this] { form_->close(); };
  form_->Image2Click();
  EXPECT_TRUE(dialogs_->Errors.empty());
  EXPECT_FALSE(form_->Running());
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"book.txt"});  // no GIF, no temporary file
}

TEST_F(RunTest, LongRunKeepsHandlingEventsAndMenuCommands) {
  std::string text;
  while (text.size() < 300000) text += kBook;  // about 1500 pages
  const std::string book = dir_.Write("long.txt", text);
  std::filesystem::create_directory(dir_.File("long"));  // volumes are asked for only later
  dialogs_->Files = {book};
  int ticks = 0;
  bool commandRan = false;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    // Once pages are coming, the volume command, as a user would choose it from the menu.
    if (!commandRan && !form_->Image1->isHidden()) {
      commandRan = true;
      dialogs_->Inputs.push_back(std::string("100"));
      form_->N5->trigger();
    }
  });
  ticker.start();
  const auto start = std::chrono::steady_clock::now();
  form_->Image2Click();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ticker.stop();

  ASSERT_TRUE(dialogs_->Errors.empty()) << dialogs_->Errors[0].Text;
  EXPECT_GE(ticks, 2);
  ASSERT_TRUE(commandRan);
  // The command applied to the rest of the run: the pages went into volumes of 100 from the
  // first decision after it (the first volume takes every page up to there).
  EXPECT_FALSE(std::filesystem::exists(book + ".gif"));
  const auto volumes = dir_.List("long");
  ASSERT_GE(volumes.size(), 3u);
  for (std::size_t i = 1; i + 1 < volumes.size(); ++i) {
    EXPECT_EQ(DecodeFileWithGiflib(dir_.File("long/" + volumes[i])).Frames.size(), 100u)
        << volumes[i];
  }
  // The preview followed the run, but no more often than about 30 times a second.
  EXPECT_GE(form_->PreviewUpdates(), 2);
  EXPECT_LE(form_->PreviewUpdates(), static_cast<std::int64_t>(ms / 25) + 3) << ms << " ms";
}

TEST_F(RunTest, ClickWhileTheRunsDialogIsOpenDoesNotStartAnother) {
  dialogs_->Files = {book_};
  dialogs_->WhileFileDialogOpen = [this] { form_->Image2Click(); };
  form_->Image2Click();
  EXPECT_EQ(dialogs_->FileDialogsShown.size(), 1u);
  EXPECT_TRUE(dialogs_->Errors.empty());
  EXPECT_TRUE(std::filesystem::exists(book_ + ".gif"));
}

}  // namespace
}  // namespace leafloom
