#pragma once
// 选项 → 高级: the conversion options beyond the window's own menu (palette, layout, line
// breaking, chapters, optimiser, volume size, book encoding, font size). The choices live in the
// items themselves, as the window's settings live in its tags; Apply hands over only what was
// chosen, so an untouched submenu leaves every file as it was.

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"
#include "platform/Font.h"

class QActionGroup;
class QWidget;

namespace leafloom {

class IDialogs;
class TMenuItem;

class AdvancedMenu : public QObject {
 public:
  /// dialogs (borrowed) answers the input boxes; onError receives what a command raises (a bad
  /// number, a size out of range) instead of Qt's event loop. The items belong to parent's
  /// widget when parent is one, otherwise to this object.
  AdvancedMenu(IDialogs& dialogs, std::function<void(const std::exception&)> onError,
               QObject* parent);
  ~AdvancedMenu() override;

  /// The "高级" item with its submenu.
  TMenuItem* Root() const { return root_; }
  /// Writes the chosen options into settings and pageFont; options never chosen stay as they are.
  void Apply(ConversionSettings& settings, TFont& pageFont) const;

  // The items under their own names, as the window keeps its own.
  TMenuItem* CompactPalette = nullptr;    // 紧凑调色板, checkable
  TMenuItem* CompactLayout = nullptr;     // 紧凑排版, checkable
  TMenuItem* ChineseBreaking = nullptr;   // 中文断行, checkable
  TMenuItem* Chapters = nullptr;          // 按章分页, checkable
  TMenuItem* VolumePerChapter = nullptr;  // 每章一卷, checkable; implies Chapters
  TMenuItem* Optimize = nullptr;          // GIF优化 → 不优化, 裁剪, 完全, 最大 (radio)
  TMenuItem* MaxVolumeBytes = nullptr;    // 每卷最大字节: input box; Tag unused (64 bits)
  TMenuItem* Encoding = nullptr;  // 文本编码 → 自动, GBK, GB18030, Big5, UTF-8, UTF-16 (radio)
  TMenuItem* FontSize = nullptr;  // 字体大小: input box; Tag: the size in pixels, 0 not chosen

  /// The optimiser's items in the order none, crop, full, max.
  const std::vector<TMenuItem*>& OptimizeItems() const { return optimizeItems_; }
  /// The encoding items in menu order; their data is the name the run is given.
  const std::vector<TMenuItem*>& EncodingItems() const { return encodingItems_; }

 private:
  TMenuItem* NewItem(const char* caption, std::int32_t tag = 0);
  TMenuItem* NewCheckable(const char* caption);
  void Guarded(const std::function<void()>& command);
  void MaxVolumeBytesClick();
  void FontSizeClick();

  IDialogs& dialogs_;
  std::function<void(const std::exception&)> onError_;
  std::unique_ptr<QWidget> ownOwner_;  // the items' owner when parent is no widget
  QWidget* owner_ = nullptr;
  TMenuItem* root_ = nullptr;
  std::vector<TMenuItem*> optimizeItems_;
  std::vector<TMenuItem*> encodingItems_;
  std::optional<std::int64_t> maxVolumeBytes_;
};

/// Raises "Font size must be from 1 to 1000 pixels" for a size outside that range.
void RequireFontSize(std::int32_t size);

}  // namespace leafloom
