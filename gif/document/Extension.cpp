#include "gif/document/Extension.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <variant>

#include "gif/document/SubImage.h"
#include "gif/stream/Encoder.h"
#include "platform/Errors.h"

namespace leafloom {

static_assert(std::endian::native == std::endian::little,
              "records are held in their stream layout");

namespace {

void ReadExactly(TStream& stream, void* buffer, std::int32_t count) {
  if (count > 0 && stream.ReadBytes(buffer, count) != count) RaiseGifError("Premature end of data");
}

std::uint8_t ReadLength(TStream& stream) {
  std::uint8_t n = 0;
  ReadExactly(stream, &n, 1);
  return n;
}

template <class T>
std::unique_ptr<TGIFExtension> Make(TGIFSubImage* frame) {
  return std::make_unique<T>(frame);
}

const TGIFExtensionClass* KeepClass(const TGIFExtensionClass* self, TStream&) { return self; }

// Peeks at the application block's size and identity to find the class that reads it.
const TGIFExtensionClass* ResolveApplicationClass(const TGIFExtensionClass* self, TStream& stream) {
  const std::int64_t start = stream.Position();
  struct Rewind {
    TStream& stream;
    std::int64_t at;
    ~Rewind() { stream.SetPosition(at); }
  } rewind{stream, start};
  std::uint8_t size = 0;
  if (stream.ReadBytes(&size, 1) != 1) return nullptr;
  TGIFAppIdentity identity{};
  if (size == 11) {
    if (stream.ReadBytes(identity.data(), 11) != 11) return self;
    const TGIFExtensionClass* cls = TGIFExtensionRegistry::ClassForIdentifier(identity);
    return cls != nullptr ? cls : &TGIFUnknownAppExtension::Class;
  }
  if (size == 10) {
    if (stream.ReadBytes(identity.data(), 10) != 10) return nullptr;
    return &TGIFUnknownAppExtension::Class;
  }
  return self;
}

struct LabelEntry {
  std::uint8_t Label;
  const TGIFExtensionClass* Class;
};
struct IdentifierEntry {
  TGIFAppIdentity Identity;
  const TGIFExtensionClass* Class;
};

TGIFAppIdentity IdentityOf(const char (&text)[12]) {
  TGIFAppIdentity identity{};
  std::memcpy(identity.data(), text, 11);
  return identity;
}

std::vector<LabelEntry>& LabelRegistry() {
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

// ---- text sub-blocks

void ReadTextSubBlocks(TStream& stream, std::vector<std::string>& lines) {
  for (;;) {
    const std::uint8_t n = ReadLength(stream);
    if (n == 0) return;
    std::string line(n, '\0');
    ReadExactly(stream, line.data(), n);
    lines.push_back(std::move(line));
  }
}

// ---- TGIFExtension

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame != nullptr ? frame->OwnerDocument() : nullptr), ownerFrame_(frame) {}

TGIFExtension::~TGIFExtension() { LeaveList(); }

void TGIFExtension::SaveToStream(TStream& stream) { WriteExtension(stream, Record()); }

std::uint8_t TGIFExtension::ReadIntroducer(TStream& stream) {
  std::uint8_t head[2];
  ReadExactly(stream, head, 2);
  if (head[0] != 0x21) RaiseGifError("Invalid extension introducer");
  return head[1];
}

void TGIFExtension::LoadFromStream(TStream& stream) {
  if (ReadIntroducer(stream) != ExtensionLabel())
    RaiseGifError("Internal error: Extension Instance does not match Extension Label");
  LoadBody(stream);
}

// ---- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame)
    : TGIFExtension(frame) {
  if (frame != nullptr && frame->ControlBlock() == nullptr) frame->SetControlBlock(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  TGIFSubImage* frame = OwnerFrame();
  if (frame != nullptr) {
    if (TransparencyOn()) frame->SetIsTransparent(false);
    if (frame->ControlBlock() == this) frame->SetControlBlock(nullptr);
  }
}

void TGIFGraphicControlExtension::SetTransparencyOn(bool on) {
  if (OwnerFrame() != nullptr) OwnerFrame()->SetIsTransparent(on);
  controlRecord_.Flags =
      static_cast<std::uint8_t>(on ? (controlRecord_.Flags | 1) : (controlRecord_.Flags & ~1));
}

void TGIFGraphicControlExtension::SetTransparentEntry(std::uint8_t index) {
  const std::int32_t count = OwnerFrame() != nullptr ? OwnerFrame()->ActiveTable().ColorCount() : 0;
  if (count > 0 && index >= count) {
    ReportWarning(kWarningSeverity, "Invalid color index");
    index = 0;
  }
  controlRecord_.TransparentIndex = index;
}

void TGIFGraphicControlExtension::SetDisposalCode(std::uint8_t code) {
  controlRecord_.Flags =
      static_cast<std::uint8_t>((controlRecord_.Flags & ~0x1C) | ((code & 7) << 2));
}

ExtensionRecord TGIFGraphicControlExtension::Record() const {
  const std::uint8_t flags = controlRecord_.Flags;
  return GraphicControlRecord{.Disposal = DisposalCode(),
                              .UserInput = (flags & 2) != 0,
                              .Transparent = (flags & 1) != 0,
                              .Delay = controlRecord_.Delay,
                              .TransparentIndex = controlRecord_.TransparentIndex,
                              .ReservedBits = static_cast<std::uint8_t>(flags >> 5)};
}

void TGIFGraphicControlExtension::LoadRecord(const GraphicControlRecord& record) {
  controlRecord_.Flags =
      static_cast<std::uint8_t>((record.ReservedBits << 5) | ((record.Disposal & 7) << 2) |
                                (record.UserInput ? 2 : 0) | (record.Transparent ? 1 : 0));
  controlRecord_.Delay = record.Delay;
  controlRecord_.TransparentIndex = record.TransparentIndex;
  if (record.Transparent && OwnerFrame() != nullptr) OwnerFrame()->SetIsTransparent(true);
}

void TGIFGraphicControlExtension::LoadBody(TStream& stream) {
  if (stream.ReadBytes(&controlRecord_, 6) != 6)
    ReportWarning(kWarningSeverity, "Premature end of data");
  if ((controlRecord_.Flags & 1) != 0 && OwnerFrame() != nullptr)
    OwnerFrame()->SetIsTransparent(true);
}

// ---- plain text

ExtensionRecord TGIFTextExtension::Record() const {
  return PlainTextRecord{textGridRecord_, textLines_};
}

void TGIFTextExtension::LoadBody(TStream& stream) {
  // The block size byte is taken as 12, whatever it says.
  std::uint8_t block[13];
  ReadExactly(stream, block, 13);
  const auto word = [&](int at) {
    return static_cast<std::uint16_t>(block[at] | (block[at + 1] << 8));
  };
  textGridRecord_ =
      PlainTextGrid{word(1), word(3), word(5), word(7), block[9], block[10], block[11], block[12]};
  ReadTextSubBlocks(stream, textLines_);
}

// ---- application

ExtensionRecord TGIFApplicationExtension::Record() const { throw EAbstractError(); }

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
  WriteApplicationHead(stream, appIdentity_);
  WriteAppData(stream);
}

void TGIFApplicationExtension::WriteAppData(TStream&) { throw EAbstractError(); }

void TGIFApplicationExtension::LoadBody(TStream& stream) {
  const std::uint8_t size = ReadLength(stream);
  if (size < 10) RaiseGifError("Unsupported Application Extension block size");
  ReadExactly(stream, appIdentity_.data(), 11);
  // A 10-byte identity: the eleventh byte read belongs to the data.
  if (size == 10) stream.SeekPosition(-1, SeekOrigin::Current);
  ReadAppData(stream);
}

void TGIFApplicationExtension::ReadAppData(TStream&) { throw EAbstractError(); }

void TGIFUnknownAppExtension::WriteAppData(TStream& stream) {
  WriteApplicationData(stream, std::get<ApplicationRecord>(Record()).SubBlocks);
}

void TGIFUnknownAppExtension::LoadRecord(const ApplicationRecord& record) {
  SetAppIdentity(record.Identity);
  dataBlocks_.clear();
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

void TGIFUnknownAppExtension::ReadAppData(TStream& stream) {
  for (;;) {
    const std::uint8_t n = ReadLength(stream);
    if (n == 0) return;
    auto block = std::make_unique<TGIFBlock>(n);
    ReadExactly(stream, block->BlockBytes.data(), n);
    dataBlocks_.push_back(std::move(block));
  }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  SetAppIdentity(LoopRecord::NetscapeIdentity());
}

void TGIFAppExtNSLoop::WriteAppData(TStream& stream) {
  WriteLoopData(stream, std::get<LoopRecord>(Record()));
}

ExtensionRecord TGIFAppExtNSLoop::Record() const {
  return LoopRecord{
      .Identity = AppIdentity(), .LoopCount = loopCount_, .BufferBytes = bufferBytes_};
}

void TGIFAppExtNSLoop::ReadAppData(TStream& stream) {
  std::uint8_t data[255];
  for (;;) {
    const std::uint8_t n = ReadLength(stream);
    if (n == 0) return;
    ReadExactly(stream, data, n);
    switch (data[0] & 7) {
      case 1:
        if (n < 3) RaiseGifError("Invalid GIF data");
        loopCount_ = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
        break;
      case 2:
        if (n < 5) RaiseGifError("Invalid GIF data");
        bufferBytes_ = std::uint32_t{data[1]} | (std::uint32_t{data[2]} << 8) |
                       (std::uint32_t{data[3]} << 16) | (std::uint32_t{data[4]} << 24);
        break;
      default:
        break;
    }
  }
}

// ---- list and reader

std::int32_t TGIFExtensionList::AppendExtension(std::unique_ptr<TGIFExtension> extension) {
  return AppendItem(std::move(extension));
}

std::int32_t TGIFExtensionList::AppendRecord(const ExtensionRecord& record) {
  return AppendExtension(std::visit(
      [this](const auto& r) -> std::unique_ptr<TGIFExtension> {
        using Kind = std::decay_t<decltype(r)>;
        TGIFSubImage* frame = ownerFrame_;
        if constexpr (std::is_same_v<Kind, GraphicControlRecord>) {
          auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
          control->LoadRecord(r);
          return control;
        } else if constexpr (std::is_same_v<Kind, LoopRecord>) {
          auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
          loop->SetAppIdentity(r.Identity);
          loop->SetLoopCount(r.LoopCount);
          loop->SetBufferBytes(r.BufferBytes);
          return loop;
        } else if constexpr (std::is_same_v<Kind, ApplicationRecord>) {
          auto application = std::make_unique<TGIFUnknownAppExtension>(frame);
          application->LoadRecord(r);
          return application;
        } else if constexpr (std::is_same_v<Kind, CommentRecord>) {
          auto comment = std::make_unique<TGIFCommentExtension>(frame);
          comment->TextLines().assign(r.Lines.begin(), r.Lines.end());
          return comment;
        } else {
          auto text = std::make_unique<TGIFTextExtension>(frame);
          text->TextGridRecord() = r.Grid;
          text->TextLines().assign(r.Lines.begin(), r.Lines.end());
          return text;
        }
      },
      record));
}

const TGIFExtensionClass* TGIFExtensionList::DetectExtensionClass(TStream& stream) {
  const std::int64_t start = stream.Position();
  std::uint8_t label = 0;
  const TGIFExtensionClass* cls = nullptr;
  if (stream.ReadBytes(&label, 1) == 1) {
    cls = TGIFExtensionRegistry::ClassForLabel(label);
    // Refine until the class answers itself (an application block names its own reader).
    for (int guard = 0; cls != nullptr && guard < 16; ++guard) {
      const TGIFExtensionClass* refined = cls->ResolveClass(cls, stream);
      if (refined == cls) break;
      cls = refined;
    }
  }
  stream.SetPosition(start);
  return cls;
}

void TGIFExtensionList::LoadFromStream(TStream& stream) {
  std::uint8_t b = 0;
  bool haveByte = false;
  while ((haveByte = stream.ReadBytes(&b, 1) == 1) && b != 0x2C && b != 0x3B) {
    if (b != 0x21) {
      ReportWarning(kWarningSeverity, "Invalid extension introducer");
      break;
    }
    const TGIFExtensionClass* cls = DetectExtensionClass(stream);
    if (cls == nullptr) RaiseGifError("Unknown extension type");
    stream.SeekPosition(-1, SeekOrigin::Current);
    std::unique_ptr<TGIFExtension> extension = cls->Create(ownerFrame_);
    extension->LoadFromStream(stream);
    AppendExtension(std::move(extension));
  }
  if (haveByte) stream.SeekPosition(-1, SeekOrigin::Current);
}

}  // namespace leafloom
