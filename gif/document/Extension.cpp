/*
 * Turns GIF extension blocks into item objects and back. Two static registries map a label, or an
 * application identifier, to a class descriptor; lookups search from the newest entry, so a later
 * registration overrides a built-in one. Loading from a stream goes through GIFRecordReader in
 * ReadBlock. DetectExtensionClass then picks the class from the label and refines it through each
 * descriptor's ResolveClass, Create builds the item, and LoadFromRecord fills it. Writing goes the
 * other way, through Record() and the stream writers. The graphic control item keeps its owning
 * frame's transparency flag and control-block pointer in step with its own state.
 */
#include "gif/document/Extension.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <variant>

#include "gif/document/SubImage.h"
#include "gif/stream/Encoder.h"
#include "gif/stream/RecordReader.h"
#include "platform/Errors.h"

namespace leafloom {

static_assert(std::endian::native == std::endian::little,
              "records are held in their stream layout");

namespace {

template <class T>
std::unique_ptr<TGIFExtension> Make(TGIFSubImage* frame) {
  return std::make_unique<T>(frame);
}

// Raised when a block reaches an item of the wrong kind, for example a comment record given to a
// graphic control item.
[[noreturn]] void RaiseKindMismatch() {
  RaiseGifError("Internal error: Extension Instance does not match Extension Label");
}

// An item keeps every byte of its block, as a document written back must.
constexpr ReaderLimits kWholeBlocks{.MostExtensionBytes = std::numeric_limits<std::int64_t>::max()};

// Reads the block at the stream (which stands at its label) and hands it to `use` while the
// record's storage lives, with the warnings met. The reader reads ahead: the stream is set back
// to the block's end, as what follows is the caller's.
template <class Use>
void ReadBlock(TStream& stream, Use&& use) {
  // The start is kept because the reader may read past the block. Warnings are collected rather
  // than reported, so that the caller can report them through the item it creates.
  const std::int64_t start = stream.Position();
  std::vector<std::string> warnings;
  GIFRecordReader reader(stream, kWholeBlocks,
                         [&warnings](const std::string& text) { warnings.push_back(text); });
  const std::optional<ExtensionRecord> record = reader.ReadExtension(ExtensionRules::Strict);
  if (!record) throw std::logic_error("ReadBlock: a strict extension read gave no record");
  // Moves the stream back to the block's end, using the bytes the reader says it consumed.
  stream.SetPosition(start + reader.Consumed());
  // The head length goes with the record, because ResolveApplicationClass decides by it.
  use(ExtensionBlock{*record, reader.ApplicationHeadBytes()}, warnings);
}

std::uint8_t LabelOf(const ExtensionRecord& record) {
  // The labels follow the variant's order: graphic control, loop, application, comment, plain
  // text. Loop and application records share the label 0xFF. The assert ties the table to the
  // variant's five alternatives.
  static_assert(std::variant_size_v<ExtensionRecord> == 5);
  static constexpr std::uint8_t kLabels[] = {0xF9, 0xFF, 0xFF, 0xFE, 0x01};
  return kLabels[record.index()];
}

// Returning the class it was given marks a fixed point, which ends refinement in
// DetectExtensionClass.
const TGIFExtensionClass* KeepClass(const TGIFExtensionClass* self, const ExtensionBlock&) {
  return self;
}

// The identity names the class that takes an application block.
const TGIFExtensionClass* ResolveApplicationClass(const TGIFExtensionClass* self,
                                                  const ExtensionBlock& block) {
  // A head longer than the identifier keeps the class the label gave, whose data operations
  // are abstract: such a block does not load.
  if (block.ApplicationHeadBytes > 11) return self;
  const auto* loop = std::get_if<LoopRecord>(&block.Record);
  const auto* application = std::get_if<ApplicationRecord>(&block.Record);
  // A block under the 0xFF label that is neither kind of application record keeps the class the
  // label gave.
  if (loop == nullptr && application == nullptr) return self;
  // A 10-byte head borrows its eleventh byte from the data; only when that completes a looping
  // identifier does the reader read the block as one, and its class follows the identifier.
  if (block.ApplicationHeadBytes == 10 && application != nullptr)
    return &TGIFUnknownAppExtension::Class;
  // Looks up the identifier in the registry; an unregistered one, such as anything other than the
  // two built-in identifiers, falls back to the class that keeps raw sub-blocks. The chosen class
  // uses this same function, so it resolves to itself on the next round.
  const TGIFExtensionClass* cls = TGIFExtensionRegistry::ClassForIdentifier(
      loop != nullptr ? loop->Identity : application->Identity);
  return cls != nullptr ? cls : &TGIFUnknownAppExtension::Class;
}

struct LabelEntry {
  std::uint8_t Label;
  const TGIFExtensionClass* Class;
};
struct IdentifierEntry {
  TGIFAppIdentity Identity;
  const TGIFExtensionClass* Class;
};

// The literal's terminating zero is not copied; an identity holds exactly 11 bytes.
TGIFAppIdentity IdentityOf(const char (&text)[12]) {
  TGIFAppIdentity identity{};
  std::memcpy(identity.data(), text, 11);
  return identity;
}

std::vector<LabelEntry>& LabelRegistry() {
  // A function-local static is built on first use, so a registration made from another file's
  // static initialiser never finds the vector unbuilt.
  static std::vector<LabelEntry> registry{
      {0x01, &TGIFTextExtension::Class},
      {0xF9, &TGIFGraphicControlExtension::Class},
      {0xFE, &TGIFCommentExtension::Class},
      {0xFF, &TGIFApplicationExtension::Class},
  };
  return registry;
}

std::vector<IdentifierEntry>& IdentifierRegistry() {
  static std::vector<IdentifierEntry> registry{
      {IdentityOf("NETSCAPE2.0"), &TGIFAppExtNSLoop::Class},
      {IdentityOf("ANIMEXTS1.0"), &TGIFAppExtNSLoop::Class},
  };
  return registry;
}

}  // namespace

const TGIFExtensionClass TGIFGraphicControlExtension::Class{
    "TGIFGraphicControlExtension", Make<TGIFGraphicControlExtension>, KeepClass};
const TGIFExtensionClass TGIFTextExtension::Class{"TGIFTextExtension", Make<TGIFTextExtension>,
                                                  KeepClass};
const TGIFExtensionClass TGIFCommentExtension::Class{"TGIFCommentExtension",
                                                     Make<TGIFCommentExtension>, KeepClass};
const TGIFExtensionClass TGIFApplicationExtension::Class{
    "TGIFApplicationExtension", Make<TGIFApplicationExtension>, ResolveApplicationClass};
const TGIFExtensionClass TGIFUnknownAppExtension::Class{
    "TGIFUnknownAppExtension", Make<TGIFUnknownAppExtension>, ResolveApplicationClass};
const TGIFExtensionClass TGIFAppExtNSLoop::Class{"TGIFAppExtNSLoop", Make<TGIFAppExtNSLoop>,
                                                 ResolveApplicationClass};

void TGIFExtensionRegistry::RegisterLabel(std::uint8_t label, const TGIFExtensionClass* cls) {
  // Appends rather than replaces: because lookups scan from the back, the newest class for a label
  // wins and earlier entries stay as fallbacks.
  LabelRegistry().push_back({label, cls});
}

void TGIFExtensionRegistry::RegisterIdentifier(const TGIFAppIdentity& identity,
                                               const TGIFExtensionClass* cls) {
  IdentifierRegistry().push_back({identity, cls});
}

const TGIFExtensionClass* TGIFExtensionRegistry::ClassForLabel(std::uint8_t label) {
  const auto& registry = LabelRegistry();
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (it->Label == label) return it->Class;
  return nullptr;
}

const TGIFExtensionClass* TGIFExtensionRegistry::ClassForIdentifier(
    const TGIFAppIdentity& identity) {
  const auto& registry = IdentifierRegistry();
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (it->Identity == identity) return it->Class;
  return nullptr;
}

// ---- TGIFExtension

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame != nullptr ? frame->OwnerDocument() : nullptr), ownerFrame_(frame) {}

TGIFExtension::~TGIFExtension() { LeaveList(); }

void TGIFExtension::SaveToStream(TStream& stream) { WriteExtension(stream, Record()); }

std::uint8_t TGIFExtension::ReadIntroducer(TStream& stream) {
  // Reads two bytes, the 0x21 introducer and the label, and returns the label; fewer than two
  // bytes raises before the introducer is checked.
  std::uint8_t head[2];
  if (stream.ReadBytes(head, 2) != 2) RaiseGifError("Premature end of data");
  if (head[0] != 0x21) RaiseGifError("Invalid extension introducer");
  return head[1];
}

void TGIFExtension::LoadFromStream(TStream& stream) {
  // The label must be this item's own; for example, a comment block read by a graphic control item
  // raises the kind-mismatch error.
  if (ReadIntroducer(stream) != ExtensionLabel()) RaiseKindMismatch();
  // The record reader starts at the label.
  stream.SeekPosition(-1, SeekOrigin::Current);
  ReadBlock(stream, [this](const ExtensionBlock& block, const std::vector<std::string>& warnings) {
    // Reader warnings are reported through this item before its fields are loaded.
    for (const std::string& text : warnings) ReportWarning(kWarningSeverity, text);
    LoadFromRecord(block);
  });
}

// ---- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame)
    : TGIFExtension(frame) {
  // Only the first graphic control built for a frame becomes its control block; a later one is
  // still an item but does not take over.
  if (frame != nullptr && frame->ControlBlock() == nullptr) frame->SetControlBlock(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  TGIFSubImage* frame = OwnerFrame();
  if (frame != nullptr) {
    // The frame's transparency is cleared only when this block had it set, and the frame's pointer
    // is cleared only when it points here.
    if (TransparencyOn()) frame->SetIsTransparent(false);
    if (frame->ControlBlock() == this) frame->SetControlBlock(nullptr);
  }
}

void TGIFGraphicControlExtension::SetTransparencyOn(bool on) {
  // Bit 0 of the flags is transparency; the frame's flag is updated along with it.
  if (OwnerFrame() != nullptr) OwnerFrame()->SetIsTransparent(on);
  controlRecord_.Flags =
      static_cast<std::uint8_t>(on ? (controlRecord_.Flags | 1) : (controlRecord_.Flags & ~1));
}

void TGIFGraphicControlExtension::SetTransparentEntry(std::uint8_t index) {
  // The index is checked against the frame's active table. With 4 colours, index 6 warns and
  // becomes 0. A frame with an empty table, or no frame, accepts any index.
  const std::int32_t count = OwnerFrame() != nullptr ? OwnerFrame()->ActiveTable().ColorCount() : 0;
  if (count > 0 && index >= count) {
    ReportWarning(kWarningSeverity, "Invalid color index");
    index = 0;
  }
  controlRecord_.TransparentIndex = index;
}

void TGIFGraphicControlExtension::SetDisposalCode(std::uint8_t code) {
  // The disposal code takes bits 2 to 4 (mask 0x1C), and only its low three bits are kept; for
  // example, code 2 sets 0x08 and leaves the other bits alone.
  controlRecord_.Flags =
      static_cast<std::uint8_t>((controlRecord_.Flags & ~0x1C) | ((code & 7) << 2));
}

ExtensionRecord TGIFGraphicControlExtension::Record() const {
  const std::uint8_t flags = controlRecord_.Flags;
  // Bit 1 is user input and bit 0 is transparency. Bits 5 to 7 are handed on as reserved bits, so
  // a block is written back with the same byte it was read with.
  return GraphicControlRecord{.Disposal = DisposalCode(),
                              .UserInput = (flags & 2) != 0,
                              .Transparent = (flags & 1) != 0,
                              .Delay = controlRecord_.Delay,
                              .TransparentIndex = controlRecord_.TransparentIndex,
                              .ReservedBits = static_cast<std::uint8_t>(flags >> 5)};
}

void TGIFGraphicControlExtension::LoadRecord(const GraphicControlRecord& record) {
  // Packs the flags in the reverse of Record: disposal 1 with transparency on gives 0x05.
  controlRecord_.Flags =
      static_cast<std::uint8_t>((record.ReservedBits << 5) | ((record.Disposal & 7) << 2) |
                                (record.UserInput ? 2 : 0) | (record.Transparent ? 1 : 0));
  controlRecord_.Delay = record.Delay;
  controlRecord_.TransparentIndex = record.TransparentIndex;
  // A record without transparency leaves the frame's transparency flag as it is.
  if (record.Transparent && OwnerFrame() != nullptr) OwnerFrame()->SetIsTransparent(true);
}

void TGIFGraphicControlExtension::LoadFromRecord(const ExtensionBlock& block) {
  const auto* control = std::get_if<GraphicControlRecord>(&block.Record);
  if (control == nullptr) RaiseKindMismatch();
  LoadRecord(*control);
}

// ---- plain text

ExtensionRecord TGIFTextExtension::Record() const {
  return PlainTextRecord{textGridRecord_, textLines_};
}

void TGIFTextExtension::LoadFromRecord(const ExtensionBlock& block) {
  const auto* text = std::get_if<PlainTextRecord>(&block.Record);
  if (text == nullptr) RaiseKindMismatch();
  textGridRecord_ = text->Grid;
  // The grid is replaced, but lines are appended to any the item already holds.
  textLines_.insert(textLines_.end(), text->Lines.begin(), text->Lines.end());
}

// ---- comment

void TGIFCommentExtension::LoadFromRecord(const ExtensionBlock& block) {
  const auto* comment = std::get_if<CommentRecord>(&block.Record);
  if (comment == nullptr) RaiseKindMismatch();
  // Lines are appended to any already held rather than replacing them.
  textLines_.insert(textLines_.end(), comment->Lines.begin(), comment->Lines.end());
}

// ---- application

ExtensionRecord TGIFApplicationExtension::Record() const { throw EAbstractError(); }

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
  // Writes the 11-byte identity head, then the data through the virtual WriteAppData that each
  // subclass supplies.
  WriteApplicationHead(stream, appIdentity_);
  WriteAppData(stream);
}

// The base class raises EAbstractError here; that is why a block that resolves only to it cannot
// be loaded or written.
void TGIFApplicationExtension::WriteAppData(TStream&) { throw EAbstractError(); }

void TGIFApplicationExtension::LoadFromRecord(const ExtensionBlock&) { throw EAbstractError(); }

void TGIFUnknownAppExtension::WriteAppData(TStream& stream) {
  WriteApplicationData(stream, std::get<ApplicationRecord>(Record()).SubBlocks);
}

void TGIFUnknownAppExtension::LoadRecord(const ApplicationRecord& record) {
  SetAppIdentity(record.Identity);
  dataBlocks_.clear();
  // SubBlocks holds length-prefixed data. {3,a,b,c,2,d} gives a block of 3 holding a b c, then a
  // block of declared length 2 with only d copied, because the data ends there.
  for (std::size_t at = 0; at < record.SubBlocks.size();) {
    const std::uint8_t length = record.SubBlocks[at++];
    auto block = std::make_unique<TGIFBlock>(length);
    const std::size_t stored = std::min<std::size_t>(length, record.SubBlocks.size() - at);
    std::copy_n(record.SubBlocks.begin() + static_cast<std::ptrdiff_t>(at), stored,
                block->BlockBytes.begin());
    at += stored;
    dataBlocks_.push_back(std::move(block));
  }
}

// Rebuilds the length-prefixed bytes and pads each block with zero bytes up to its declared
// length; the short block in the example above comes back as 2, d, 0.
ExtensionRecord TGIFUnknownAppExtension::Record() const {
  ApplicationRecord record;
  record.Identity = AppIdentity();
  for (const auto& block : dataBlocks_) {
    record.SubBlocks.push_back(block->BlockLength);
    const std::size_t stored = std::min<std::size_t>(block->BlockLength, block->BlockBytes.size());
    record.SubBlocks.insert(record.SubBlocks.end(), block->BlockBytes.begin(),
                            block->BlockBytes.begin() + static_cast<std::ptrdiff_t>(stored));
    record.SubBlocks.resize(record.SubBlocks.size() + block->BlockLength - stored);
  }
  return record;
}

void TGIFUnknownAppExtension::LoadFromRecord(const ExtensionBlock& block) {
  const auto* application = std::get_if<ApplicationRecord>(&block.Record);
  if (application == nullptr) RaiseKindMismatch();
  LoadRecord(*application);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  // Starts with the looping identity; a loaded record replaces it with the identity it carries.
  SetAppIdentity(LoopRecord::NetscapeIdentity());
}

void TGIFAppExtNSLoop::WriteAppData(TStream& stream) {
  WriteLoopData(stream, std::get<LoopRecord>(Record()));
}

ExtensionRecord TGIFAppExtNSLoop::Record() const {
  return LoopRecord{
      .Identity = AppIdentity(), .LoopCount = loopCount_, .BufferBytes = bufferBytes_};
}

void TGIFAppExtNSLoop::LoadFromRecord(const ExtensionBlock& block) {
  LoopRecord loop;
  if (const auto* read = std::get_if<LoopRecord>(&block.Record)) {
    loop = *read;
  } else if (const auto* application = std::get_if<ApplicationRecord>(&block.Record)) {
    // An identifier registered for this class that the reader does not know as a looping one:
    // its sub-blocks are taken here by the reader's own rule.
    loop.Identity = application->Identity;
    const std::vector<std::uint8_t>& bytes = application->SubBlocks;
    // Each step reads a length byte, hands over at most that many of the remaining bytes, and
    // advances by 1 + length: {3,1,5,0} is a single sub-block of 3 bytes, 1 5 0. A sub-block that
    // TakeLoopSubBlock refuses raises "Invalid GIF data".
    for (std::size_t at = 0; at < bytes.size(); at += std::size_t{1} + bytes[at]) {
      const std::size_t length = std::min<std::size_t>(bytes[at], bytes.size() - at - 1);
      if (!TakeLoopSubBlock(loop, {bytes.data() + at + 1, length}))
        RaiseGifError("Invalid GIF data");
    }
  } else {
    RaiseKindMismatch();
  }
  SetAppIdentity(loop.Identity);
  loopCount_ = loop.LoopCount;
  bufferBytes_ = loop.BufferBytes;
}

// ---- list and reader

std::int32_t TGIFExtensionList::AppendExtension(std::unique_ptr<TGIFExtension> extension) {
  return AppendItem(std::move(extension));
}

std::int32_t TGIFExtensionList::AppendRecord(const ExtensionRecord& record) {
  static_assert(std::variant_size_v<ExtensionRecord> == 5);
  // Picks the class directly from the variant's index, without the registries, so registered
  // classes do not change what a record becomes here. Any loop record becomes a loop item, and any
  // other application record becomes a raw-block item.
  static const TGIFExtensionClass* const kClassOfKind[] = {
      &TGIFGraphicControlExtension::Class, &TGIFAppExtNSLoop::Class,
      &TGIFUnknownAppExtension::Class, &TGIFCommentExtension::Class, &TGIFTextExtension::Class};
  std::unique_ptr<TGIFExtension> extension = kClassOfKind[record.index()]->Create(ownerFrame_);
  extension->LoadFromRecord(ExtensionBlock{record});
  return AppendExtension(std::move(extension));
}

const TGIFExtensionClass* TGIFExtensionList::DetectExtensionClass(const ExtensionBlock& block) {
  // Returns null when no class is registered for the label.
  const TGIFExtensionClass* cls = TGIFExtensionRegistry::ClassForLabel(LabelOf(block.Record));
  // Refine until the class answers itself (an application block names its own class).
  for (int guard = 0; cls != nullptr && guard < 16; ++guard) {
    const TGIFExtensionClass* refined = cls->ResolveClass(cls, block);
    if (refined == cls) break;
    cls = refined;
  }
  return cls;
}

void TGIFExtensionList::LoadFromStream(TStream& stream) {
  std::uint8_t b = 0;
  bool haveByte = false;
  // Extension blocks are read until an image separator (0x2C), a trailer (0x3B) or the end of the
  // stream. Any other byte that is not an introducer warns and stops the reading.
  while ((haveByte = stream.ReadBytes(&b, 1) == 1) && b != 0x2C && b != 0x3B) {
    if (b != 0x21) {
      ReportWarning(kWarningSeverity, "Invalid extension introducer");
      break;
    }
    // The introducer has already been consumed, so the reader starts at the label, as it requires.
    ReadBlock(stream,
              [this](const ExtensionBlock& block, const std::vector<std::string>& warnings) {
                const TGIFExtensionClass* cls = DetectExtensionClass(block);
                // A label with no registered class raises; the reader's warnings are reported
                // through the new item before it loads.
                if (cls == nullptr) RaiseGifError("Unknown extension type");
                std::unique_ptr<TGIFExtension> extension = cls->Create(ownerFrame_);
                for (const std::string& text : warnings)
                  extension->ReportWarning(kWarningSeverity, text);
                extension->LoadFromRecord(block);
                AppendExtension(std::move(extension));
              });
  }
  // The byte that stopped the loop is put back for the caller, whether it is a separator, a
  // trailer or a stray byte; at the end of the stream there is nothing to put back.
  if (haveByte) stream.SeekPosition(-1, SeekOrigin::Current);
}

}  // namespace leafloom
