/*
 * Builds the advanced submenu (checkable items, two radio groups and two input-box commands) and
 * turns the user's choices into conversion settings. Each item records that it was chosen in a
 * dynamic Qt property, set by its triggered handler. Apply reads those marks, plus the stored byte
 * limit and the font size held in FontSize's Tag, and writes only those options before normalising
 * the settings. The constructor creates every item, links the chapter and volume items and checks
 * each radio group's first entry. Exceptions from the input-box commands go through Guarded to the
 * onError callback.
 */
#include "app/AdvancedMenu.h"

#include <QActionGroup>
#include <QVariant>
#include <QWidget>

#include "app/Dialogs.h"
#include "app/MenuItem.h"
#include "app/NumberConversion.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

// Set on an item once the user has chosen it (or, for a radio group, its submenu item), so that
// Apply hands over choices and never the menu's own starting state.
constexpr char kChosen[] = "leafloomChosen";

// Until MarkChosen sets the property, it reads as an invalid QVariant and so as false.
bool Chosen(const TMenuItem* item) { return item->property(kChosen).toBool(); }
void MarkChosen(TMenuItem* item) { item->setProperty(kChosen, true); }

// Kept in step with optimizeItems_: item i of the group picks entry i, so the first item hands
// over an empty optional.
const std::optional<OptimizeLevel> kOptimizeLevels[] = {std::nullopt, OptimizeLevel::Crop,
                                                        OptimizeLevel::Full, OptimizeLevel::Max};

struct EncodingChoice {
  const char* Caption;
  const char* Name;  // as the run and iconv take it
};
// The array order is the menu order, and the constructor checks the first entry as the starting
// state.
const EncodingChoice kEncodings[] = {{"自动", "auto"}, {"GBK", "gbk"},     {"GB18030", "gb18030"},
                                     {"Big5", "big5"}, {"UTF-8", "utf-8"}, {"UTF-16", "utf-16"}};

std::string ByteLimitCaption(std::int64_t n) {
  return "按大小分卷（" + std::to_string(n) + "字节/卷）";
}

std::string FontSizeCaption(std::int32_t n) { return "字体大小（" + std::to_string(n) + "象素）"; }

}  // namespace

void RequireFontSize(std::int32_t size) {
  if (size < 1 || size > kLargestFontSize)
    throw Exception("Font size must be from 1 to " + std::to_string(kLargestFontSize) + " pixels");
}

AdvancedMenu::AdvancedMenu(IDialogs& dialogs, std::function<void(const std::exception&)> onError,
                           QObject* parent)
    : QObject(parent), dialogs_(dialogs), onError_(std::move(onError)) {
  // When parent is a widget, the items and submenus become its children; otherwise the private
  // widget in ownOwner_ owns them and is destroyed with this object.
  owner_ = qobject_cast<QWidget*>(parent);
  if (!owner_) {
    ownOwner_ = std::make_unique<QWidget>();
    owner_ = ownOwner_.get();
  }

  root_ = NewItem("高级");
  CompactPalette = NewCheckable("紧凑调色板");
  CompactLayout = NewCheckable("紧凑排版");
  ChineseBreaking = NewCheckable("中文断行");
  Chapters = NewCheckable("按章分页");
  VolumePerChapter = NewCheckable("每章一卷");
  Optimize = NewItem("GIF优化");
  MaxVolumeBytes = NewItem("按大小分卷");
  Encoding = NewItem("文本编码");
  FontSize = NewItem("字体大小");

  // A volume per chapter cuts its pages at chapters too, so the two items never disagree.
  connect(VolumePerChapter, &QAction::triggered, this, [this](bool on) {
    if (on && !Chapters->isChecked()) {
      Chapters->setChecked(true);
      // setChecked does not emit triggered, so Chapters' own handler never runs and its mark must
      // be set here, or Apply would skip the forced value.
      MarkChosen(Chapters);
    }
  });
  connect(Chapters, &QAction::triggered, this, [this](bool on) {
    if (!on && VolumePerChapter->isChecked()) {
      VolumePerChapter->setChecked(false);
      // For the same reason, this programmatic uncheck is marked by hand so that it still reaches
      // Apply.
      MarkChosen(VolumePerChapter);
    }
  });

  // A QActionGroup is exclusive by default, so checking one item unchecks the rest; the parent
  // item Optimize carries the chosen mark, not each entry.
  auto* optimizeGroup = new QActionGroup(this);
  for (const char* caption : {"不优化", "裁剪优化", "完全优化", "最大优化"}) {
    TMenuItem* item = NewItem(caption);
    item->setCheckable(true);
    item->setActionGroup(optimizeGroup);
    Optimize->Add(item);
    optimizeItems_.push_back(item);
  }
  // This is only the starting state: no mark is set, so Apply leaves settings.Optimize alone until
  // the user picks an entry.
  optimizeItems_.front()->setChecked(true);
  connect(optimizeGroup, &QActionGroup::triggered, this, [this] { MarkChosen(Optimize); });

  auto* encodingGroup = new QActionGroup(this);
  for (const EncodingChoice& choice : kEncodings) {
    TMenuItem* item = NewItem(choice.Caption);
    item->setCheckable(true);
    // The encoding name travels in the item's data, and Apply reads it back as a string.
    item->setData(QString::fromUtf8(choice.Name));
    item->setActionGroup(encodingGroup);
    Encoding->Add(item);
    encodingItems_.push_back(item);
  }
  encodingItems_.front()->setChecked(true);
  connect(encodingGroup, &QActionGroup::triggered, this, [this] { MarkChosen(Encoding); });

  // Both input-box commands may throw while parsing or checking the number, so they run inside
  // Guarded rather than raising through a Qt slot.
  connect(MaxVolumeBytes, &QAction::triggered, this,
          [this] { Guarded([this] { MaxVolumeBytesClick(); }); });
  connect(FontSize, &QAction::triggered, this, [this] { Guarded([this] { FontSizeClick(); }); });

  for (TMenuItem* item : {CompactPalette, CompactLayout, ChineseBreaking, Chapters,
                          VolumePerChapter, Optimize, MaxVolumeBytes, Encoding, FontSize}) {
    root_->Add(item);
  }
}

AdvancedMenu::~AdvancedMenu() = default;

// Every item is parented to owner_, so owner_ has to be set before the constructor's first call
// here.
TMenuItem* AdvancedMenu::NewItem(const char* caption, std::int32_t tag) {
  return new TMenuItem(caption, tag, owner_);
}

TMenuItem* AdvancedMenu::NewCheckable(const char* caption) {
  TMenuItem* item = NewItem(caption);
  item->setCheckable(true);
  // The lambda captures the item, not this, and marks it whether the click checked or unchecked
  // it, since both are choices.
  connect(item, &QAction::triggered, this, [item] { MarkChosen(item); });
  return item;
}

void AdvancedMenu::Guarded(const std::function<void()>& command) {
  // Qt's event loop must not be unwound by an exception; the window shows it instead.
  try {
    command();
  } catch (const std::exception& error) {
    // Only std::exception is caught; the error reaches the window through the callback.
    onError_(error);
  }
}

void AdvancedMenu::MaxVolumeBytesClick() {
  const std::optional<std::string> text = dialogs_.InputBox(
      "按大小分卷可以让每个GIF文件不超过手机能打开的大小", "每卷书最大字节数=", "1048576");
  if (!text) return;
  // As with pages per volume, 0 or less means no limit, and the caption says what was entered.
  const std::int64_t n = StrToInt64(*text);
  // The value is stored even when it is 0 or negative; entering 1048576 sets both the limit and
  // the caption to that number.
  maxVolumeBytes_ = n;
  MaxVolumeBytes->SetCaption(ByteLimitCaption(n));
}

void AdvancedMenu::FontSizeClick() {
  const std::optional<std::string> text =
      dialogs_.InputBox("Quillary", "输入字体大小（单位：象素）", "12");
  if (!text) return;
  const std::int32_t n = StrToInt(*text);
  // A face of no size, or one far larger than any screen, is refused here rather than in the run.
  RequireFontSize(n);
  // Tag is written only after RequireFontSize has passed, so a refused size leaves the previous
  // Tag and caption in place.
  FontSize->Tag = n;
  FontSize->SetCaption(FontSizeCaption(n));
}

// Each option is guarded by its mark, the byte limit by whether a value was entered, and the font
// by a positive Tag; anything else keeps the caller's value.
void AdvancedMenu::Apply(ConversionSettings& settings, TFont& pageFont) const {
  if (Chosen(CompactPalette))
    settings.Palette =
        CompactPalette->isChecked() ? PaletteChoice::Compact : PaletteChoice::Standard;
  if (Chosen(CompactLayout))
    settings.Layout = CompactLayout->isChecked() ? PageLayout::Compact : PageLayout::Standard;
  if (Chosen(ChineseBreaking))
    settings.LineBreak =
        ChineseBreaking->isChecked() ? LineBreaking::Chinese : LineBreaking::Standard;
  if (Chosen(Chapters)) settings.Chapters = Chapters->isChecked();
  if (Chosen(VolumePerChapter)) settings.VolumePerChapter = VolumePerChapter->isChecked();
  if (Chosen(Optimize)) {
    // The exclusive group keeps one item checked, so one index is picked; checking the third item
    // gives kOptimizeLevels[2], OptimizeLevel::Full.
    for (std::size_t i = 0; i < optimizeItems_.size(); ++i)
      if (optimizeItems_[i]->isChecked()) settings.Optimize = kOptimizeLevels[i];
  }
  if (Chosen(Encoding)) {
    for (const TMenuItem* item : encodingItems_)
      if (item->isChecked()) settings.Encoding = item->data().toString().toStdString();
  }
  if (maxVolumeBytes_) settings.MaxVolumeBytes = *maxVolumeBytes_;
  // Height receives the pixel size negated: a Tag of 12 gives pageFont.Height = -12.
  if (FontSize->Tag > 0) pageFont.Height = -FontSize->Tag;
  // Normalised runs on the whole result after every choice is written, so it sees all of them
  // together.
  settings = Normalised(settings);
}

}  // namespace leafloom
