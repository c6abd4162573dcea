/*
 * Builds the main window, its menu and the host side of a conversion run. Menu items keep the
 * chosen speed, screen size and volume length in their Tag fields; Settings reads them back, and a
 * click on the photograph clicks the hidden Button1, whose handler hands this form to runner_ as
 * the IConversionHost. During a run the runner calls back through ChooseFiles,
 * ProcessPendingEvents, PreviewChanged and FileWritten, while running_, busy_ and abortRequested_
 * keep runs, paging commands and window closing from overlapping. Outside a run, BookView shows a
 * GIF on Image1, paged by keys and clicks, and UpdateTransparency recomputes the window shape
 * after each visible change.
 */
#include "app/Unit1.h"

#include <QBitmap>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "app/AdvancedMenu.h"
#include "app/BookView.h"
#include "app/Cover.h"
#include "app/Image.h"
#include "app/MenuItem.h"
#include "app/Messages.h"
#include "app/NumberConversion.h"
#include "app/QtDialogs.h"
#include "conversion/ConversionRun.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

// Thrown out of ProcessPendingEvents when the window was closed during a run; the run unwinds
// (dropping its unfinished document) and nothing is reported.
struct TRunAborted {};

// The designed outer position and size, frame included; showEvent subtracts the real frame from
// the outer size.
constexpr int kLeft = 203;
constexpr int kTop = 107;
constexpr int kOuterWidth = 359;
constexpr int kOuterHeight = 459;

// The client area: the button-highlight colour behind everything.
class TFormClient : public QWidget {
 public:
  explicit TFormClient(QWidget* parent) : QWidget(parent) {}

 protected:
  // The whole client area takes the palette's Light role, the same colour BackgroundColor returns.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Light));
  }
};

// Packs the colour as 0x00BBGGRR: red 0x12, green 0x34 and blue 0x56 give 0x563412.
std::uint32_t ColorValue(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
         static_cast<std::uint32_t>(c.blue()) << 16;
}

}  // namespace

// The name is cut at its first dot and lowercased after the first letter, so "/opt/QUILLARY.bin"
// gives "Quillary"; a name of one character is kept as it is.
QString ApplicationTitleFor(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

TForm1::TForm1(std::unique_ptr<IDialogs> dialogs, ConversionRunner runner, QWidget* parent)
    : QMainWindow(parent), dialogs_(std::move(dialogs)), runner_(std::move(runner)) {
  // dialogs_ must exist before CreateMenu, which hands *dialogs_ to AdvancedMenu by reference.
  if (!dialogs_) dialogs_ = std::make_unique<TQtDialogs>(this);
  if (!runner_)
    runner_ = [](IConversionHost& host, const ConversionSettings& settings, const TFont& font) {
      RunConversion(host, settings, font);
    };
  CreateComponents();
  CreateMenu();
  // ScheduleTransparency only starts the timer when it is idle, so a burst of changes leads to one
  // mask update, 100 ms after the first of them.
  transparencyTimer_.setSingleShot(true);
  transparencyTimer_.setInterval(100);
  connect(&transparencyTimer_, &QTimer::timeout, this, &TForm1::UpdateTransparency);
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
  setWindowTitle(QStringLiteral("Quillary(Leafloom v2.0)"));
  move(kLeft, kTop);
  resize(kOuterWidth, kOuterHeight);

  // Starting values for the font dialog; FormCreate gives the preview's canvas the form's own
  // Font.
  FontDialog1.Font.Name = "MS Sans Serif";
  FontDialog1.Font.Height = -11;
  FontDialog1.Font.Color = ColorValue(palette().color(QPalette::WindowText));
  FontDialog1.Font.Charset = 1;  // the default character set

  client_ = new TFormClient(this);
  setCentralWidget(client_);

  // Hidden; Image2Click reaches it through click, so a run always enters through Guarded.
  Button1 = new QPushButton(QStringLiteral("Leafloom"), client_);
  Button1->setGeometry(256, 360, 73, 33);
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->hide();
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button1Click); });

  Image2 = new TImage(client_);
  Image2->setGeometry(24, 0, 273, 409);
  Image2->setCursor(Qt::PointingHandCursor);
  Image2->SetStretch(true);
  Image2->SetPicture(LoadCover());
  Image2->OnClick = [this] { Image2Click(); };

  // Created after the photograph, so it lies above it, over the phone's screen.
  Image1 = new TImage(client_);
  // 144 by 176 matches the starting Tag values of Nsw and Nsh.
  Image1->setGeometry(88, 104, 144, 176);
  Image1->hide();
  // Clicks on a book's page turn it; without a book the screen area behaves as before.
  Image1->installEventFilter(this);

  // On the dark frame just below the screen.
  PageLabel = new QLabel(client_);
  PageLabel->setAlignment(Qt::AlignCenter);
  QFont small = PageLabel->font();
  small.setPixelSize(9);
  PageLabel->setFont(small);
  QPalette light = PageLabel->palette();
  light.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
  PageLabel->setPalette(light);
  // Clicks on the page number fall through to whatever lies beneath it.
  PageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  PageLabel->hide();

  // A page change redraws the whole screen area, while a new page count only updates the number
  // below it.
  Book = new BookView(this);
  connect(Book, &BookView::PageChanged, this, &TForm1::ShowPage);
  connect(Book, &BookView::CountChanged, this, &TForm1::ShowPageNumber);
  // Strong focus lets keyPressEvent receive the paging keys.
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
}

void TForm1::CreateMenu() {
  MainMenu1 = new QMenuBar(this);
  setMenuBar(MainMenu1);

  // Settings reads the speed, screen size and volume length back from these items' Tag fields,
  // which the handlers below rewrite.
  N1 = new TMenuItem("文件", 0, this);
  N4 = new TMenuItem("Leafloom", 0, this);
  OpenGif = new TMenuItem("打开GIF…", 0, this);
  OpenGif->setShortcut(QKeySequence::Open);
  ViewMade = new TMenuItem("查看刚做好的书", 0, this);
  ViewMade->setEnabled(false);
  N2 = new TMenuItem("选项", 0, this);
  N6 = new TMenuItem("翻页速度", 0, this);
  oldspeed = new TMenuItem("每页10秒", 5, this);
  newspeed = new TMenuItem("改变速度", 0, this);
  N8 = new TMenuItem("手机屏幕", 0, this);
  Nsw = new TMenuItem("144象素宽", 144, this);
  Nsh = new TMenuItem("176象素高", 176, this);
  N9 = new TMenuItem("设置字体", 0, this);
  N5 = new TMenuItem("自动分卷", 0, this);
  N3 = new TMenuItem("帮助", 0, this);
  N15 = new TMenuItem("使用说明", 0, this);
  N16 = new TMenuItem("关于作者", 0, this);

  N1->Add(N4);
  N1->Add(OpenGif);
  N1->Add(ViewMade);
  N6->Add(oldspeed);
  N6->Add(newspeed);
  N8->Add(Nsw);
  N8->Add(Nsh);
  N2->Add(N6);
  N2->Add(N8);
  N2->Add(N9);
  N2->Add(N5);
  // Errors inside the advanced menu are shown through the same error box as the other handlers.
  Advanced = new AdvancedMenu(
      *dialogs_, [this](const std::exception& error) { ShowException(error); }, this);
  N2->Add(Advanced->Root());
  N3->Add(N15);
  N3->Add(N16);
  MainMenu1->addAction(N1);
  MainMenu1->addAction(N2);
  MainMenu1->addAction(N3);

  // Each item goes through ConnectItem, so any std::exception from a handler becomes an error box
  // instead of leaving the event loop.
  ConnectItem(N4, &TForm1::N4Click);
  ConnectItem(oldspeed, &TForm1::oldspeedClick);
  ConnectItem(newspeed, &TForm1::newspeedClick);
  ConnectItem(Nsw, &TForm1::NswClick);
  ConnectItem(Nsh, &TForm1::NshClick);
  ConnectItem(N9, &TForm1::N9Click);
  ConnectItem(N5, &TForm1::N5Click);
  ConnectItem(N15, &TForm1::N15Click);
  ConnectItem(N16, &TForm1::N16Click);
  ConnectItem(OpenGif, &TForm1::OpenGifClick);
  ConnectItem(ViewMade, &TForm1::ViewMadeClick);
}

void TForm1::ConnectItem(TMenuItem* item, void (TForm1::*handler)()) {
  connect(item, &QAction::triggered, this, [this, handler] { Guarded(handler); });
}

void TForm1::Guarded(void (TForm1::*handler)()) {
  // Qt's event loop must not be unwound by an exception, so every entry point from an event
  // ends here, and failures are shown the way the event loop shows them.
  try {
    (this->*handler)();
  } catch (const TRunAborted&) {
  } catch (const std::exception& error) {
    // Exceptions not derived from std::exception are not caught here.
    ShowException(error);
  }
}

void TForm1::ShowException(const std::exception& error) {
  dialogs_->ShowError(ApplicationTitle(), ErrorBoxText(error.what()));
}

std::string TForm1::ApplicationTitle() const {
  return QCoreApplication::applicationName().toStdString();
}

// Advanced->Apply may change both the settings and the font; only the settings are kept here.
ConversionSettings TForm1::Settings() const {
  ConversionSettings settings;
  settings.PhoneScreenWidth = Nsw->Tag;
  settings.PhoneScreenHeight = Nsh->Tag;
  settings.FixedSeconds = oldspeed->Tag;
  settings.CustomSeconds = newspeed->Tag;
  settings.PagesPerVolume = N5->Tag;
  // Pages are drawn and encoded on every core; the run still calls back on this thread only.
  settings.Workers = 0;
  TFont pageFont = Font;
  Advanced->Apply(settings, pageFont);
  return settings;
}

// ---- Handlers ------------------------------------------------------------------------------

void TForm1::FormCreate() {
  // Until a book or a run fills it, the screen area is plain white at Image1's size.
  QImage blank(Image1->size(), QImage::Format_RGB32);
  blank.fill(Qt::white);
  Image1->SetPicture(std::move(blank));
  Image1->CanvasFont = Font;
}

void TForm1::Image2Click() { Button1->click(); }

void TForm1::Button1Click() {
  // A click on the photograph while a run is going on is refused: the runs would share the file
  // dialog's list, and the inner one would rewrite the preview under the outer one.
  if (running_) return;
  // The flags are set before anything can throw; the EndOfRun guard below clears running_ and
  // draws the last pending preview however the runner exits, including through TRunAborted.
  running_ = true;
  abortRequested_ = false;
  madeThisRun_ = false;
  // The run's previews take the screen area.
  Book->Close();
  // Restarts the throttle that paces ProcessPendingEvents for this run.
  eventThrottle_.Reset();
  struct EndOfRun {
    TForm1& form;
    ~EndOfRun() {
      form.running_ = false;
      form.FlushPreview();
    }
  } endOfRun{*this};
  // The run gets a copy of Font, so whatever Advanced->Apply changes in it does not reach the
  // form's own Font.
  TFont pageFont = Font;
  ConversionSettings settings = Settings();
  Advanced->Apply(settings, pageFont);
  runner_(*this, settings, pageFont);
}

// A run in progress ignores the request; otherwise the files wait in givenFiles_ for ChooseFiles
// to take them in place of the file dialog.
void TForm1::ConvertFiles(std::vector<std::string> files) {
  if (running_) return;
  givenFiles_ = std::move(files);
  Guarded(&TForm1::Button1Click);
  // A runner that never asked for the files must not hand them to a later click.
  givenFiles_.reset();
}

void TForm1::N4Click() {
  // The choice is not used: the run shows the dialog again, which empties the list first.
  ChooseFiles();
}

// Sets the fixed speed to 10 seconds per page.
void TForm1::oldspeedClick() { oldspeed->Tag = 10; }

void TForm1::newspeedClick() {
  const std::optional<std::string> text =
      dialogs_->InputBox("GIF图片变换速度设置(单位:秒/页)", "输入一个数字(1~100)", "8");
  if (!text) return;
  // StrToInt accepts forms such as "12", " +12" or "0xC" and throws EConvertError otherwise; that
  // exception, or one from RequireSecondsPerPage, is shown by Guarded and leaves the Tag
  // unchanged.
  const std::int32_t seconds = StrToInt(*text);
  // A delay the file cannot hold is refused here rather than wrapped round in every frame.
  RequireSecondsPerPage(seconds);
  newspeed->Tag = seconds;
}

void TForm1::NswClick() {
  const std::optional<std::string> text =
      dialogs_->InputBox("Quillary", "输入手机屏幕的宽（单位：象素）", "144");
  if (!text) return;
  // Any integer is stored, zero and negatives included; only a positive width resizes the screen
  // area, and the mask is recomputed because Image1's geometry may have changed.
  const std::int32_t n = StrToInt(*text);
  Nsw->Tag = n;
  Nsw->SetCaption(WidthCaption(n));
  if (n > 0) Image1->resize(n, Image1->height());
  ShowPage();
  ScheduleTransparency();
}

void TForm1::NshClick() {
  const std::optional<std::string> text =
      dialogs_->InputBox("Quillary", "输入手机屏幕的高（单位：象素）", "176");
  if (!text) return;
  // As NswClick, for the height.
  const std::int32_t n = StrToInt(*text);
  Nsh->Tag = n;
  Nsh->SetCaption(HeightCaption(n));
  if (n > 0) Image1->resize(Image1->width(), n);
  ShowPage();
  ScheduleTransparency();
}

void TForm1::N9Click() {
  const bool chosen = dialogs_->ChooseFont(FontDialog1.Font);
  // Confirmed or cancelled, the preview's drawing font follows the dialog.
  Image1->CanvasFont = FontDialog1.Font;
  if (!chosen) return;
  // Pages take the chosen face, size and style from the next book on; their text stays in the
  // page blue whatever colour the dialog offered.
  const std::uint32_t pageColor = Font.Color;
  Font = FontDialog1.Font;
  Font.Color = pageColor;
}

void TForm1::N5Click() {
  const std::optional<std::string> text =
      dialogs_->InputBox("设置自动分卷可以把一个长TXT文件转成多个GIF文件", "每卷书最长页数=", "10");
  if (!text) return;
  // Any integer is stored and named in the caption; the run reads it back through Settings and
  // PagesPerVolume.
  const std::int32_t n = StrToInt(*text);
  N5->Tag = n;
  N5->SetCaption(VolumeCaption(n));
}

void TForm1::N15Click() { dialogs_->ShowMessage(ApplicationTitle(), InstructionsText()); }

void TForm1::N16Click() { dialogs_->ShowMessage(ApplicationTitle(), AboutText()); }

// Only one GIF is offered; a cancelled dialog gives an empty list and nothing opens.
void TForm1::OpenGifClick() {
  TOpenDialog dialog;
  dialog.Filter = "GIF|*.gif";
  dialog.AllowMultiSelect = false;
  const std::vector<std::string> files = dialogs_->OpenFiles(dialog);
  if (!files.empty()) OpenBook(files.front());
}

void TForm1::ViewMadeClick() {
  if (!madeBook_.empty()) OpenBook(madeBook_);
}

// ---- The book on the screen ----------------------------------------------------------------

void TForm1::OpenBook(const std::string& path) {
  // Not during a run (its previews own the screen area) nor inside a long paging command.
  if (running_ || busy_) return;
  // OpenBook is also reached from dropEvent, outside Guarded, so errors from reading the file are
  // shown here.
  try {
    Book->OpenFile(path);
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

// Only clipboard data offered as "image/gif" is opened; anything else is ignored silently.
void TForm1::PasteBook() {
  if (running_ || busy_) return;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr || !data->hasFormat(QStringLiteral("image/gif"))) return;
  const QByteArray bytes = data->data(QStringLiteral("image/gif"));
  try {
    Book->OpenBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

// The page goes onto the clipboard twice: as an image drawn over white, and as GIF bytes made by
// PageAsGif from the raw pixels.
void TForm1::CopyPage() {
  if (!Book->IsOpen()) return;
  // The clipboard takes ownership of the data once setMimeData is called.
  auto* data = new QMimeData;
  QImage page(Book->Width(), Book->Height(), QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter(&page).drawImage(0, 0, Book->PageImage());
  data->setImageData(page);
  const std::vector<std::uint8_t> gif = PageAsGif(Book->Pixels(), Book->Width(), Book->Height());
  data->setData(QStringLiteral("image/gif"), QByteArray(reinterpret_cast<const char*>(gif.data()),
                                                        static_cast<qsizetype>(gif.size())));
  QGuiApplication::clipboard()->setMimeData(data);
}

namespace {

// The test is on the extension alone and ignores case, so "BOOK.GIF" counts.
bool IsGif(const std::string& path) {
  return QString::fromStdString(path).endsWith(QLatin1String(".gif"), Qt::CaseInsensitive);
}

}  // namespace

// Every non-GIF name goes into one conversion run, and only the first GIF is opened: ["a.txt",
// "b.gif", "c.GIF"] converts a.txt and opens b.gif. The conversion finishes before OpenBook, which
// would refuse while running_ is set.
void TForm1::OpenCommandLine(std::vector<std::string> names) {
  std::vector<std::string> books;
  std::string gif;
  for (std::string& name : names) {
    if (!IsGif(name))
      books.push_back(std::move(name));
    else if (gif.empty())
      gif = std::move(name);
  }
  if (!books.empty()) ConvertFiles(std::move(books));
  if (!gif.empty()) OpenBook(gif);
}

void TForm1::DropFiles(const std::vector<std::string>& paths) {
  // ProcessPendingEvents lets drops arrive in the middle of a run, so they are turned away with a
  // message.
  if (running_) {
    dialogs_->ShowMessage(ApplicationTitle(), "正在制作，请稍候再放入文件");
    return;
  }
  OpenCommandLine(paths);
}

// Pages larger than the screen area in either direction are shrunk to fit, keeping their aspect
// ratio; smaller pages are centred without scaling: a 100 by 100 page on a 144 by 176 area is
// drawn at (22, 38).
QImage TForm1::ScreenPicture() const {
  QImage picture(Image1->size(), QImage::Format_RGB32);
  picture.fill(Qt::white);
  if (!Book->IsOpen()) return picture;
  QImage page = Book->PageImage();
  if (page.width() > picture.width() || page.height() > picture.height())
    page = page.scaled(picture.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter(&picture).drawImage((picture.width() - page.width()) / 2,
                               (picture.height() - page.height()) / 2, page);
  return picture;
}

void TForm1::ShowPage() {
  if (!Book->IsOpen()) {
    PageLabel->hide();
    return;
  }
  Image1->SetPicture(ScreenPicture());
  Image1->show();
  ShowPageNumber();
  if (zoom_ != nullptr) ShowZoom();
  ScheduleTransparency();
}

void TForm1::ShowPageNumber() {
  if (!Book->IsOpen()) {
    PageLabel->hide();
    return;
  }
  // Page is zero-based; while the count is still growing, an ellipsis follows, as in "3 / 12…".
  QString text = QStringLiteral("%1 / %2").arg(Book->Page() + 1).arg(Book->PagesCounted());
  if (!Book->CountKnown()) text += QStringLiteral("…");
  PageLabel->setText(text);
  const QRect screen = Image1->geometry();
  // geometry().bottom() is the last row inside Image1, so the 10-pixel label begins just below it.
  PageLabel->setGeometry(screen.left(), screen.bottom() + 1, screen.width(), 10);
  PageLabel->show();
}

// The zoom window is created on first use and deletes itself when closed; destroyed resets zoom_,
// so ShowPage only refreshes a window that is still open.
void TForm1::ShowZoom() {
  if (zoom_ == nullptr) {
    zoom_ = new QLabel(this, Qt::Window);
    zoom_->setAttribute(Qt::WA_DeleteOnClose);
    connect(zoom_, &QObject::destroyed, this, [this] { zoom_ = nullptr; });
  }
  // The page is shown at its full size, drawn over white.
  QImage page(Book->Width(), Book->Height(), QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter(&page).drawImage(0, 0, Book->PageImage());
  zoom_->setPixmap(QPixmap::fromImage(page));
  zoom_->setWindowTitle(QStringLiteral("%1 / %2").arg(Book->Page() + 1).arg(Book->PagesCounted()));
  zoom_->adjustSize();
  zoom_->show();
  zoom_->raise();
}

// busy_ keeps a second command from starting while Last processes events, and the Idle guard
// clears it even when the command throws. The command's result is not used, and errors are shown
// here because key and mouse handlers do not go through Guarded.
void TForm1::Page(const std::function<bool()>& command) {
  if (busy_ || running_ || !Book->IsOpen()) return;
  busy_ = true;
  abortRequested_ = false;
  struct Idle {
    TForm1& form;
    ~Idle() { form.busy_ = false; }
  } idle{*this};
  try {
    command();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Copy and paste are checked before the open-book test, so a book can be pasted when none is
  // shown.
  if (event->matches(QKeySequence::Copy)) return CopyPage();
  if (event->matches(QKeySequence::Paste)) return PasteBook();
  // Ctrl and Alt combinations, and every key when no book is open, go to QMainWindow.
  if (!Book->IsOpen() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
    return QMainWindow::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
      return Page([this] { return Book->Next(); });
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
      return Page([this] { return Book->Previous(); });
    case Qt::Key_Home:
      return Page([this] { return Book->First(); });
    case Qt::Key_End:
      return Page([this] {
        // A long book is counted to its end first: the window keeps painting meanwhile.
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        struct Cursor {
          ~Cursor() { QGuiApplication::restoreOverrideCursor(); }
        } cursor;
        // Counting calls back between steps; the callback keeps the window painting and stops the
        // count once closeEvent has set abortRequested_.
        return Book->Last([this] {
          QCoreApplication::processEvents();
          return !abortRequested_;
        });
      });
    case Qt::Key_Space:
      return Page([this] {
        if (Book->Playing())
          Book->Pause();
        else
          Book->Play();
        return true;
      });
    case Qt::Key_Z:
      return ShowZoom();
    default:
      return QMainWindow::keyPressEvent(event);
  }
}

// A left-button release inside the screen area turns the page: on a 144-pixel-wide screen, x below
// 72 goes back and the rest goes forward. Releases that end outside the area, and every event
// while no book is open, pass on untouched.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease && Book->IsOpen()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint())) {
      if (mouse->position().x() < Image1->width() / 2.0)
        Page([this] { return Book->Previous(); });
      else
        Page([this] { return Book->Next(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Any drag carrying URLs is accepted here; dropEvent keeps only the local files.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  if (paths.empty()) return;
  event->acceptProposedAction();
  DropFiles(paths);
}

// ---- The run's host ------------------------------------------------------------------------

std::vector<std::string> TForm1::ChooseFiles() {
  // Files passed through ConvertFiles are used once, in place of the dialog, and then cleared.
  OpenDialog1.Files.clear();
  if (givenFiles_) {
    OpenDialog1.Files = std::move(*givenFiles_);
    givenFiles_.reset();
    return OpenDialog1.Files;
  }
  OpenDialog1.Files = dialogs_->OpenFiles(OpenDialog1);
  return OpenDialog1.Files;
}

// The throttle limits how often a run yields to the event loop. Processing events may run
// closeEvent, which sets abortRequested_; the throw then unwinds the runner up to Guarded, which
// drops TRunAborted without a message.
void TForm1::ProcessPendingEvents() {
  if (!eventThrottle_.Due()) return;
  if (previewPending_ && previewThrottle_.Due()) FlushPreview();
  QCoreApplication::processEvents();
  if (abortRequested_) throw TRunAborted{};
}

std::int32_t TForm1::PagesPerVolume() { return N5->Tag; }

// The settings that Advanced->Apply fills in are discarded; only its effect on the font copy is
// returned.
std::optional<TFont> TForm1::PageFont() {
  // A size chosen in 高级 holds for every book of the run, as the font dialog's face does.
  TFont pageFont = Font;
  ConversionSettings unused;
  Advanced->Apply(unused, pageFont);
  return pageFont;
}

// Each call overwrites the page kept from the one before, so only the newest preview is drawn when
// the throttle comes due.
void TForm1::PreviewChanged(const TBitmap& preview) {
  // Pages come far faster than a screen shows them: keep the latest and draw it when due.
  pendingPage_ = preview;
  previewPending_ = true;
  if (previewThrottle_.Due()) FlushPreview();
}

// The pending page is moved out first, and the picture is only reallocated when the size or format
// changes. Pages that are not 32 bits per pixel are converted on a copy, and an empty page skips
// the copying but still counts as an update.
void TForm1::FlushPreview() {
  if (!previewPending_) return;
  previewPending_ = false;
  const TBitmap preview = std::move(pendingPage_);
  // Reset explicitly, so a later PreviewChanged never starts from a moved-from bitmap.
  pendingPage_ = TBitmap();
  const int width = preview.Width();
  const int height = preview.Height();
  QImage& picture = Image1->MutablePicture();
  if (picture.width() != width || picture.height() != height ||
      picture.format() != QImage::Format_RGB32) {
    picture = QImage(width, height, QImage::Format_RGB32);
  }
  if (width > 0 && height > 0) {
    const TBitmap* source = &preview;
    TBitmap converted;
    if (BitsPerPixel(preview.PixelFormat()) != 32) {
      converted = preview;
      converted.SetPixelFormat(TPixelFormat::Bits32);
      source = &converted;
    }
    // Rows are blue, green, red, unused; Qt's RGB32 wants the unused byte at 0xFF.
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* in = source->ScanLine(y);
      auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < width; ++x, in += 4) out[x] = qRgb(in[2], in[1], in[0]);
    }
  }
  // Counts every preview actually drawn, as opposed to every one received.
  ++previewUpdates_;
  Image1->Changed();
  ScheduleTransparency();
}

void TForm1::ShowPreview() {
  Image1->show();
  ScheduleTransparency();
}

// Labels Button1 once the runner reports a finished run.
void TForm1::RunCompleted() { Button1->setText(QStringLiteral("制作成功")); }

// Only the first file written in a run becomes the book that ViewMade opens; later volumes do not
// replace it until the next run clears madeThisRun_.
void TForm1::FileWritten(const std::string& path, std::int32_t, std::int64_t) {
  if (madeThisRun_) return;
  madeThisRun_ = true;
  madeBook_ = path;
  ViewMade->setEnabled(true);
}

// ---- Window --------------------------------------------------------------------------------

QColor TForm1::BackgroundColor() const { return palette().color(QPalette::Light); }

// The client's part of the window shape is worked out from which rendered pixels equal this
// colour.
QColor TForm1::KeyColor() const { return palette().color(QPalette::Base); }

void TForm1::ScheduleTransparency() {
  if (!transparencyTimer_.isActive()) transparencyTimer_.start();
}

// The client is rendered into an image, and its pixels of KeyColor decide the client's part of the
// shape.
void TForm1::UpdateTransparency() {
  transparencyTimer_.stop();
  // A client with no area yet has nothing to render.
  if (client_->width() <= 0 || client_->height() <= 0) return;
  QImage shot(client_->size(), QImage::Format_RGB32);
  client_->render(&shot);
  const QImage keep = shot.createMaskFromColor(KeyColor().rgb(), Qt::MaskInColor);
  QRegion shape(QBitmap::fromImage(keep));
  // The mask is in client coordinates, so it is shifted by the client's offset below the menu bar.
  shape.translate(client_->pos());
  // The menu bar and the frame are never see-through, only the client's key-coloured pixels.
  shape += QRegion(rect()) - QRegion(client_->geometry());
  // A book's white paper is read, not seen through.
  if (Book->IsOpen()) shape += Image1->geometry().translated(client_->pos());
  // The shape is kept even where the offscreen platform leaves setMask out.
  shape_ = shape;
  // Offscreen rendering has no window shapes (and says so on every call).
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) setMask(shape_);
}

// Frame sizes are only known once the window is shown, so the designed outer size is applied on
// the first show: a frame adding 16 pixels across and 39 down gives a client of 343 by 420.
void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!sized_) {
    sized_ = true;
    // The designed size is the outer size, frame included.
    const int frameWidth = frameGeometry().width() - width();
    const int frameHeight = frameGeometry().height() - height();
    if (frameWidth > 0 || frameHeight > 0)
      resize(kOuterWidth - frameWidth, kOuterHeight - frameHeight);
  }
  UpdateTransparency();
}

// Setting abortRequested_ makes ProcessPendingEvents throw TRunAborted, or ends Last's counting,
// when control returns there.
void TForm1::closeEvent(QCloseEvent* event) {
  // Closing ends the program at once, also in the middle of a run.
  if (running_ || busy_) abortRequested_ = true;
  Book->Pause();
  // The zoom window deletes itself on close, and its destroyed signal clears zoom_.
  if (zoom_ != nullptr) zoom_->close();
  QMainWindow::closeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The client's size changed, so the mask must be recomputed.
  ScheduleTransparency();
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A palette change alters both the Light background and the key colour, so the window is
  // repainted and its shape rebuilt.
  if (event->type() == QEvent::PaletteChange) {
    update();
    ScheduleTransparency();
  }
}

}  // namespace leafloom
