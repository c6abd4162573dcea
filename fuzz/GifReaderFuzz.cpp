// Any bytes through the reading side: the record reader, the frame walker and the document load
// must end every input in frames or a GIFException, within the limits. The reader and the walker
// agree on the number of images, and a screen is always its width times its height. Where the
// document loads, every frame of it drawn on a screen of its own shows exactly what the walker
// shows after the same frame, and so does the walk by indices until it refuses. Where giflib reads
// an input whole and the walker meets the trailer with every frame complete, both count the same
// frames.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/document/Document.h"
#include "gif/screen/FrameWalker.h"
#include "gif/screen/IndexedWalk.h"
#include "gif/stream/RecordReader.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace {

// Small limits keep every input fast; the limits themselves are what is checked.
leafloom::ReaderLimits Limits() {
  leafloom::ReaderLimits limits;
  limits.MostImagePixels = 1 << 16;
  limits.MostExtensionBytes = 1 << 14;
  limits.MostDocumentBytes = 1 << 22;
  return limits;
}

// Whether an extension block ends at once, with no data sub-block: giflib's whole-file read
// then takes the block's terminator for the length of a first sub-block and reads on from
// there, so its frames are not the stream's. Only called on streams our walk read whole.
FUZZ_HARNESS bool HasExtensionWithoutData(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 6 + 4;  // signature and version, screen size (4 junk bytes are not read here)
  if (bytes.size() < 13 || (bytes[0] | 0x20) != 'g') return false;
  const std::uint8_t flags = bytes[at];
  at += 3;
  if ((flags & 0x80) != 0) at += std::size_t{3} << ((flags & 7) + 1);
  const auto skipBlocks = [&] {
    while (at < bytes.size() && bytes[at] != 0) at += std::size_t{bytes[at]} + 1;
    ++at;
  };
  while (at < bytes.size()) {
    if (bytes[at] == 0x21) {
      if (at + 2 < bytes.size() && bytes[at + 2] == 0) return true;
      at += 2;
      skipBlocks();
    } else if (bytes[at] == 0x2C && at + 10 <= bytes.size()) {
      const std::uint8_t image = bytes[at + 9];
      at += 10;
      if ((image & 0x80) != 0) at += std::size_t{3} << ((image & 7) + 1);
      ++at;  // minimum code size
      skipBlocks();
    } else {
      return false;
    }
  }
  return false;
}

// Kept out of the instrumented entry point: a traced comparison per pixel would cost more than
// the reading itself.
FUZZ_HARNESS bool SameScreens(std::span<const leafloom::ScreenPixel> a,
                              std::span<const leafloom::ScreenPixel> b) {
  return std::ranges::equal(a, b);
}

// The document the load makes of the bytes, or none when it raises.
FUZZ_HARNESS std::unique_ptr<leafloom::TGIFDocument> Load(const std::vector<std::uint8_t>& bytes) {
  auto document = std::make_unique<leafloom::TGIFDocument>();
  document->LoadLimits = Limits();
  leafloom::TMemoryStream stream(bytes);
  try {
    document->LoadFromStream(stream);
  } catch (const leafloom::GIFException&) {
    FUZZ_CHECK(document->FrameCount() == 0, "%d frames left after a failed load",
               document->FrameCount());
    return nullptr;
  }
  return document;
}

// Draws a loaded frame as the walker draws the image it read: the last graphic control block in
// front of it counts.
FUZZ_HARNESS void DrawFrame(leafloom::ScreenCompositor& screen, leafloom::TGIFSubImage& frame) {
  std::optional<leafloom::GraphicControlRecord> control;
  for (std::int32_t i = 0; i < frame.Extensions().ItemCount(); ++i)
    if (const auto* block = dynamic_cast<const leafloom::TGIFGraphicControlExtension*>(
            frame.Extensions().ExtensionAt(i)))
      control = std::get<leafloom::GraphicControlRecord>(block->Record());
  const leafloom::TGIFColorMap& table = frame.ActiveTable();
  leafloom::ImagePlacement place;
  place.Left = static_cast<std::uint16_t>(frame.FrameLeft());
  place.Top = static_cast<std::uint16_t>(frame.FrameTop());
  place.Width = static_cast<std::uint16_t>(frame.FrameWidth());
  place.Height = static_cast<std::uint16_t>(frame.FrameHeight());
  screen.Draw(place, {frame.Pixels(), static_cast<std::size_t>(frame.PixelBytes())},
              {table.Entries(), static_cast<std::size_t>(table.ColorCount())},
              control ? &*control : nullptr);
}

// Images as the record reader alone finds them, or -1 when it raises.
FUZZ_HARNESS long CountImages(const std::vector<std::uint8_t>& bytes) {
  leafloom::TMemoryStream stream(bytes);
  leafloom::GIFRecordReader reader(stream, Limits());
  leafloom::LZWDecoder decoder;
  std::vector<std::uint8_t> indices;
  long images = 0;
  try {
    leafloom::LogicalScreenRecord screen;
    reader.ReadHead(screen);
    for (;;) {
      const leafloom::GIFBlock block = reader.NextBlock();
      if (block == leafloom::GIFBlock::Extension) {
        reader.ReadExtension();
      } else if (block == leafloom::GIFBlock::Image) {
        const leafloom::ImageRecord image = reader.ReadImageHead();
        reader.ReadImageData(image, decoder, indices, 0);
        FUZZ_CHECK(indices.size() == std::size_t{image.Place.Width} * image.Place.Height,
                   "%zu indices for %u x %u", indices.size(), image.Place.Width,
                   image.Place.Height);
        ++images;
      } else {
        return images;
      }
    }
  } catch (const leafloom::GIFException&) {
    return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const long images = CountImages(bytes);

  const std::unique_ptr<leafloom::TGIFDocument> document = Load(bytes);
  std::optional<leafloom::ScreenCompositor> loaded;
  // The document's screen is drawn only where the walker may hold one too.
  if (document && std::int64_t{document->LogicalWidth()} * document->LogicalHeight() <=
                      Limits().MostImagePixels)
    loaded.emplace(static_cast<std::uint16_t>(document->LogicalWidth()),
                   static_cast<std::uint16_t>(document->LogicalHeight()));

  leafloom::TMemoryStream stream(bytes);
  long frames = 0;
  bool complete = true, trailer = false, raised = false;
  // The walk by indices, in step with the walker, in places of the global table's colours (and
  // black): each screen it shows must be the walker's, until it refuses to go on.
  leafloom::TMemoryStream indexStream(bytes);
  std::optional<leafloom::IndexedWalk> byIndices;
  std::vector<leafloom::ColorTriple> colours;
  try {
    leafloom::FrameWalker walker(stream, Limits());
    const std::size_t screen =
        std::size_t{walker.Screen().Width} * std::size_t{walker.Screen().Height};
    for (const leafloom::ColorTriple& c : walker.Screen().GlobalTable.Entries)
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    if (std::find(colours.begin(), colours.end(), leafloom::ColorTriple{}) == colours.end())
      colours.push_back(leafloom::ColorTriple{});
    if (colours.size() <= 256) byIndices.emplace(indexStream, colours, Limits());
    while (walker.Next()) {
      if (byIndices) {
        try {
          FUZZ_CHECK(byIndices->Next(), "frame %ld: the walk by indices ended early", frames);
          const auto places = byIndices->Pixels();
          const auto pixels = walker.Pixels();
          FUZZ_CHECK(places.size() == pixels.size(), "frame %ld: %zu places for %zu pixels", frames,
                     places.size(), pixels.size());
          for (std::size_t i = 0; i < places.size(); ++i) {
            const leafloom::ColorTriple& c = colours[places[i]];
            const leafloom::ScreenPixel pixel = leafloom::ScreenPixel{c.Red} |
                                                (leafloom::ScreenPixel{c.Green} << 8) |
                                                (leafloom::ScreenPixel{c.Blue} << 16) | 0xFF000000u;
            FUZZ_CHECK(pixel == pixels[i], "frame %ld: the walk by indices shows otherwise at %zu",
                       frames, i);
          }
        } catch (const leafloom::GIFException& e) {
          FUZZ_CHECK(std::string_view(e.what()).starts_with("Cannot walk by indices: "),
                     "frame %ld: the walk by indices raised %s", frames, e.what());
          byIndices.reset();
        }
      }
      if (loaded) {
        FUZZ_CHECK(frames < document->FrameCount(), "the walker drew frame %ld of %d loaded",
                   frames, document->FrameCount());
        DrawFrame(*loaded, *document->FrameAt(static_cast<std::int32_t>(frames)));
        FUZZ_CHECK(SameScreens(loaded->Pixels(), walker.Pixels()),
                   "frame %ld: the loaded document shows otherwise than the walker", frames);
      }
      FUZZ_CHECK(walker.Pixels().size() == screen, "a screen of %zu pixels for %zu",
                 walker.Pixels().size(), screen);
      FUZZ_CHECK(walker.Frame().Number == frames, "frame %lld after %ld",
                 static_cast<long long>(walker.Frame().Number), frames);
      complete = complete && walker.Frame().Status == leafloom::LZWStatus::Complete;
      ++frames;
      // Every image takes at least its separator, descriptor and code size.
      FUZZ_CHECK(static_cast<std::size_t>(frames) * 11 <= size, "%ld frames in %zu bytes", frames,
                 size);
    }
    trailer = walker.Trailer();
  } catch (const leafloom::GIFException&) {
    raised = true;
  }
  // Extensions after the last image make one more frame, of no image.
  if (document && !raised)
    FUZZ_CHECK(document->FrameCount() == frames ||
                   (document->FrameCount() == frames + 1 && document->FrameAt(frames)->IsBlank()),
               "%d frames loaded, %ld walked", document->FrameCount(), frames);
  FUZZ_CHECK(raised ? images == -1 || images >= frames : images == frames,
             "the reader found %ld images, the walker %ld frames%s", images, frames,
             raised ? " before it raised" : "");

  if (!raised && trailer && complete && !HasExtensionWithoutData(bytes)) {
    try {
      const leafloom::testsupport::DecodedGif gif = leafloom::testsupport::DecodeWithGiflib(bytes);
      FUZZ_CHECK(static_cast<long>(gif.Frames.size()) == frames, "giflib read %zu frames, we %ld",
                 gif.Frames.size(), frames);
    } catch (const std::runtime_error&) {
      // giflib refuses more than we do (other versions, stray bytes, codes it reads otherwise).
    }
  }
  return 0;
}
