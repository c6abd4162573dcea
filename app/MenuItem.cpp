/*
 * A QAction carrying a numeric Tag; its submenu is a QMenu made on the first Add and parented to
 * the same owner widget as the item.
 */
#include "app/MenuItem.h"

#include <QMenu>
#include <QWidget>

namespace leafloom {

TMenuItem::TMenuItem(const char* caption, std::int32_t tag, QWidget* owner)
    : QAction(QString::fromUtf8(caption), owner), Tag(tag), owner_(owner) {}

void TMenuItem::Add(TMenuItem* child) {
  if (!submenu_) {
    submenu_ = new QMenu(text(), owner_);
    setMenu(submenu_);
  }
  submenu_->addAction(child);
}

}  // namespace leafloom
