#pragma once
// Extension blocks in front of a frame: graphic control, plain text, comment and application
// blocks (the looping block among them), their list, and the registries the reader uses.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/document/Item.h"
#include "gif/stream/Records.h"

namespace leafloom {

class TGIFSubImage;
class TGIFExtension;

/// An extension block as the record reader read it; the record borrows the reader's storage.
struct ExtensionBlock {
  const ExtensionRecord& Record;
  /// For an application block, the length of the head holding the identifier.
  std::uint8_t ApplicationHeadBytes = 11;
};

/// What a class reference does for the reader: create an extension for a frame, and refine the
/// class after the block has been read.
struct TGIFExtensionClass {
  const char* Name;
  std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* frame);
  const TGIFExtensionClass* (*ResolveClass)(const TGIFExtensionClass* self,
                                            const ExtensionBlock& block);
};

class TGIFExtension : public TGIFItem {
 public:
  /// The extension is not put into any list; append it to frame->Extensions().
  explicit TGIFExtension(TGIFSubImage* frame);
  ~TGIFExtension() override;
  TGIFSubImage* OwnerFrame() const { return ownerFrame_; }

  GIFFormatVersion RequiredVersion() const override { return Version89a; }
  /// Writes the block: WriteExtension of its record.
  void SaveToStream(TStream& stream) override;
  /// The block as a stream record; it may borrow the extension's text lines.
  virtual ExtensionRecord Record() const = 0;
  /// Reads the introducer and label, then the block through the record reader; raises "Internal
  /// error: Extension Instance does not match Extension Label" when the label belongs to another
  /// kind. The bytes after the block are left for the caller.
  void LoadFromStream(TStream& stream) override;
  /// Takes a block as the record reader read it; raises "Internal error: Extension Instance does
  /// not match Extension Label" for a record of another kind.
  virtual void LoadFromRecord(const ExtensionBlock& block) = 0;
  virtual std::uint8_t ExtensionLabel() const = 0;
  /// Reads two bytes and returns the label; raises "Invalid extension introducer".
  static std::uint8_t ReadIntroducer(TStream& stream);

 private:
  TGIFSubImage* ownerFrame_;
};

/// The 6-byte graphic control record as it stands in the stream.
#pragma pack(push, 1)
struct TGIFControlRecord {
  std::uint8_t BlockSize = 4;
  std::uint8_t Flags = 0;
  std::uint16_t Delay = 0;
  std::uint8_t TransparentIndex = 0;
  std::uint8_t Terminator = 0;
};
#pragma pack(pop)
static_assert(sizeof(TGIFControlRecord) == 6);

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  /// Becomes the frame's ControlBlock when the frame has none yet.
  explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
  ~TGIFGraphicControlExtension() override;
  std::string ClassName() const override { return "TGIFGraphicControlExtension"; }
  std::uint8_t ExtensionLabel() const override { return 0xF9; }
  static const TGIFExtensionClass Class;

  const TGIFControlRecord& ControlRecord() const { return controlRecord_; }
  bool TransparencyOn() const { return (controlRecord_.Flags & 1) != 0; }
  /// Also sets the frame's IsTransparent.
  void SetTransparencyOn(bool on);
  std::uint8_t TransparentEntry() const { return controlRecord_.TransparentIndex; }
  /// Warns "Invalid color index" and stores 0 when the value is beyond a non-empty active table.
  void SetTransparentEntry(std::uint8_t index);
  /// Hundredths of a second.
  std::uint16_t FrameDelay() const { return controlRecord_.Delay; }
  void SetFrameDelay(std::uint16_t delay) { controlRecord_.Delay = delay; }
  std::uint8_t DisposalCode() const {
    return static_cast<std::uint8_t>((controlRecord_.Flags >> 2) & 7);
  }
  void SetDisposalCode(std::uint8_t code);
  bool InputExpected() const { return (controlRecord_.Flags & 2) != 0; }
  ExtensionRecord Record() const override;
  /// Takes a record as a stream held it, unchecked; transparency makes the frame transparent.
  void LoadRecord(const GraphicControlRecord& record);
  void LoadFromRecord(const ExtensionBlock& block) override;

 private:
  TGIFControlRecord controlRecord_;
};

/// The text grid of a plain text block.
using TGIFTextGridRecord = PlainTextGrid;

class TGIFTextExtension : public TGIFExtension {
 public:
  explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::string ClassName() const override { return "TGIFTextExtension"; }
  std::uint8_t ExtensionLabel() const override { return 0x01; }
  static const TGIFExtensionClass Class;
  std::vector<std::string>& TextLines() { return textLines_; }
  TGIFTextGridRecord& TextGridRecord() { return textGridRecord_; }
  ExtensionRecord Record() const override;
  void LoadFromRecord(const ExtensionBlock& block) override;

 private:
  std::vector<std::string> textLines_;
  TGIFTextGridRecord textGridRecord_;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::string ClassName() const override { return "TGIFCommentExtension"; }
  std::uint8_t ExtensionLabel() const override { return 0xFE; }
  static const TGIFExtensionClass Class;
  std::vector<std::string>& TextLines() { return textLines_; }
  ExtensionRecord Record() const override { return CommentRecord{textLines_}; }
  void LoadFromRecord(const ExtensionBlock& block) override;

 private:
  std::vector<std::string> textLines_;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::string ClassName() const override { return "TGIFApplicationExtension"; }
  std::uint8_t ExtensionLabel() const override { return 0xFF; }
  static const TGIFExtensionClass Class;
  const TGIFAppIdentity& AppIdentity() const { return appIdentity_; }
  void SetAppIdentity(const TGIFAppIdentity& identity) { appIdentity_ = identity; }
  /// Raises "Abstract Error" here; the kinds of application block implement it.
  ExtensionRecord Record() const override;
  /// The head (introducer, label, size, identity), then WriteAppData.
  void SaveToStream(TStream& stream) override;
  /// Raises "Abstract Error" here; the kinds of application block implement it.
  void LoadFromRecord(const ExtensionBlock& block) override;

 protected:
  /// Raises "Abstract Error" here; the kinds of application block implement it.
  virtual void WriteAppData(TStream& stream);

 private:
  TGIFAppIdentity appIdentity_{};
};

/// One raw data sub-block.
struct TGIFBlock {
  explicit TGIFBlock(std::uint8_t length) : BlockLength(length), BlockBytes(length, 0) {}
  std::uint8_t BlockLength;
  std::vector<std::uint8_t> BlockBytes;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
  std::string ClassName() const override { return "TGIFUnknownAppExtension"; }
  static const TGIFExtensionClass Class;
  std::vector<std::unique_ptr<TGIFBlock>>& DataBlocks() { return dataBlocks_; }
  ExtensionRecord Record() const override;
  /// Takes the identity and the data sub-blocks of a record.
  void LoadRecord(const ApplicationRecord& record);
  void LoadFromRecord(const ExtensionBlock& block) override;

 protected:
  void WriteAppData(TStream& stream) override;

 private:
  std::vector<std::unique_ptr<TGIFBlock>> dataBlocks_;
};

/// The NETSCAPE2.0 looping block.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
  std::string ClassName() const override { return "TGIFAppExtNSLoop"; }
  static const TGIFExtensionClass Class;
  /// Repetitions; 0 loops for ever.
  std::uint16_t LoopCount() const { return loopCount_; }
  void SetLoopCount(std::uint16_t count) { loopCount_ = count; }
  /// Buffering size; 0 leaves the sub-block out.
  std::uint32_t BufferBytes() const { return bufferBytes_; }
  void SetBufferBytes(std::uint32_t bytes) { bufferBytes_ = bytes; }
  ExtensionRecord Record() const override;
  /// Takes a looping record, or the data of an application record whose identity a caller
  /// registered for this class ("Invalid GIF data" for a sub-block too short for its value).
  void LoadFromRecord(const ExtensionBlock& block) override;

 protected:
  void WriteAppData(TStream& stream) override;

 private:
  std::uint16_t loopCount_ = 0;
  std::uint32_t bufferBytes_ = 0;
};

/// A frame's extensions, in stream order.
class TGIFExtensionList : public TGIFList {
 public:
  TGIFExtensionList(TGIFDocument* document, TGIFSubImage* frame)
      : TGIFList(document), ownerFrame_(frame) {}
  std::string ClassName() const override { return "TGIFExtensionList"; }
  TGIFExtension* ExtensionAt(std::int32_t index) const {
    return static_cast<TGIFExtension*>(ItemAt(index));
  }
  std::int32_t AppendExtension(std::unique_ptr<TGIFExtension> extension);
  /// Appends the item a loaded document holds for this record: a loop record becomes a
  /// TGIFAppExtNSLoop, any other application record a TGIFUnknownAppExtension. Returns its
  /// index.
  std::int32_t AppendRecord(const ExtensionRecord& record);
  /// Reads extension blocks through the record reader up to the next image descriptor or
  /// trailer byte and appends them, each of the class the registries give; the byte that ended
  /// the blocks is left for the caller to read again.
  void LoadFromStream(TStream& stream);
  /// The class the registries give for a block the reader read, or none.
  static const TGIFExtensionClass* DetectExtensionClass(const ExtensionBlock& block);

 private:
  friend class TGIFSubImage;
  void SetDocument(TGIFDocument* document) { SetOwnerDocument(document); }
  TGIFSubImage* ownerFrame_;
};

/// Label and identifier registries of the reader, filled on first use.
struct TGIFExtensionRegistry {
  static void RegisterLabel(std::uint8_t label, const TGIFExtensionClass* cls);
  static void RegisterIdentifier(const TGIFAppIdentity& identity, const TGIFExtensionClass* cls);
  /// Newest registration first; none when nothing matches.
  static const TGIFExtensionClass* ClassForLabel(std::uint8_t label);
  static const TGIFExtensionClass* ClassForIdentifier(const TGIFAppIdentity& identity);
};

}  // namespace leafloom
