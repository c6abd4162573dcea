/*
 * Drives TForm1 through FakeDialogs, whose queued answers stand in for every box, and through an
 * injected conversion function that counts runs, records the settings and font it receives and
 * then runs an optional test body against the host interface. Menu commands change item tags and
 * captions, which become the settings the next run sees; a run may call back into the form, and
 * the tests check what is refused, what applies at once and how closing or failures end it.
 * Further tests cover event pumping, the unscaled preview, the window's see-through shape and the
 * application title derived from a path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/Image.h"
#include "app/MenuItem.h"
#include "app/Unit1.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "tests/app/FakeDialogs.h"

namespace leafloom {
namespace {

using testsupport::FakeDialogs;

// A window with scripted dialogs and a conversion run supplied by the test.
class WindowTest : public testing::Test {
 protected:
  // Closing the form must not quit the application, since one test closes it during a run and the
  // fixture still uses it afterwards.
  WindowTest() {
    QApplication::setQuitOnLastWindowClosed(false);
    auto dialogs = std::make_unique<FakeDialogs>();
    // The form takes ownership of the dialogs; the raw pointer stays valid because form_ lives as
    // long as the fixture.
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TForm1>(
        std::move(dialogs),
        [this](IConversionHost& host, const ConversionSettings& settings, const TFont& font) {
          ++runs_;
          lastSettings_ = settings;
          lastFont_ = font;
          // With run_ empty a run only records its inputs and returns at once.
          if (run_) run_(host);
        });
  }

  std::string Title() const { return QApplication::applicationName().toStdString(); }

  FakeDialogs* dialogs_;
  std::unique_ptr<TForm1> form_;
  std::function<void(IConversionHost&)> run_;
  int runs_ = 0;
  ConversionSettings lastSettings_;
  TFont lastFont_;
};

// "caption" for a leaf, "caption{child,child}" for an item with a submenu.
std::string Tree(const QList<QAction*>& actions) {
  std::string out;
  for (QAction* action : actions) {
    if (!out.empty()) out += ',';
    out += action->text().toStdString();
    // Recursion nests submenus: a menu "a" holding "b" and "c" followed by "d" gives "a{b,c},d".
    if (QMenu* menu = action->menu()) out += '{' + Tree(menu->actions()) + '}';
  }
  return out;
}

TEST_F(WindowTest, StartsAsDesigned) {
  TForm1& f = *form_;
  EXPECT_EQ(f.windowTitle().toStdString(), "Quillary(Leafloom v2.0)");
  EXPECT_EQ(f.Image2->geometry(), QRect(24, 0, 273, 409));
  EXPECT_EQ(f.Image1->geometry(), QRect(88, 104, 144, 176));
  EXPECT_EQ(f.Button1->geometry(), QRect(256, 360, 73, 33));
  EXPECT_TRUE(f.Image2->Stretch());
  EXPECT_FALSE(f.Image1->Stretch());
  EXPECT_TRUE(f.Image1->isHidden());
  EXPECT_TRUE(f.Button1->isHidden());
  EXPECT_EQ(f.Button1->text().toStdString(), "Leafloom");
  EXPECT_EQ(f.Image2->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(f.Button1->cursor().shape(), Qt::PointingHandCursor);
  // The photograph is 121×240 and is stretched into the 273×409 control.
  EXPECT_EQ(f.Image2->Picture().size(), QSize(121, 240));

  EXPECT_EQ(Tree(f.MainMenu1->actions()),
            "文件{Leafloom,打开GIF…,查看刚做好的书},"
            "选项{翻页速度{每页10秒,改变速度},手机屏幕{144象素宽,176象素高},设置字体,自动分卷,"
            "高级{紧凑调色板,紧凑排版,中文断行,按章分页,每章一卷,"
            "GIF优化{不优化,裁剪优化,完全优化,最大优化},按大小分卷,"
            "文本编码{自动,GBK,GB18030,Big5,UTF-8,UTF-16},字体大小}},"
            "帮助{使用说明,关于作者}");
  const struct {
    TMenuItem* item;
    std::int32_t tag;
  } tags[] = {{f.oldspeed, 5}, {f.newspeed, 0}, {f.Nsw, 144}, {f.Nsh, 176}, {f.N5, 0}, {f.N4, 0}};
  for (const auto& t : tags) EXPECT_EQ(t.item->Tag, t.tag) << t.item->Caption();

  // The initial settings equal the tags listed above.
  const ConversionSettings s = f.Settings();
  EXPECT_EQ(s.PhoneScreenWidth, 144);
  EXPECT_EQ(s.PhoneScreenHeight, 176);
  EXPECT_EQ(s.FixedSeconds, 5);
  EXPECT_EQ(s.CustomSeconds, 0);
  EXPECT_EQ(s.PagesPerVolume, 0);

  // FormCreate: a blank raster of the preview's own size, drawing in the window's font.
  EXPECT_EQ(f.Image1->Picture().size(), QSize(144, 176));
  EXPECT_EQ(f.Image1->Picture().pixel(143, 175), qRgb(255, 255, 255));
  EXPECT_EQ(f.Image1->CanvasFont.Name, "宋体");
  EXPECT_EQ(f.Image1->CanvasFont.Height, -12);
  EXPECT_EQ(f.Image1->CanvasFont.Color, 0x00FF0000u);
  EXPECT_EQ(f.FontDialog1.Font.Name, "MS Sans Serif");
  EXPECT_EQ(f.FontDialog1.Font.Height, -11);
  EXPECT_EQ(f.OpenDialog1.Filter, "txt|*.txt");
  EXPECT_TRUE(f.OpenDialog1.AllowMultiSelect);
}

// Each case builds a new form and new FakeDialogs, so the errors and tags checked belong to that
// case alone. The table shows the rules: the speed accepts 0 to 655 and never changes its caption;
// width and height accept any 32-bit value with "$" or "0x" hex and leading spaces, but trailing
// spaces and overflow are rejected; the preview is resized only for a positive size; a rejected
// answer keeps the old tag.
TEST_F(WindowTest, NumberCommandsAskConvertAndRecaption) {
  struct Case {
    const char* name;
    // A pointer to member names the item before any form exists; the loop resolves it on each new
    // form.
    TMenuItem* TForm1::*item;
    std::optional<std::string> answer;  // nullopt: cancelled
    std::int32_t tag;
    const char* caption;
    QSize preview;
    const char* error;  // the error box's text, or nullptr
  };
  const QSize designed(144, 176);
  const Case cases[] = {
      {"speed", &TForm1::newspeed, "3", 3, "改变速度", designed, nullptr},
      // A cancelled question changes nothing.
      {"speed cancelled", &TForm1::newspeed, std::nullopt, 0, "改变速度", designed, nullptr},
      {"speed longest", &TForm1::newspeed, "655", 655, "改变速度", designed, nullptr},
      {"speed back to the fixed one", &TForm1::newspeed, "0", 0, "改变速度", designed, nullptr},
      {"speed past a frame delay", &TForm1::newspeed, "656", 0, "改变速度", designed,
       "Seconds per page must be from 1 to 655 (0: 5 seconds)"},
      {"speed negative", &TForm1::newspeed, "-1", 0, "改变速度", designed,
       "Seconds per page must be from 1 to 655 (0: 5 seconds)"},
      {"speed trailing space", &TForm1::newspeed, "12 ", 0, "改变速度", designed,
       "'12 ' is not a valid integer value."},
      {"width leading space", &TForm1::Nsw, " 12", 12, "宽12象素", QSize(12, 176), nullptr},
      {"width hex", &TForm1::Nsw, "$1F", 31, "宽31象素", QSize(31, 176), nullptr},
      {"width zero", &TForm1::Nsw, "0", 0, "宽0象素", designed, nullptr},
      {"width negative", &TForm1::Nsw, "-10", -10, "宽-10象素", designed, nullptr},
      {"width too large", &TForm1::Nsw, "2147483648", 144, "144象素宽", designed,
       "'2147483648' is not a valid integer value."},
      {"height cancelled", &TForm1::Nsh, std::nullopt, 176, "176象素高", designed, nullptr},
      {"height 0x", &TForm1::Nsh, "0x1f", 31, "高31象素", QSize(144, 31), nullptr},
      {"height empty", &TForm1::Nsh, "", 176, "176象素高", designed,
       "'' is not a valid integer value."},
      {"volumes cancelled", &TForm1::N5, std::nullopt, 0, "自动分卷", designed, nullptr},
      {"volumes negative", &TForm1::N5, "-3", -3, "自动分卷（-3页/卷）", designed, nullptr},
      {"volumes smallest", &TForm1::N5, "-2147483648", INT32_MIN, "自动分卷（-2147483648页/卷）",
       designed, nullptr},
      {"volumes text", &TForm1::N5, "ten", 0, "自动分卷", designed,
       "'ten' is not a valid integer value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialogs = std::make_unique<FakeDialogs>();
    FakeDialogs& d = *dialogs;
    TForm1 form(std::move(dialogs));
    TMenuItem* item = form.*c.item;
    // nullopt makes the box report Cancel.
    d.Inputs.push_back(c.answer);
    item->trigger();
    EXPECT_EQ(item->Tag, c.tag);
    EXPECT_EQ(item->Caption(), c.caption);
    EXPECT_EQ(form.Image1->size(), c.preview);
    if (c.error) {
      ASSERT_EQ(d.Errors.size(), 1u);
      EXPECT_EQ(d.Errors[0].Text, c.error);
      EXPECT_EQ(d.Errors[0].Title, Title());
    } else {
      EXPECT_TRUE(d.Errors.empty());
    }
  }
}

TEST_F(WindowTest, InputBoxesAskTheirOwnQuestions) {
  // Five cancelled answers, one per box; only the questions asked are recorded.
  dialogs_->Inputs = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  form_->newspeed->trigger();
  form_->Nsw->trigger();
  form_->Nsh->trigger();
  form_->N5->trigger();
  // The width box offers 144 whatever the width is now.
  form_->Nsw->trigger();
  const auto& shown = dialogs_->InputsShown;
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].Caption, "GIF图片变换速度设置(单位:秒/页)");
  EXPECT_EQ(shown[0].Prompt, "输入一个数字(1~100)");
  EXPECT_EQ(shown[0].Default, "8");
  EXPECT_EQ(shown[1].Caption, "Quillary");
  EXPECT_EQ(shown[1].Prompt, "输入手机屏幕的宽（单位：象素）");
  EXPECT_EQ(shown[1].Default, "144");
  EXPECT_EQ(shown[2].Caption, "Quillary");
  EXPECT_EQ(shown[2].Prompt, "输入手机屏幕的高（单位：象素）");
  EXPECT_EQ(shown[2].Default, "176");
  EXPECT_EQ(shown[3].Caption, "设置自动分卷可以把一个长TXT文件转成多个GIF文件");
  EXPECT_EQ(shown[3].Prompt, "每卷书最长页数=");
  EXPECT_EQ(shown[3].Default, "10");
  EXPECT_EQ(shown[4].Default, "144");
}

// The second, rejected answer leaves tag, caption and preview as the first one set them.
TEST_F(WindowTest, RejectedWidthKeepsTheLastAcceptedOne) {
  dialogs_->Inputs = {std::string("200"), std::string("abc")};
  form_->Nsw->trigger();
  form_->Nsw->trigger();
  EXPECT_EQ(form_->Nsw->Tag, 200);
  EXPECT_EQ(form_->Nsw->Caption(), "宽200象素");
  EXPECT_EQ(form_->Image1->width(), 200);
  ASSERT_EQ(dialogs_->Errors.size(), 1u);
  EXPECT_EQ(dialogs_->Errors[0].Text, "'abc' is not a valid integer value.");
}

TEST_F(WindowTest, SettingsReachTheRun) {
  // Four answers for five commands: the answers are consumed in order by the speed, width, height
  // and volume boxes, while the fixed-speed command asks nothing.
  dialogs_->Inputs = {std::string("3"), std::string("200"), std::string("-1"), std::string("7")};
  form_->newspeed->trigger();
  form_->oldspeed->trigger();
  form_->Nsw->trigger();
  form_->Nsh->trigger();
  form_->N5->trigger();
  form_->Image2Click();
  ASSERT_EQ(runs_, 1);
  EXPECT_EQ(lastSettings_.CustomSeconds, 3);
  // The fixed-speed command raises FixedSeconds from 5 to 10, and it is passed on even though a
  // custom speed is set.
  EXPECT_EQ(lastSettings_.FixedSeconds, 10);
  EXPECT_EQ(lastSettings_.PhoneScreenWidth, 200);
  // A negative height is passed to the run unchanged.
  EXPECT_EQ(lastSettings_.PhoneScreenHeight, -1);
  EXPECT_EQ(lastSettings_.PagesPerVolume, 7);
  EXPECT_EQ(lastFont_.Name, "宋体");
  EXPECT_EQ(lastFont_.Height, -12);
  EXPECT_EQ(lastFont_.Charset, 134);
  // The fixed-speed command changes the setting only, not its caption.
  EXPECT_EQ(form_->oldspeed->Caption(), "每页10秒");
}

TEST_F(WindowTest, InformationBoxesAreTitledWithTheApplication) {
  form_->N15->trigger();
  form_->N16->trigger();
  ASSERT_EQ(dialogs_->Messages.size(), 2u);
  EXPECT_EQ(dialogs_->Messages[0].Title, Title());
  // 23 bytes of UTF-8: nine spaces, four three-byte characters and CRLF (9 + 12 + 2).
  EXPECT_EQ(dialogs_->Messages[0].Text.substr(0, 23), "         使用说明\r\n");
  EXPECT_EQ(dialogs_->Messages[1].Title, Title());
  EXPECT_THAT(dialogs_->Messages[1].Text, testing::HasSubstr("\r\n "));
  EXPECT_TRUE(dialogs_->Errors.empty());
}

TEST_F(WindowTest, FontDialogKeepsItsChoiceAndFeedsThePreviewFont) {
  form_->N9->trigger();  // cancelled: the preview still takes the dialog's font
  EXPECT_EQ(form_->Image1->CanvasFont.Name, "MS Sans Serif");
  EXPECT_EQ(form_->Image1->CanvasFont.Height, -11);

  TFont chosen;
  chosen.Name = "AR PL UMing CN";
  chosen.Height = -16;
  chosen.Bold = true;
  chosen.Color = 0x000000FF;  // the dialog offered red
  dialogs_->FontChoice = chosen;
  form_->N9->trigger();
  dialogs_->FontChoice.reset();
  form_->N9->trigger();

  // Three dialogs were opened; each starts from the last accepted font, and a cancel keeps the
  // earlier choice.
  ASSERT_EQ(dialogs_->FontsShown.size(), 3u);
  EXPECT_EQ(dialogs_->FontsShown[0].Name, "MS Sans Serif");
  EXPECT_EQ(dialogs_->FontsShown[0].Charset, 1);
  EXPECT_EQ(dialogs_->FontsShown[1].Name, "MS Sans Serif");
  EXPECT_EQ(dialogs_->FontsShown[2].Name, "AR PL UMing CN");  // the last choice, kept
  EXPECT_EQ(form_->Image1->CanvasFont.Name, "AR PL UMing CN");
  EXPECT_TRUE(form_->Image1->CanvasFont.Bold);
  // The chosen face, size and style draw the pages from then on, in the page blue.
  form_->Image2Click();
  EXPECT_EQ(lastFont_.Name, "AR PL UMing CN");
  EXPECT_EQ(lastFont_.Height, -16);
  EXPECT_TRUE(lastFont_.Bold);
  // The page colour replaces whatever colour the dialog returned.
  EXPECT_EQ(lastFont_.Color, 0x00FF0000u);
  EXPECT_EQ(form_->PageFont(), lastFont_);
}

TEST_F(WindowTest, FileCommandOpensTheDialogAndNothingElse) {
  form_->OpenDialog1.Files = {"left over"};
  dialogs_->Files = {"/somewhere/book.txt"};
  // Files left from earlier are cleared before the dialog appears.
  dialogs_->WhileFileDialogOpen = [this] { EXPECT_TRUE(form_->OpenDialog1.Files.empty()); };
  form_->N4->trigger();
  ASSERT_EQ(dialogs_->FileDialogsShown.size(), 1u);
  EXPECT_EQ(dialogs_->FileDialogsShown[0].Filter, "txt|*.txt");
  // No run is started and the preview stays hidden.
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(form_->Image1->isHidden());
  EXPECT_EQ(form_->Button1->text().toStdString(), "Leafloom");
}

TEST_F(WindowTest, RunFailureIsShownAndTheWindowCarriesOn) {
  // A failure thrown from the run is caught by the form, shown in the error box titled with the
  // application name, and the form leaves its running state.
  run_ = [](IConversionHost&) { throw EFOpenError("/b/a.txt", "No such file or directory"); };
  form_->Image2Click();
  ASSERT_EQ(dialogs_->Errors.size(), 1u);
  EXPECT_EQ(dialogs_->Errors[0].Title, Title());
  EXPECT_EQ(dialogs_->Errors[0].Text, "Cannot open file \"/b/a.txt\". No such file or directory.");
  EXPECT_FALSE(form_->Running());
  run_ = nullptr;
  // A second click starts a new run, so the failure left nothing blocked.
  form_->Image2Click();
  EXPECT_EQ(runs_, 2);
}

TEST_F(WindowTest, ClickDuringARunIsRefusedWhileMenusStayLive) {
  std::vector<std::int32_t> volumes;
  // Inside the run, a second click is refused (runs_ stays 1) while a menu command changes
  // PagesPerVolume on the same host at once, from 0 to 4.
  run_ = [&](IConversionHost& host) {
    volumes.push_back(host.PagesPerVolume());
    EXPECT_TRUE(form_->Running());
    form_->Image2Click();  // refused
    dialogs_->Inputs.push_back(std::string("4"));
    form_->N5->trigger();  // applies at once
    volumes.push_back(host.PagesPerVolume());
  };
  form_->Image2Click();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(volumes, (std::vector<std::int32_t>{0, 4}));
  EXPECT_FALSE(form_->Running());
  form_->Image2Click();
  EXPECT_EQ(runs_, 2);
}

TEST_F(WindowTest, ClosingTheWindowEndsARunAtOnce) {
  bool ranToTheEnd = false;
  // Closing the form ends the run from within ProcessPendingEvents before its two-second loop
  // finishes, and no error box appears.
  run_ = [&](IConversionHost& host) {
    form_->close();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) host.ProcessPendingEvents();
    ranToTheEnd = true;
  };
  form_->Image2Click();
  EXPECT_FALSE(ranToTheEnd);
  EXPECT_FALSE(form_->Running());
  EXPECT_TRUE(dialogs_->Errors.empty());
}

TEST_F(WindowTest, PendingEventsAreHandledButRarely) {
  int handled = 0;
  QTimer::singleShot(0, [&] { ++handled; });
  // A zero-delay timer is pending; this first call handles it.
  form_->ProcessPendingEvents();  // the first call always looks
  EXPECT_EQ(handled, 1);

  QTimer::singleShot(0, [&] { ++handled; });
  const auto start = std::chrono::steady_clock::now();
  // Most calls must return without touching the queue; the timer queued above is expected to stay
  // pending through them.
  for (int i = 0; i < 1'000'000; ++i) form_->ProcessPendingEvents();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A million calls must not each look at the event queue (that costs microseconds apiece).
  EXPECT_LT(elapsed, std::chrono::milliseconds(200));

  // After 30 ms have passed the next call handles events again, so the pending timer fires.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  form_->ProcessPendingEvents();
  EXPECT_EQ(handled, 2);
}

// Builds a 3×2 bitmap in 32 bits per pixel from raw rows of 12 bytes (3 pixels × 4 bytes) and
// converts it to the requested format, so the preview is tested from each pixel format.
TBitmap TwoByTwo(TPixelFormat format) {
  // Blue on white, one red pixel, as a page would be.
  TBitmap bitmap(3, 2, TPixelFormat::Bits32);
  const std::uint8_t pixels[2][12] = {{255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0},
                                      {255, 255, 255, 0, 255, 0, 0, 0, 255, 255, 255, 0}};
  // Each row is copied into its scan line separately, since rows of a bitmap need not lie back to
  // back.
  for (int y = 0; y < 2; ++y) std::copy(pixels[y], pixels[y] + 12, bitmap.ScanLine(y));
  if (format != TPixelFormat::Bits32) bitmap.SetPixelFormat(format);
  return bitmap;
}

TEST_F(WindowTest, PreviewShowsTheLastPageUnscaled) {
  for (TPixelFormat format : {TPixelFormat::Device, TPixelFormat::Bits32, TPixelFormat::Bits24}) {
    SCOPED_TRACE(static_cast<int>(format));
    run_ = [&](IConversionHost& host) {
      TBitmap page(5, 5);
      // Only the last page handed over has to reach the preview.
      for (int i = 0; i < 50; ++i) host.PreviewChanged(page);  // most of them are not drawn
      host.PreviewChanged(TwoByTwo(format));
      host.ShowPreview();
      host.RunCompleted();
    };
    form_->Image2Click();
    const QImage& picture = form_->Image1->Picture();
    // The picture keeps the page's own 3×2 size and is not scaled to the 144×176 control.
    ASSERT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_TRUE(form_->Image1->isVisibleTo(form_.get()));
    EXPECT_EQ(form_->Image1->size(), QSize(144, 176));  // the control keeps its size
    EXPECT_EQ(form_->Button1->text().toStdString(), "制作成功");
    EXPECT_TRUE(form_->Button1->isHidden());
    // What is painted is the page, at the control's top-left corner.
    const QImage shown = form_->Image1->grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(2, 0), qRgb(255, 0, 0));
  }
}

TEST_F(WindowTest, OnlyKeyColoredClientPixelsAreSeeThrough) {
  form_->show();
  QApplication::processEvents();
  QWidget* client = form_->centralWidget();
  const QPoint origin = client->pos();
  // The client points below are expected to be see-through only when the key colour equals the
  // window background.
  ASSERT_EQ(form_->KeyColor(), form_->BackgroundColor()) << "test assumes the usual colour scheme";

  form_->PreviewChanged(TwoByTwo(TPixelFormat::Device));
  form_->ShowPreview();
  form_->UpdateTransparency();
  const QRegion& shape = form_->Shape();
  EXPECT_FALSE(shape.contains(origin + QPoint(2, 2)));     // background
  EXPECT_FALSE(shape.contains(origin + QPoint(25, 1)));    // photograph's white corner
  EXPECT_TRUE(shape.contains(origin + QPoint(160, 80)));   // phone body above the screen
  EXPECT_TRUE(shape.contains(origin + QPoint(88, 104)));   // blue page pixel
  EXPECT_FALSE(shape.contains(origin + QPoint(89, 104)));  // white page pixel
  EXPECT_TRUE(shape.contains(origin + QPoint(150, 200)));  // dark screen around the page
  EXPECT_TRUE(shape.contains(form_->MainMenu1->geometry().center()));
  // Offscreen drawing has no window shapes; a real window system gets this one.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    EXPECT_EQ(form_->mask(), shape);
  }

  // A scheme whose window colour differs from the button highlight: the background is drawn in
  // the highlight colour and stays; only pixels of the window colour go.
  QPalette palette = form_->palette();
  // With a distinct Light colour the background is painted in that colour and stays opaque, while
  // the photograph's white corner and the white page pixel are still cut away.
  palette.setColor(QPalette::Light, QColor(200, 210, 220));
  form_->setPalette(palette);
  form_->UpdateTransparency();
  const QImage shot = client->grab().toImage();
  EXPECT_EQ(shot.pixel(2, 2), qRgb(200, 210, 220));
  EXPECT_TRUE(form_->Shape().contains(origin + QPoint(2, 2)));
  EXPECT_FALSE(form_->Shape().contains(origin + QPoint(25, 1)));
  EXPECT_FALSE(form_->Shape().contains(origin + QPoint(89, 104)));
}

// The title is the file name up to its first dot, with every letter after the first lowercased:
// "LeafLoom.Bin" gives "Leafloom", "leafloom" stays lowercase, and ".hidden" gives an empty title.
TEST(ApplicationTitle, FileNameToFirstDotThenLowerCase) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/leafloom", "leafloom"},
      {"/opt/LeafLoom.Bin", "Leafloom"},
      {"C:/Apps/QUILLARY.v2.exe", "Quillary"},
      {"/x/ÉCRAN.app", "Écran"},
      {"/x/a", "a"},
      {"/x/.hidden", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationTitleFor(QString::fromUtf8(c.path)).toStdString(), c.title) << c.path;
  }
}

}  // namespace
}  // namespace leafloom
