// leafloom-cli --info: what it says of the files the tool writes (checked against giflib's
// reading of them), of a small file with every feature it reports, and of damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif/stream/Records.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::CliResult;
using testsupport::DecodeFileWithGiflib;
using testsupport::TempDir;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

const std::string kBookUtf8 = "第一回\r\n晋太元中，武陵人捕鱼为业。缘溪行，忘路之远近。\r\nabc\r\n";

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A frame's line built from what giflib read of it.
std::string FrameLine(std::size_t number, const testsupport::DecodedFrame& frame) {
  std::string line = "frame " + std::to_string(number) + ": at " + std::to_string(frame.Left) +
                     "," + std::to_string(frame.Top) + ", " + std::to_string(frame.Width) + " x " +
                     std::to_string(frame.Height) + ", local table " +
                     std::to_string(frame.LocalColors.size()) + ", ";
  line += frame.HasControl ? "delay " + std::to_string(frame.DelayCs * 10) + " ms" : "no delay";
  line += ", disposal " + std::to_string(frame.Disposal) + ", ";
  line += frame.TransparentIndex >= 0
              ? "transparent index " + std::to_string(frame.TransparentIndex)
              : std::string("opaque");
  line += frame.Interlaced ? ", interlaced\n" : ", not interlaced\n";
  return line;
}

TEST(GifInfo, DescribesTheFilesTheToolWritesAsGiflibReadsThem) {
  TempDir dir;
  const std::string book = dir.Write("book.txt", Utf8ToAnsi(kBookUtf8 + std::string(3000, 'x')));
  const std::vector<std::string> settings[] = {{}, {"-s", "3", "--palette", "compact"}};
  for (const auto& args : settings) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto convert = args;
    convert.push_back(book);
    ASSERT_EQ(cli.Run(convert).exit, 0);
    const std::string gif = book + ".gif";
    const auto decoded = DecodeFileWithGiflib(gif);
    ASSERT_GT(decoded.Frames.size(), 1u);

    // The conversion options are ignored, and a .gif named is described, never converted.
    auto info = args;
    info.insert(info.begin(), "--info");
    info.push_back(gif);
    const CliResult r = cli.Run(info);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "");
    std::string expected = gif + ": GIF" + decoded.Version + ", screen " +
                           std::to_string(decoded.ScreenWidth) + " x " +
                           std::to_string(decoded.ScreenHeight) + ", global table " +
                           std::to_string(decoded.GlobalColors.size()) + ", loop forever\n";
    for (std::size_t f = 0; f < decoded.Frames.size(); ++f)
      expected += FrameLine(f + 1, decoded.Frames[f]);
    EXPECT_EQ(r.out, expected);
    EXPECT_THAT(dir.List(), ElementsAre("book.txt", "book.txt.gif"));
  }
  // What the default settings write, as a literal.
  ASSERT_EQ(cli.Run({book}).exit, 0);
  const CliResult r = cli.Run({"--info", book + ".gif"});
  EXPECT_THAT(r.out, HasSubstr(": GIF89a, screen 144 x 176, global table 0, loop forever\n"
                               "frame 1: at 0,0, 144 x 176, local table 256, delay 5000 ms, "
                               "disposal 0, opaque, not interlaced\n"));
}

// A small stream with what the tool's own files never carry: version 87a, a global table of
// three colours (four in the stream), a loop count, an unknown extension before the first frame,
// a transparent interlaced frame on a local table, a frame with no graphic control, and bytes
// after the trailer. Positions of blocks and of the second frame's parts are
// kept, to cut there.
struct Crafted {
  Bytes bytes;
  std::size_t loop = 0;         // the loop block
  std::size_t firstTable = 0;   // the first frame's local table
  std::size_t secondImage = 0;  // its descriptor
  std::size_t secondData = 0;   // its minimum code size
  std::size_t trailer = 0;

  Crafted() {
    static const ColorTriple kGlobal[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
    static const ColorTriple kLocal[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
    Bytes first(4 * 3), second(5 * 4);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 5);
    for (std::size_t i = 0; i < second.size(); ++i)
      second[i] = static_cast<std::uint8_t>((i * 7) % 3);

    TMemoryStream s;
    LogicalScreenRecord screen;
    screen.Width = 5;
    screen.Height = 4;
    screen.GlobalTable = ColorTableRecord{kGlobal};
    WriteLogicalScreen(s, Version87a, screen);
    const std::uint8_t unknown[] = {0x21, 0x99, 1, 'x', 0};
    s.WriteBuffer(unknown, sizeof unknown);
    LoopRecord loop;
    loop.LoopCount = 3;
    this->loop = static_cast<std::size_t>(s.Position());
    WriteExtension(s, loop);
    GraphicControlRecord control;
    control.Disposal = 2;
    control.Transparent = true;
    control.TransparentIndex = 1;
    control.Delay = 7;
    WriteExtension(s, control);
    ImageRecord a;
    a.Place = ImagePlacement{1, 1, 4, 3, true, 0};
    a.LocalTable = ColorTableRecord{kLocal};
    a.Indices = first;
    a.IndexBits = 3;
    a.ColorLimit = 5;
    firstTable = static_cast<std::size_t>(s.Position()) + kImageDescriptorBytes;
    WriteImage(s, a);
    secondImage = static_cast<std::size_t>(s.Position());
    secondData = secondImage + kImageDescriptorBytes;
    ImageRecord b;
    b.Place = ImagePlacement{0, 0, 5, 4, false, 0};
    b.Indices = second;
    b.IndexBits = 2;
    b.ColorLimit = 3;
    WriteImage(s, b);
    trailer = static_cast<std::size_t>(s.Position());
    WriteTrailer(s);
    const std::uint8_t after[] = {0x2C, 0x21};
    s.WriteBuffer(after, sizeof after);
    bytes = s.Bytes();
  }

  Bytes Upto(std::size_t end) const { return Bytes(bytes.begin(), bytes.begin() + end); }
};

TEST(GifInfo, SaysWhatEveryBlockCarries) {
  TempDir dir;
  const Crafted crafted;
  const std::string file = dir.Write("c.gif", Text(crafted.bytes));
  const CliResult r = cli.Run({"--info", file});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, file +
                       ": GIF87a, screen 5 x 4, global table 4, loop 3\n"
                       "warning: Unknown extension type\n"
                       "frame 1: at 1,1, 4 x 3, local table 8, delay 70 ms, disposal 2, "
                       "transparent index 1, interlaced\n"
                       "frame 2: at 0,0, 5 x 4, local table 0, no delay, disposal 0, opaque, "
                       "not interlaced\n");
}

TEST(GifInfo, DamagedFilesFailAndSayWhere) {
  TempDir dir;
  const Crafted crafted;
  const std::string head =
      "GIF87a, screen 5 x 4, global table 4, loop 3\n"
      "warning: Unknown extension type\n"
      "frame 1: at 1,1, 4 x 3, local table 8, delay 70 ms, disposal 2, transparent index 1, "
      "interlaced\n";
  const std::string second =
      "frame 2: at 0,0, 5 x 4, local table 0, no delay, disposal 0, opaque, not interlaced\n";
  // The second frame behind a byte that starts no block, or behind a loop block.
  const auto before = [&](std::initializer_list<std::uint8_t> inserted) {
    Bytes bytes = crafted.Upto(crafted.secondImage);
    bytes.insert(bytes.end(), inserted);
    bytes.insert(bytes.end(),
                 crafted.bytes.begin() + static_cast<std::ptrdiff_t>(crafted.secondImage),
                 crafted.bytes.end());
    return bytes;
  };
  // Clear (4) and then 7, a code no table holds yet, in 3-bit codes.
  Bytes badCode = crafted.Upto(crafted.secondData);
  badCode.insert(badCode.end(), {2, 1, 0x3C, 0, kTrailerByte});

  struct Case {
    const char* name;
    Bytes bytes;
    int exit;
    std::string out;  // after "path: "; empty: nothing on standard output
    std::string err;  // after "path: "
  };
  // Every file that fails is named on standard error, once: `damaged.txt` of
  // `--info *.gif 2>damaged.txt` lists them all.
  const Case cases[] = {
      // The code size, the sub-block's length and one byte of its data are there.
      {"data cut", crafted.Upto(crafted.secondData + 3), 1,
       head + second + "frame 2: Premature end of data\nwarning: missing trailer\n",
       "frame 2: Premature end of data\n"},
      {"bad code", badCode, 1, head + second + "frame 2: Invalid LZW code\n",
       "frame 2: Invalid LZW code\n"},
      // Browsers end the frames at a stray byte; a later loop block is the one that counts.
      {"stray byte", before({0x00}), 0,
       head + "warning: stray byte 0x00 where a block should start: the rest is not read\n", ""},
      {"loop block after a frame",
       before(
           {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0}),
       0, head + "warning: loop block after frame 1: loop forever\n" + second, ""},
      {"no trailer", crafted.Upto(crafted.trailer), 0, head + second + "warning: missing trailer\n",
       ""},
      {"descriptor cut", crafted.Upto(crafted.secondImage + 4), 1, head, "Premature end of data\n"},
      {"table cut", crafted.Upto(crafted.firstTable + 10), 1,
       "GIF87a, screen 5 x 4, global table 4, loop 3\nwarning: Unknown extension type\n",
       "Premature end of data\n"},
      {"extension cut", crafted.Upto(crafted.loop + 16), 1,
       "GIF87a, screen 5 x 4, global table 4, no loop block\nwarning: Unknown extension type\n",
       "Premature end of data\n"},
      {"head cut", crafted.Upto(8), 1, "", "Premature end of data\n"},
      {"a book", Bytes(kBookUtf8.begin(), kBookUtf8.end()), 1, "", "Invalid GIF signature\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write(std::string(c.name) + ".txt", Text(c.bytes));
    const CliResult r = cli.Run({"--info", file});
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.out, c.out.empty() ? "" : file + ": " + c.out);
    EXPECT_EQ(r.err, c.err.empty() ? "" : file + ": " + c.err);
  }
  // Named with --info, text files are read as GIFs and never converted.
  EXPECT_EQ(dir.List().size(), std::size(cases));
}

TEST(GifInfo, EveryFileIsDescribedAfterOneThatFails) {
  TempDir dir;
  const Crafted crafted;
  const std::string good = dir.Write("good.gif", Text(crafted.bytes));
  const std::string missing = dir.File("missing.gif");
  const CliResult r = cli.Run({"--info", missing, good, "-q"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, missing + ": Cannot open file \"" + missing + "\". No such file or directory\n");
  EXPECT_THAT(r.out, testing::StartsWith(good + ": GIF87a"));
  EXPECT_EQ(cli.Run({"--info", good, good}).exit, 0);

  // --info without a file is a usage error.
  const CliResult none = cli.Run({"--info"});
  EXPECT_EQ(none.exit, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err, "");
}

}  // namespace
}  // namespace leafloom
