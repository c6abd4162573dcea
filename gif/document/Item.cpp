/*
 * Keeps items and their owning lists in step. A list holds raw pointers that it deletes, and each
 * item records the list that holds it, so it can leave that list before it is destroyed or
 * appended elsewhere. Warnings go up to the owning document when there is one.
 */
#include "gif/document/Item.h"

#include <algorithm>

#include "gif/document/Document.h"
#include "platform/Errors.h"

namespace leafloom {

TGIFItem::~TGIFItem() { LeaveList(); }

void TGIFItem::LeaveList() {
  if (ownerList_ != nullptr) ownerList_->DetachItem(this);
}

void TGIFItem::ReportWarning(std::uint8_t severity, const std::string& text) {
  if (ownerDocument_ != nullptr) ownerDocument_->ReportWarning(this, severity, text);
}

void TGIFItem::WriteToFile(const std::string& fileName) {
  TAtomicFileStream file(fileName);
  SaveToStream(file);
  file.Commit();
}

void TGIFItem::ReadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::Mode::OpenRead);
  LoadFromStream(file);
}

TGIFList::~TGIFList() { ClearItems(); }

TGIFItem* TGIFList::ItemAt(std::int32_t index) const {
  if (index < 0 || index >= ItemCount()) throw EListError(index);
  return contents_[static_cast<std::size_t>(index)];
}

std::int32_t TGIFList::AppendItem(std::unique_ptr<TGIFItem> item) {
  if (!item) RaiseGifError("Object type not supported for operation");
  // Leaving the old list first means one item is never held by two lists.
  if (item->ownerList_ != nullptr) item->ownerList_->DetachItem(item.get());
  // Reserving before release means a failed allocation still leaves the item owned by the
  // unique_ptr.
  contents_.reserve(contents_.size() + 1);
  TGIFItem* raw = item.release();
  contents_.push_back(raw);
  raw->ownerList_ = this;
  return ItemCount() - 1;
}

void TGIFList::DeleteItem(std::int32_t index) {
  TGIFItem* item = ItemAt(index);
  contents_.erase(contents_.begin() + index);
  // Clearing the link before delete makes the destructor's LeaveList do nothing, since the item is
  // already out of the list.
  item->ownerList_ = nullptr;
  delete item;
}

void TGIFList::ClearItems() {
  while (!contents_.empty()) DeleteItem(0);
}

void TGIFList::DetachItem(TGIFItem* item) {
  const auto it = std::find(contents_.begin(), contents_.end(), item);
  if (it == contents_.end()) return;
  contents_.erase(it);
  item->ownerList_ = nullptr;
}

void TGIFList::ReportWarning(std::uint8_t severity, const std::string& text) {
  if (ownerDocument_ != nullptr) ownerDocument_->ReportWarning(this, severity, text);
}

void TGIFList::SaveToStream(TStream& stream) {
  for (TGIFItem* item : contents_) item->SaveToStream(stream);
}

}  // namespace leafloom
