#pragma once
// A main-menu item: a caption, a signed 32-bit tag and, for items that open a submenu, children.

#include <QAction>
#include <cstdint>
#include <string>

class QMenu;
class QWidget;

namespace leafloom {

class TMenuItem : public QAction {
 public:
  /// owner (borrowed) becomes the parent of the item and of its submenu.
  TMenuItem(const char* caption, std::int32_t tag, QWidget* owner);

  std::int32_t Tag;

  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

  /// Appends child to this item's submenu, creating the submenu on first use.
  void Add(TMenuItem* child);
  /// The submenu, or nullptr for an item without children.
  QMenu* Submenu() const { return submenu_; }

 private:
  QWidget* owner_;
  QMenu* submenu_ = nullptr;
};

}  // namespace leafloom
