// Items and item lists: ownership, order of destruction, self-detaching items, file output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "gif/document/Document.h"
#include "platform/Errors.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// An item that logs its destruction and writes its id (or fails after writing it).
class ProbeItem : public TGIFItem {
 public:
  // The log is not owned and must outlive the item, because the destructor appends the id to it;
  // tests read the order of destruction from the log.
  ProbeItem(std::vector<int>* log, int id, bool failing = false)
      : TGIFItem(nullptr), log_(log), id_(id), failing_(failing) {}
  ~ProbeItem() override { log_->push_back(id_); }
  std::string ClassName() const override { return "ProbeItem"; }
  // The id byte is written before the failure is raised, so a failing save has already put output
  // into the stream.
  void SaveToStream(TStream& stream) override {
    const auto b = static_cast<std::uint8_t>(id_);
    stream.WriteBuffer(&b, 1);
    if (failing_) RaiseGifError("probe failed");
  }
  void LoadFromStream(TStream&) override {}

 private:
  std::vector<int>* log_;
  int id_;
  bool failing_;
};

// Ids 1 to 4 get indices 0 to 3. Deleting id 3 directly logs 3 and leaves 3 items, so the
// destroyed item is gone from the list. ClearItems then logs 1, 2, 4, front to back.
TEST(GIFList, ClearItemsDestroysFromTheFrontAndSelfDestroyedItemsLeave) {
  std::vector<int> log;
  TGIFList list(nullptr);
  for (int id = 1; id <= 4; ++id)
    EXPECT_EQ(list.AppendItem(std::make_unique<ProbeItem>(&log, id)), id - 1);

  delete list.ItemAt(2);  // an item destroyed on its own
  EXPECT_EQ(log, (std::vector<int>{3}));
  ASSERT_EQ(list.ItemCount(), 3);

  list.ClearItems();
  EXPECT_EQ(log, (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(list.ItemCount(), 0);
}

TEST(GIFList, DetachAndDeleteKeepTheRestInOrder) {
  std::vector<int> log;
  TGIFList list(nullptr);
  for (int id = 1; id <= 3; ++id) list.AppendItem(std::make_unique<ProbeItem>(&log, id));
  // The stranger was never appended, so detaching it leaves the count at 3 and destroys nothing.
  ProbeItem stranger(&log, 9);
  list.DetachItem(&stranger);
  EXPECT_EQ(list.ItemCount(), 3);

  // Ownership moves to the unique_ptr; once detached, the item has no owner list, and reset logs 1
  // without the list touching it.
  std::unique_ptr<TGIFItem> detached(list.ItemAt(0));
  list.DetachItem(detached.get());
  EXPECT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(detached->OwnerList(), nullptr);
  detached.reset();
  EXPECT_EQ(log, (std::vector<int>{1}));

  // The list is now [2, 3], so index 1 destroys id 3, and saving writes only the byte 2.
  list.DeleteItem(1);
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
  TMemoryStream out;
  list.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{2}));
}

TEST(GIFList, BadIndexIsAListError) {
  std::vector<int> log;
  TGIFList list(nullptr);
  list.AppendItem(std::make_unique<ProbeItem>(&log, 1));
  // An index equal to the count and a negative index both throw with the index in the message, and
  // the list keeps its item.
  EXPECT_THAT([&] { list.ItemAt(1); },
              ThrowsMessage<EListError>(StrEq("List index out of bounds (1)")));
  EXPECT_THAT([&] { list.DeleteItem(-1); },
              ThrowsMessage<EListError>(StrEq("List index out of bounds (-1)")));
  EXPECT_EQ(list.ItemCount(), 1);
}

TEST(GIFList, AppendingMovesAnItemOutOfItsOldList) {
  std::vector<int> log;
  TGIFList first(nullptr), second(nullptr);
  first.AppendItem(std::make_unique<ProbeItem>(&log, 1));
  TGIFItem* item = first.ItemAt(0);
  // Appending takes the item out of the first list, so the second list becomes its only owner.
  second.AppendItem(std::unique_ptr<TGIFItem>(item));
  EXPECT_EQ(first.ItemCount(), 0);
  EXPECT_EQ(second.ItemAt(0), item);
  EXPECT_EQ(item->OwnerList(), &second);
}

TEST(GIFItem, DefaultsAndCopies) {
  std::vector<int> log;
  ProbeItem a(&log, 1), b(&log, 2);
  EXPECT_EQ(a.RequiredVersion(), Version87a);
  // The message is built from ClassName for both sides.
  EXPECT_THAT([&] { a.CopyFrom(&b); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a ProbeItem to a ProbeItem")));
}

TEST(GIFItem, WriteToFileReplacesTheFileOnlyAfterACompleteWrite) {
  testsupport::TempDir dir;
  std::vector<int> log;
  const std::string path = dir.File("item.bin");
  ProbeItem good(&log, 7);
  good.WriteToFile(path);
  EXPECT_EQ(testsupport::ReadFileBytes(path), (std::vector<std::uint8_t>{7}));

  // The bad save writes 8 and then throws, yet the file still holds 7 and the folder holds nothing
  // else.
  ProbeItem bad(&log, 8, true);
  EXPECT_THAT([&] { bad.WriteToFile(path); }, ThrowsMessage<GIFException>(StrEq("probe failed")));
  EXPECT_EQ(testsupport::ReadFileBytes(path), (std::vector<std::uint8_t>{7}));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"item.bin"}));

  // A missing folder gives EFCreateError carrying the path and the system's reason.
  const std::string missing = dir.File("no-such-folder/item.bin");
  EXPECT_THAT([&] { good.WriteToFile(missing); },
              ThrowsMessage<EFCreateError>(
                  StrEq("Cannot create file \"" + missing + "\". No such file or directory")));
}

}  // namespace
}  // namespace leafloom
