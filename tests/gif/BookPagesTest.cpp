// A book paged through against giflib: every page, reached forwards, backwards or by a jump, is
// the screen an independent compositing of giflib's frames shows; snapshots only where pages
// build on each other; and a page as a GIF of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gif/screen/BookPages.h"
#include "gif/screen/ScreenAsGif.h"
#include "tests/support/BookFixtures.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"

namespace leafloom {
namespace {

using testsupport::Composite;
using testsupport::CompositePixel;
using testsupport::DecodeWithGiflib;
using testsupport::FixtureFrame;
using testsupport::MakeGif;

std::vector<CompositePixel> Shown(const BookPages& view) {
  return {view.Pixels().begin(), view.Pixels().end()};
}

using testsupport::BookCase;

class BookPagesOf : public testing::TestWithParam<BookCase> {};

TEST_P(BookPagesOf, EveryPageForwardBackwardAndByJumps) {
  const std::vector<std::uint8_t>& bytes = GetParam().Bytes;
  const std::vector<std::vector<CompositePixel>> screens = Composite(DecodeWithGiflib(bytes));
  const auto count = static_cast<std::int64_t>(screens.size());

  BookPages view(BookOfBytes(bytes));
  ASSERT_EQ(view.Page(), 0);
  ASSERT_EQ(Shown(view), screens[0]);

  // Forwards while the count runs behind, then on to the end.
  for (std::int64_t page = 1; page < count; ++page) {
    ASSERT_TRUE(view.GoTo(page));
    ASSERT_EQ(view.Page(), page);
    ASSERT_EQ(Shown(view), screens[static_cast<std::size_t>(page)]) << "page " << page;
  }
  EXPECT_FALSE(view.GoTo(count));
  EXPECT_EQ(view.Page(), count - 1);

  // Backwards: each step starts over from a whole page, a snapshot or the first page.
  for (std::int64_t page = count - 2; page >= 0; --page) {
    ASSERT_TRUE(view.GoTo(page));
    ASSERT_EQ(Shown(view), screens[static_cast<std::size_t>(page)]) << "page " << page;
  }
  EXPECT_FALSE(view.GoTo(-1));

  // The count a chunk at a time.
  while (view.CountMore(7)) {
  }
  EXPECT_TRUE(view.CountKnown());
  EXPECT_EQ(view.PagesCounted(), count);

  std::mt19937 random(3);
  for (int jump = 0; jump < 60; ++jump) {
    const std::int64_t page = std::uniform_int_distribution<std::int64_t>(0, count - 1)(random);
    ASSERT_TRUE(view.GoTo(page));
    ASSERT_EQ(Shown(view), screens[static_cast<std::size_t>(page)]) << "jump to " << page;
  }
  EXPECT_FALSE(view.GoTo(count));
  ASSERT_TRUE(view.GoTo(0));
  EXPECT_EQ(Shown(view), screens.front());
}

INSTANTIATE_TEST_SUITE_P(Books, BookPagesOf, testing::ValuesIn(testsupport::FixtureBooks()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BookPages, SnapshotsOnlyWherePagesBuildOnEachOther) {
  BookPages whole(BookOfBytes(MakeGif(20, 20, testsupport::WholePages(300, 20, 20))));
  while (whole.CountMore(50)) {
  }
  ASSERT_TRUE(whole.GoTo(299));
  EXPECT_EQ(whole.Snapshots(), 0u);

  BookPages patches(BookOfBytes(MakeGif(20, 20, testsupport::Patches(300, 20, 20, 5))));
  ASSERT_TRUE(patches.GoTo(299));
  // One every 64 pages, but none after a "restore to previous" frame.
  EXPECT_GE(patches.Snapshots(), 2u);
  EXPECT_LE(patches.Snapshots(), 4u);
}

// How a count ends tells the reader whether the book is whole: a browser shows a cut file's
// pages without a word, so the count must say why it stopped.
TEST(BookPages, CountSaysWhyItEndedBeforeATrailer) {
  const std::vector<std::uint8_t> whole = MakeGif(20, 20, testsupport::WholePages(3, 20, 20));
  ASSERT_EQ(whole.back(), 0x3B);
  std::vector<std::uint8_t> noTrailer(whole.begin(), whole.end() - 1);
  std::vector<std::uint8_t> stray = whole;
  stray.back() = 0x00;
  // Cut inside the last frame's image data: a page of what was decoded, as --info counts it.
  std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 6);
  // Cut inside an extension after the last frame: the reader raises.
  std::vector<std::uint8_t> cutBlock(whole.begin(), whole.end() - 1);
  cutBlock.insert(cutBlock.end(), {0x21, 0xF9});
  struct Case {
    const char* Name;
    const std::vector<std::uint8_t>& Bytes;
    std::int64_t Pages;
    const char* Fault;
  };
  const Case cases[] = {
      {"whole", whole, 3, ""},
      {"no trailer", noTrailer, 3, "missing trailer"},
      {"stray byte", stray, 3, "stray byte 0x00 where a block should start: the rest is not read"},
      {"cut in the data", cut, 3, "Premature end of data"},
      {"cut in a block", cutBlock, 3, "Premature end of data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BookPages book(BookOfBytes(c.Bytes));
    EXPECT_TRUE(book.CountFault().empty());  // not while counting
    while (book.CountMore(1)) {
    }
    EXPECT_EQ(book.PagesCounted(), c.Pages);
    EXPECT_EQ(book.CountFault(), c.Fault);
  }
}

TEST(PageAsGif, OneFrameThatGiflibShowsAsThePageOnWhite) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Book;
    std::int64_t Page;
    bool Exact;  // at most 256 colours: the page's own
  };
  const std::vector<Case> cases = {
      {"whole page", MakeGif(30, 20, testsupport::WholePages(3, 30, 20)), 2, true},
      {"transparent holes", MakeGif(30, 20, testsupport::Patches(3, 30, 20, 4)), 2, true},
      {"over 256 colours", MakeGif(48, 40, testsupport::Patches(200, 48, 40, 7)), 199, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BookPages view(BookOfBytes(c.Book));
    ASSERT_TRUE(view.GoTo(c.Page));
    const std::vector<std::uint8_t> gif = PageAsGif(view.Pixels(), view.Width(), view.Height());
    const testsupport::DecodedGif decoded = DecodeWithGiflib(gif);
    ASSERT_EQ(decoded.Frames.size(), 1u);
    ASSERT_EQ(decoded.ScreenWidth, view.Width());
    ASSERT_EQ(decoded.ScreenHeight, view.Height());
    const std::vector<testsupport::RgbTriple> colours = decoded.FrameColors(0);
    int far = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const CompositePixel p = Drawn(view.Pixels()[i]) ? view.Pixels()[i] : 0xFFFFFFFFu;
      const testsupport::RgbTriple want = {static_cast<std::uint8_t>(p),
                                           static_cast<std::uint8_t>(p >> 8),
                                           static_cast<std::uint8_t>(p >> 16)};
      if (c.Exact) {
        ASSERT_EQ(colours[i], want) << i;
      } else {
        int distance = 0;
        for (int k = 0; k < 3; ++k)
          distance = std::max(distance, std::abs(colours[i][k] - want[k]));
        far += distance > 64;
      }
    }
    // Reduced to 256 colours, a page of random colours stays close to itself almost everywhere.
    if (!c.Exact) {
      EXPECT_LT(far, static_cast<int>(colours.size()) / 20);
    }
  }
}

}  // namespace
}  // namespace leafloom
