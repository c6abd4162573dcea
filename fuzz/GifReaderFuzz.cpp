// Any bytes through the reading side: the record reader and the frame walker must end every
// input in frames or a GIFException, within the limits, and agree on the number of images; a
// screen is always its width times its height. Where giflib reads an input whole and the walker
// meets the trailer with every frame complete, both must count the same frames.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/FrameWalker.h"
#include "gif/RecordReader.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "tests/support/GifDecode.h"

namespace {

// Small limits keep every input fast; the limits themselves are what is checked.
leafloom::ReaderLimits Limits() {
  leafloom::ReaderLimits limits;
  limits.MostImagePixels = 1 << 20;
  limits.MostExtensionBytes = 1 << 14;
  return limits;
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

  leafloom::TMemoryStream stream(bytes);
  long frames = 0;
  bool complete = true, trailer = false, raised = false;
  try {
    leafloom::FrameWalker walker(stream, Limits());
    const std::size_t screen =
        std::size_t{walker.Screen().Width} * std::size_t{walker.Screen().Height};
    while (walker.Next()) {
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
  FUZZ_CHECK(raised ? images == -1 || images >= frames : images == frames,
             "the reader found %ld images, the walker %ld frames%s", images, frames,
             raised ? " before it raised" : "");

  if (!raised && trailer && complete) {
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
