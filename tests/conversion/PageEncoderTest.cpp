// The page encoder's shortcut for the web cube against the document's own import, and the
// 32-bit row mapping it rests on against the 24-bit one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "colour/Reduction.h"
#include "conversion/PageEncoder.h"
#include "conversion/PageRaster.h"
#include "gif/document/Document.h"
#include "gif/document/SubImage.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"

namespace leafloom {
namespace {

TEST(MapRowToWebCube, ThirtyTwoBitRowsMapAsTwentyFourBitOnes) {
  std::mt19937 random(144);
  for (int width : {0, 1, 7, 8, 9, 15, 16, 17, 63, 144, 1001}) {
    SCOPED_TRACE(width);
    std::vector<std::uint8_t> wide(static_cast<std::size_t>(width) * 4),
        narrow(static_cast<std::size_t>(width) * 3);
    // Runs of one colour (of varied length, with the unused byte varying) between lone pixels.
    std::uint32_t colour = 0x00FFFFFF;
    for (int x = 0; x < width; ++x) {
      if (random() % 6 == 0) colour = random() & 0x00FFFFFF;
      const std::uint32_t pixel = colour | (random() % 3 == 0 ? (random() << 24) : 0);
      for (int c = 0; c < 3; ++c) {
        wide[static_cast<std::size_t>(x) * 4 + c] = static_cast<std::uint8_t>(pixel >> (8 * c));
        narrow[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(pixel >> (8 * c));
      }
      wide[static_cast<std::size_t>(x) * 4 + 3] = static_cast<std::uint8_t>(pixel >> 24);
    }
    std::vector<std::uint8_t> fromWide(static_cast<std::size_t>(width) + 1, 0xEE),
        fromNarrow(fromWide);
    MapRowToWebCube(wide.data(), 4, fromWide.data(), width);
    MapRowToWebCube(narrow.data(), 3, fromNarrow.data(), width);
    EXPECT_EQ(fromWide, fromNarrow);
    EXPECT_EQ(fromWide.back(), 0xEE) << "wrote past the row";
  }
}

TEST(PageEncoder, WebCubeShortcutGivesTheDocumentsFrame) {
  const std::string texts[] = {
      "", Utf8ToAnsi("\r\n\r\n\r\n  天地玄黄，宇宙洪荒。\r\n  日月盈昃，辰宿列张。\r\n  第1页"),
      Utf8ToAnsi("  寒来暑往 abc &x 秋收冬藏\r\n  闰余成岁，律吕调阳。云腾致雨，露结为霜。"),
      "short"};
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smooth" : "crisp");
    TFont font;
    font.Smooth = smooth;
    const ConversionSettings settings;
    PageEncoder fast(settings, font, PageOutput{});
    // The reference: the page imported by a document of its own, as the document sink does.
    PageRaster raster(settings.PhoneScreenWidth, settings.PhoneScreenHeight, font);
    // Twice over, so that the shortcut (taken from the second page on) meets every text.
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : texts) {
        EncodedPage a;
        a.Text = text;
        fast.Encode(a);
        raster.ClearPage();
        raster.DrawPageText(text);
        TGIFDocument document;
        document.AppendFrame(raster.CopyToPreview());
        TMemoryStream b;
        document.FrameAt(0)->SaveImageToStream(b);
        TMemoryStream fromRecords;
        ImageRecord descriptor;
        descriptor.Place = a.Image.Place;
        descriptor.LocalTable = a.Image.TableRecord();
        WriteImageDescriptor(fromRecords, descriptor);
        fromRecords.WriteBuffer(a.Image.Data.data(),
                                static_cast<std::int32_t>(a.Image.Data.size()));
        EXPECT_TRUE(fromRecords.Bytes() == b.Bytes()) << "page \"" << text << "\", round " << round;
        EXPECT_EQ(a.Image.IndexBits(), 8);
        EXPECT_EQ(a.Image.Place.Width, 144);
        EXPECT_EQ(a.Image.Place.Height, 176);
      }
    }
  }
}

}  // namespace
}  // namespace leafloom
