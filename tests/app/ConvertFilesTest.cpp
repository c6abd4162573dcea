// Books handed to the window from its command line: converted as if chosen in the dialog, once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <filesystem>

#include "app/Unit1.h"
#include "tests/app/FakeDialogs.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::DecodeFileWithGiflib;
using testsupport::FakeDialogs;
using testsupport::TempDir;

// A short text with CR LF line ends; the second book holds it twice, so its GIF must come out with
// more frames than the first.
const std::string kBook =
    "陋室铭\r\n"
    "山不在高，有仙则名。水不在深，有龙则灵。斯是陋室，惟吾德馨。苔痕上阶绿，草色入帘青。"
    "谈笑有鸿儒，往来无白丁。可以调素琴，阅金经。无丝竹之乱耳，无案牍之劳形。\r\n";

class ConvertFilesTest : public testing::Test {
 protected:
  // Without this, closing the last window could end the application's event loop partway through a
  // test.
  ConvertFilesTest() { QApplication::setQuitOnLastWindowClosed(false); }

  // A fresh directory for each test, whose listing shows exactly which files a run wrote.
  TempDir dir_;
};

TEST_F(ConvertFilesTest, GivenBooksAreWrittenWithoutTheDialogAndOnlyOnce) {
  auto dialogs = std::make_unique<FakeDialogs>();
  // The form takes ownership of the dialogs, so this reference is kept to inspect what they
  // recorded afterwards.
  FakeDialogs& d = *dialogs;
  TForm1 form(std::move(dialogs));
  const std::string first = dir_.Write("first.txt", kBook);
  const std::string second = dir_.Write("second book.txt", kBook + kBook);

  form.ConvertFiles({first, second});
  // GoogleTest evaluates the streamed message only on failure, so Errors[0] is read only when an
  // error exists.
  ASSERT_TRUE(d.Errors.empty()) << d.Errors[0].Text;
  EXPECT_TRUE(d.FileDialogsShown.empty());
  EXPECT_EQ(form.Button1->text().toStdString(), "制作成功");
  EXPECT_FALSE(form.Running());
  // Each output is written next to its book, named by appending ".gif" to the full name, spaces
  // included.
  const auto firstGif = DecodeFileWithGiflib(first + ".gif");
  const auto secondGif = DecodeFileWithGiflib(second + ".gif");
  EXPECT_GE(firstGif.Frames.size(), 1u);
  EXPECT_GT(secondGif.Frames.size(), firstGif.Frames.size());

  // The next click asks again; cancelling it writes nothing more.
  form.Image2Click();
  // FakeDialogs returns its empty Files here, which counts as cancelling the dialog.
  EXPECT_EQ(d.FileDialogsShown.size(), 1u);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"first.txt", "first.txt.gif", "second book.txt",
                                                   "second book.txt.gif"}));
}

TEST_F(ConvertFilesTest, BookThatCannotBeReadReachesTheErrorBox) {
  auto dialogs = std::make_unique<FakeDialogs>();
  FakeDialogs& d = *dialogs;
  TForm1 form(std::move(dialogs));
  // A path inside the directory that is never written, so opening it fails.
  const std::string gone = dir_.File("gone.txt");
  form.ConvertFiles({gone});
  ASSERT_EQ(d.Errors.size(), 1u);
  EXPECT_EQ(d.Errors[0].Text, "Cannot open file \"" + gone + "\". No such file or directory.");
  EXPECT_TRUE(d.FileDialogsShown.empty());
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(dir_.List().empty());
}

// What each run was handed, with a runner that records instead of converting.
TEST_F(ConvertFilesTest, FilesReachOnlyTheRunStartedForThem) {
  const struct {
    const char* name;
    bool runnerAsks;        // whether the first run asks for its files at all
    bool convertDuringRun;  // ConvertFiles again from inside the first run
  } cases[] = {
      {"run asks", true, false},
      {"run never asks", false, false},
      {"second call during the run is refused", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialogs = std::make_unique<FakeDialogs>();
    FakeDialogs& d = *dialogs;
    d.Files = {"from the dialog.txt"};
    std::vector<std::vector<std::string>> handed;
    int runs = 0;
    // The runner is built before the form exists, so it reaches the form through this pointer,
    // which is set right after construction.
    TForm1* self = nullptr;
    TForm1 form(std::move(dialogs),
                [&](IConversionHost& host, const ConversionSettings&, const TFont&) {
                  ++runs;
                  // In this case the first run ends without asking; the given files must then not
                  // be handed on to the next, dialog-driven run.
                  if (runs == 1 && !c.runnerAsks) return;
                  handed.push_back(host.ChooseFiles());
                  // This nested call must be refused: it would otherwise start a third run or
                  // record "during.txt".
                  if (runs == 1 && c.convertDuringRun) self->ConvertFiles({"during.txt"});
                });
    self = &form;

    form.ConvertFiles({"given.txt"});
    form.Image2Click();

    std::vector<std::vector<std::string>> expected;
    if (c.runnerAsks) expected.push_back({"given.txt"});
    expected.push_back({"from the dialog.txt"});
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(handed, expected);
    // The single dialog comes from the click, never from ConvertFiles.
    EXPECT_EQ(d.FileDialogsShown.size(), 1u);
    EXPECT_TRUE(d.Errors.empty());
  }
}

}  // namespace
}  // namespace leafloom
