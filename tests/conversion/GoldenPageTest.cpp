// The first page of the sample book, drawn in the default face, pixel for pixel.
//
// To regenerate after a deliberate change of the drawing: run this test with
// LEAFLOOM_GOLDEN_DUMP=/tmp/page.ppm, look at the picture, and if it is right, copy the hash that
// the failure message prints into kFirstPageHash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "conversion/PageRaster.h"
#include "conversion/TextLayout.h"
#include "platform/Canvas.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/FontFace.h"

namespace leafloom {
namespace {

constexpr std::uint64_t kFirstPageHash = 0xde295f8c668dc041ULL;

std::uint64_t Fnv1a(const TBitmap& b) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width() * 4; ++x) {
      if (x % 4 == 3) continue;  // the unused byte
      hash = (hash ^ p[x]) * 0x100000001b3ULL;
    }
  }
  return hash;
}

void DumpPpm(const TBitmap& b, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x, p += 4) {
      const unsigned char rgb[3] = {p[2], p[1], p[0]};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
}

TEST(GoldenPage, FirstPageOfTheSample) {
  PageRaster raster(144, 176, TFont{});
  TFontFace& face = raster.Canvas().Face();
  if (face.FamilyName() != "AR PL UMing CN" || !face.UsesBitmapStrike())
    GTEST_SKIP() << "the golden page is drawn with AR PL UMing CN's 12-pixel strike; this machine "
                    "resolves the default face to "
                 << face.FamilyName();
  const TextMetrics metrics = raster.Measure();
  const auto lines = LayOutDisplayLines(
      SplitLines(DecodeBookText(ReadWholeFile(LEAFLOOM_SAMPLE_BOOK), "auto")), metrics, nullptr);
  std::string first;
  PaginateDisplayLines(
      lines, LinesPerPage(metrics.Height, metrics.LineHeight),
      [&](const std::string& text, std::int64_t n, bool) {
        if (n == 1) first = text;
      },
      nullptr);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first.ends_with(Utf8ToAnsi("  第1页")));
  raster.ClearPage();
  raster.DrawPageText(first);
  if (const char* dump = std::getenv("LEAFLOOM_GOLDEN_DUMP")) DumpPpm(raster.Bitmap(), dump);
  char actual[32];
  std::snprintf(actual, sizeof actual, "0x%016llxULL",
                static_cast<unsigned long long>(Fnv1a(raster.Bitmap())));
  EXPECT_EQ(Fnv1a(raster.Bitmap()), kFirstPageHash) << "page hash now " << actual;
}

}  // namespace
}  // namespace leafloom
