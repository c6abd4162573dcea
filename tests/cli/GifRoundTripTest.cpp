// Every file the tool writes, loaded into a document by our reader and saved again, gives the
// very same bytes: the reader loses nothing the writer put there, at every setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gif/document/Document.h"
#include "platform/Stream.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;

const testsupport::CliRunner cli(LEAFLOOM_CLI_PATH);

struct Setting {
  std::vector<std::string> Args;
  TEncoderChoice Encoder = LZWEncoding;  // the reader cannot tell which coder wrote the data
};

TEST(GifRoundTrip, EveryFileTheToolWritesLoadsAndSavesToTheSameBytes) {
  const Setting settings[] = {
      {{}},
      {{"--encoder", "rle"}, RunLengthEncoding},
      {{"--palette", "compact"}},
      {{"--reduction", "octree", "--dither", "floyd-steinberg"}},
      {{"--smooth", "-W", "240", "-H", "320", "--palette", "compact"}},
      {{"--pages-per-volume", "4"}},
  };
  for (const Setting& setting : settings) {
    const bool volumes = !setting.Args.empty() && setting.Args[0] == "--pages-per-volume";
    SCOPED_TRACE(testing::PrintToString(setting.Args));
    TempDir dir;
    const std::string book = dir.File("book.txt");
    {
      const std::vector<std::uint8_t> text = ReadFileBytes(LEAFLOOM_SAMPLE_BOOK);
      dir.Write("book.txt", std::string(text.begin(), text.end()));
    }
    std::vector<std::string> args = setting.Args;
    args.insert(args.end(), {"-q", book});
    ASSERT_EQ(cli.Run(args).exit, 0);

    // The book's file, or its volumes in a folder of their own.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
      if (entry.path().extension() == ".gif") files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), volumes ? 16u : 1u);

    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const std::vector<std::uint8_t> written = ReadFileBytes(file);
      TGIFDocument document;
      std::vector<std::string> warnings;
      document.WarningHandler = [&warnings](const TPersistent*, std::uint8_t,
                                            const std::string& text) { warnings.push_back(text); };
      document.LoadFromFile(file);
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      EXPECT_GT(document.FrameCount(), 0);
      document.Settings.EncoderChoice = setting.Encoder;
      TMemoryStream saved;
      document.SaveToStream(saved);
      EXPECT_TRUE(saved.Bytes() == written)
          << saved.Bytes().size() << " bytes saved, " << written.size() << " read";
    }
  }
}

}  // namespace
}  // namespace leafloom
