#pragma once
// The main window: the phone photograph, the page preview on its screen, the hidden conversion
// button and the settings menu. The settings live in the tags of the menu items.

#include <QMainWindow>
#include <QRegion>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/EventThrottle.h"
#include "conversion/ConversionHost.h"
#include "platform/Bitmap.h"
#include "platform/Font.h"

class QLabel;
class QMenuBar;
class QMimeData;
class QPushButton;

namespace leafloom {

class AdvancedMenu;
class BookView;
class TImage;
class TMenuItem;

class TForm1 : public QMainWindow, public IConversionHost {
  Q_OBJECT

 public:
  /// The conversion run the hidden button starts.
  using ConversionRunner = std::function<void(
      IConversionHost& host, const ConversionSettings& settings, const TFont& windowFont)>;

  /// dialogs: the dialogs to use (Qt's own when null); runner: the conversion run (the
  /// standard one when empty).
  explicit TForm1(std::unique_ptr<IDialogs> dialogs = nullptr, ConversionRunner runner = {},
                  QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, under their designer names; Qt's parent-child tree owns the widgets.
  TImage* Image1 = nullptr;
  TImage* Image2 = nullptr;
  QPushButton* Button1 = nullptr;
  TOpenDialog OpenDialog1;
  TFontDialog FontDialog1;
  QMenuBar* MainMenu1 = nullptr;
  TMenuItem* N1 = nullptr;       // 文件 (File); Tag unused
  TMenuItem* N4 = nullptr;       // 文件 → Leafloom: shows the file dialog; Tag unused
  TMenuItem* OpenGif = nullptr;  // 文件 → 打开GIF… (Ctrl+O); Tag unused
  TMenuItem* ViewMade = nullptr;  // 文件 → 查看刚做好的书: the last run's first file; Tag unused
  TMenuItem* N2 = nullptr;  // 选项 (Options); Tag unused
  TMenuItem* N6 = nullptr;  // 选项 → 翻页速度 (page speed); Tag unused
  TMenuItem* oldspeed =
      nullptr;  // 选项 → 翻页速度 → 每页10秒; Tag: FixedSeconds (5, 10 once chosen)
  TMenuItem* newspeed =
      nullptr;  // 选项 → 翻页速度 → 改变速度; Tag: CustomSeconds (0: FixedSeconds holds)
  TMenuItem* N8 = nullptr;  // 选项 → 手机屏幕 (phone screen); Tag unused
  TMenuItem* Nsw = nullptr;  // 选项 → 手机屏幕 → 144象素宽; Tag: PhoneScreenWidth in pixels
  TMenuItem* Nsh = nullptr;  // 选项 → 手机屏幕 → 176象素高; Tag: PhoneScreenHeight in pixels
  TMenuItem* N9 = nullptr;  // 选项 → 设置字体 (set font); Tag unused
  TMenuItem* N5 = nullptr;  // 选项 → 自动分卷 (volumes); Tag: PagesPerVolume (0 or less: none)
  AdvancedMenu* Advanced = nullptr;  // 选项 → 高级: the options beyond these, in its items
  TMenuItem* N3 = nullptr;           // 帮助 (Help); Tag unused
  TMenuItem* N15 = nullptr;          // 帮助 → 使用说明 (instructions); Tag unused
  TMenuItem* N16 = nullptr;          // 帮助 → 关于作者 (about); Tag unused
  /// "12 / 606" on the phone's body below its screen while a book is shown.
  QLabel* PageLabel = nullptr;
  /// The GIF book shown on the phone's screen (owned by the window).
  BookView* Book = nullptr;

  /// The window's font: the run draws its pages in it, from the next book on when it changes
  /// during a run.
  TFont Font;

  /// The settings as the tags and the 高级 submenu hold them now.
  ConversionSettings Settings() const;
  /// The title of message and error boxes.
  std::string ApplicationTitle() const;
  /// True while a conversion run is going on.
  bool Running() const { return running_; }
  /// How often the preview picture has been redrawn from a page (at most about 30 times a
  /// second during a run).
  std::int64_t PreviewUpdates() const { return previewUpdates_; }

  /// Converts these books as if they had been chosen in the file dialog: the run that starts
  /// now takes them instead of showing the dialog, and a failure goes to the error box. Nothing
  /// happens while a run is going on, as with a click.
  void ConvertFiles(std::vector<std::string> files);

  /// Opens a GIF book on the phone's screen; a failure goes to the error box and the book
  /// shown before stays.
  void OpenBook(const std::string& path);
  /// Opens the GIF data on the clipboard, if there is any.
  void PasteBook();
  /// Puts the page shown on the clipboard: as an image and as a one-frame GIF ("image/gif").
  void CopyPage();
  /// Files named on the command line: a GIF book is opened (the first one), never converted;
  /// the others are converted as if chosen in the dialog.
  void OpenCommandLine(std::vector<std::string> names);
  /// Files dropped on the window: a GIF is opened, books are converted; refused with a message
  /// during a run.
  void DropFiles(const std::vector<std::string>& paths);
  /// The page shown as the screen area draws it (scaled down to fit when it is larger).
  QImage ScreenPicture() const;
  /// The window that shows the page 1:1 (key Z), or nullptr while it is not open.
  QLabel* ZoomWindow() const { return zoom_; }
  /// The first file the last run wrote; empty when it wrote none.
  const std::string& MadeBook() const { return madeBook_; }

  /// Shows an error the way the event loop does: the standard error box with the message.
  void ShowException(const std::exception& error);

  /// Background colour (the button-highlight colour) and the see-through key colour (the
  /// window colour), both taken from the current palette.
  QColor BackgroundColor() const;
  QColor KeyColor() const;
  /// Recomputes the window's shape: everything but the client pixels of the key colour.
  void UpdateTransparency();
  /// The shape last computed, in window coordinates (also where the platform cannot apply it).
  const QRegion& Shape() const { return shape_; }

  // IConversionHost
  std::vector<std::string> ChooseFiles() override;
  void ProcessPendingEvents() override;
  std::int32_t PagesPerVolume() override;
  std::optional<TFont> PageFont() override;
  void PreviewChanged(const TBitmap& preview) override;
  void ShowPreview() override;
  void RunCompleted() override;
  void FileWritten(const std::string& path, std::int32_t frames, std::int64_t bytes) override;

 public slots:
  void FormCreate();
  void Image2Click();
  void Button1Click();
  void N4Click();
  void oldspeedClick();
  void newspeedClick();
  void NswClick();
  void NshClick();
  void N9Click();
  void N5Click();
  void N15Click();
  void N16Click();
  void OpenGifClick();
  void ViewMadeClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateMenu();
  /// Runs a handler as the event loop would: a failure is shown in the error box.
  void Guarded(void (TForm1::*handler)());
  void ConnectItem(TMenuItem* item, void (TForm1::*handler)());
  void FlushPreview();
  void ScheduleTransparency();
  void ShowPage();
  void ShowPageNumber();
  void ShowZoom();
  /// Runs a paging command; End may take a while on a long book and keeps the window alive.
  void Page(const std::function<bool()>& command);

  std::unique_ptr<IDialogs> dialogs_;
  ConversionRunner runner_;
  std::optional<std::vector<std::string>> givenFiles_;  // taken by the next ChooseFiles
  QWidget* client_ = nullptr;
  QTimer transparencyTimer_;
  QRegion shape_;
  TEventThrottle eventThrottle_{10};
  TEventThrottle previewThrottle_{33};
  bool previewPending_ = false;
  TBitmap pendingPage_;  // the last page the run handed over, shared until it is shown
  std::int64_t previewUpdates_ = 0;
  bool running_ = false;
  bool abortRequested_ = false;
  bool sized_ = false;
  std::string madeBook_;
  bool madeThisRun_ = false;
  bool busy_ = false;  // a long paging command is processing events
  QLabel* zoom_ = nullptr;
};

/// The application title for an executable path: the file name up to its first ".", every
/// character after the first in lower case ("/opt/LeafLoom.Bin" gives "Leafloom").
QString ApplicationTitleFor(const QString& executablePath);

}  // namespace leafloom
