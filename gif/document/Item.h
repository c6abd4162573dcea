#pragma once
// The base of every part of a GIF document (header, frames, extensions, trailer) and the
// owning, ordered list that holds frames and extensions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/stream/Types.h"
#include "platform/Persistent.h"
#include "platform/Stream.h"

namespace leafloom {

class TGIFDocument;
class TGIFList;

/// One part of a GIF stream that knows its document and can write itself.
class TGIFItem : public TPersistent {
 public:
  explicit TGIFItem(TGIFDocument* owner) : ownerDocument_(owner) {}
  ~TGIFItem() override;
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFDocument* OwnerDocument() const { return ownerDocument_; }
  /// The list that holds (and owns) this item, or none.
  TGIFList* OwnerList() const { return ownerList_; }

  /// Takes the content of source; the default asks source to copy itself into this item and
  /// otherwise raises "Cannot assign a %s to a %s".
  virtual void CopyFrom(const TPersistent* source) { TPersistent::Assign(source); }
  /// Copies this item into destination; the default raises "Cannot assign a %s to a %s".
  virtual void CopyInto(TPersistent& destination) const { TPersistent::AssignTo(destination); }
  void Assign(const TPersistent* source) final { CopyFrom(source); }

  virtual GIFFormatVersion RequiredVersion() const { return Version87a; }
  /// Hands the warning to the owning document, which passes it to its handler or drops it.
  virtual void ReportWarning(std::uint8_t severity, const std::string& text);
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;

  /// Writes the item alone to a file. The bytes go to a temporary file that takes the final
  /// name only after SaveToStream has completed. Raises "Cannot create file "%s". %s".
  void WriteToFile(const std::string& fileName);
  /// Reads the item from a file. Raises "Cannot open file "%s". %s".
  void ReadFromFile(const std::string& fileName);

 protected:
  void AssignTo(TPersistent& destination) const final { CopyInto(destination); }
  /// Takes this item out of the list that holds it without destroying it; called first by
  /// destructors so that a list never holds a half-destroyed item.
  void LeaveList();
  /// Moves the item to another document (a frame adopted by a document).
  void SetOwnerDocument(TGIFDocument* owner) { ownerDocument_ = owner; }

 private:
  friend class TGIFList;
  friend class TGIFSubImage;  // moves its extensions along when it changes documents
  TGIFDocument* ownerDocument_;
  TGIFList* ownerList_ = nullptr;
};

/// An owning, ordered list of items. An item destroyed on its own leaves the list first.
class TGIFList : public TPersistent {
 public:
  explicit TGIFList(TGIFDocument* owner) : ownerDocument_(owner) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  std::string ClassName() const override { return "TGIFList"; }
  TGIFDocument* OwnerDocument() const { return ownerDocument_; }

  /// Raises "List index out of bounds (%d)" outside 0 to ItemCount() - 1.
  TGIFItem* ItemAt(std::int32_t index) const;
  std::int32_t ItemCount() const { return static_cast<std::int32_t>(contents_.size()); }
  /// Takes ownership and appends; returns the new index. An item held by another list leaves it.
  std::int32_t AppendItem(std::unique_ptr<TGIFItem> item);
  /// Takes the item out of the list, then destroys it.
  void DeleteItem(std::int32_t index);
  /// Destroys every item, front to back.
  void ClearItems();
  /// Takes the item out without destroying it; the caller becomes responsible for it.
  /// Nothing happens when the list does not hold the item.
  void DetachItem(TGIFItem* item);

  virtual void ReportWarning(std::uint8_t severity, const std::string& text);
  /// Each item's SaveToStream, in list order.
  virtual void SaveToStream(TStream& stream);

 protected:
  void SetOwnerDocument(TGIFDocument* owner) { ownerDocument_ = owner; }

 private:
  // Raw pointers owned by the list: items must be able to leave it from their destructors.
  std::vector<TGIFItem*> contents_;
  TGIFDocument* ownerDocument_;
};

}  // namespace leafloom
