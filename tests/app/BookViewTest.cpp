// The window's book against giflib: every page its paging shows, forwards, backwards or by a
// jump, is the screen an independent compositing of giflib's frames shows; the count on the
// event loop, playing at the file's delays and loop count, and pages as images. The paging
// itself is BookPages' (tests/gif/BookPagesTest.cpp).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/BookView.h"
#include "tests/support/BookFixtures.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::Composite;
using testsupport::CompositePixel;
using testsupport::DecodeWithGiflib;
using testsupport::FixtureFrame;
using testsupport::MakeGif;

// Copies the view's pixels into a vector so they compare directly with one of Composite's screens.
std::vector<CompositePixel> Shown(const BookView& view) {
  return {view.Pixels().begin(), view.Pixels().end()};
}

using testsupport::BookCase;

class BookViewPages : public testing::TestWithParam<BookCase> {};

TEST_P(BookViewPages, EveryPageForwardBackwardAndByJumps) {
  const std::vector<std::uint8_t>& bytes = GetParam().Bytes;
  // The reference comes from giflib's frames composited independently of BookView, giving one
  // screen for each page.
  const std::vector<std::vector<CompositePixel>> screens = Composite(DecodeWithGiflib(bytes));
  const auto count = static_cast<std::int64_t>(screens.size());

  BookView view;
  view.OpenBytes(bytes);
  ASSERT_EQ(view.Page(), 0);
  ASSERT_EQ(Shown(view), screens[0]);

  // Forwards while the count runs behind, then on to the end.
  for (std::int64_t page = 1; page < count; ++page) {
    ASSERT_TRUE(view.Next());
    ASSERT_EQ(view.Page(), page);
    ASSERT_EQ(Shown(view), screens[static_cast<std::size_t>(page)]) << "page " << page;
  }
  // At the last page, Next fails and the page stays where it is.
  EXPECT_FALSE(view.Next());
  EXPECT_EQ(view.Page(), count - 1);

  // Backwards: each step starts over from a whole page, a snapshot or the first page.
  for (std::int64_t page = count - 2; page >= 0; --page) {
    ASSERT_TRUE(view.Previous());
    ASSERT_EQ(Shown(view), screens[static_cast<std::size_t>(page)]) << "page " << page;
  }
  EXPECT_FALSE(view.Previous());

  // CountSome(50) returns true while pages remain to count. The loop runs until the count is
  // complete, so that PagesCounted can be checked against the reference.
  while (view.CountSome(50)) {
  }
  EXPECT_TRUE(view.CountKnown());
  EXPECT_EQ(view.PagesCounted(), count);

  // A fixed seed repeats the same 60 jumps on every run.
  std::mt19937 random(3);
  for (int jump = 0; jump < 60; ++jump) {
    const std::int64_t page = std::uniform_int_distribution<std::int64_t>(0, count - 1)(random);
    ASSERT_TRUE(view.GoTo(page));
    ASSERT_EQ(Shown(view), screens[static_cast<std::size_t>(page)]) << "jump to " << page;
  }
  // count is one past the last page, so GoTo(count) must fail.
  EXPECT_FALSE(view.GoTo(count));
  ASSERT_TRUE(view.Last(nullptr));
  EXPECT_EQ(view.Page(), count - 1);
  EXPECT_EQ(Shown(view), screens.back());
  ASSERT_TRUE(view.First());
  EXPECT_EQ(Shown(view), screens.front());
}

INSTANTIATE_TEST_SUITE_P(Books, BookViewPages, testing::ValuesIn(testsupport::FixtureBooks()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BookView, CountsInTheBackgroundOfTheEventLoop) {
  BookView view;
  int counted = 0;
  QObject::connect(&view, &BookView::CountChanged, [&counted] { ++counted; });
  // 3000 pages give the count more than one step of work, and only the event loop advances it
  // here.
  view.OpenBytes(MakeGif(16, 16, testsupport::WholePages(3000, 16, 16)));
  EXPECT_FALSE(view.CountKnown());  // opening does not wait for the count
  EXPECT_EQ(view.Page(), 0);
  QElapsedTimer clock;
  clock.start();
  while (!view.CountKnown() && clock.elapsed() < 10000) QCoreApplication::processEvents();
  EXPECT_TRUE(view.CountKnown());
  EXPECT_EQ(view.PagesCounted(), 3000);
  // CountChanged fired at least twice, so the count arrived in more than one step rather than all
  // at once.
  EXPECT_GE(counted, 2);
}

TEST(BookView, PlaysAtTheFileDelaysAndLoopsAsBrowsersDo) {
  struct Case {
    std::optional<std::uint16_t> Loop;
    int Plays;
  };
  // Without a loop count the book plays once. A loop count of 2 plays it 3 times, the first play
  // plus 2 repeats.
  for (const Case c : {Case{std::nullopt, 1}, Case{std::uint16_t{2}, 3}}) {
    SCOPED_TRACE(c.Plays);
    BookView view;
    view.OpenBytes(MakeGif(8, 8, testsupport::WholePages(3, 8, 8, 3), c.Loop));
    std::vector<std::int64_t> pages;
    QObject::connect(&view, &BookView::PageChanged, [&] { pages.push_back(view.Page()); });
    QElapsedTimer clock;
    clock.start();
    view.Play();
    EXPECT_TRUE(view.Playing());
    while (view.Playing() && clock.elapsed() < 5000) QCoreApplication::processEvents();
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(view.Playing());
    // Page 0 is already shown when play starts, so it is not recorded first. With 3 plays the
    // expected pages are 1,2,0,1,2,0,1,2, which is 8 changes and 3 * 3 - 1 waits of at least 30 ms
    // each.
    std::vector<std::int64_t> expected;
    for (int play = 0; play < c.Plays; ++play)
      for (std::int64_t page : {0, 1, 2})
        if (play > 0 || page > 0) expected.push_back(page);
    EXPECT_EQ(pages, expected);
    // Each page stays 30 ms.
    EXPECT_GE(elapsed, 30 * (3 * c.Plays - 1));
    // Play stops on the last page, not back on the first.
    EXPECT_EQ(view.Page(), 2);
  }
}

TEST(BookView, AFailedOpenKeepsTheBookShown) {
  BookView view;
  view.OpenBytes(MakeGif(8, 8, testsupport::WholePages(4, 8, 8)));
  ASSERT_TRUE(view.Next());
  const std::vector<CompositePixel> before = Shown(view);
  // Bytes that are not a GIF, a missing file and a GIF with no frame each throw. The book already
  // open keeps its page and its pixels.
  EXPECT_THROW(view.OpenBytes({'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'}), std::exception);
  EXPECT_THROW(view.OpenFile("/nonexistent/book.gif"), std::exception);
  EXPECT_THROW(view.OpenBytes(MakeGif(8, 8, {})), std::exception);  // no page at all
  EXPECT_TRUE(view.IsOpen());
  EXPECT_EQ(view.Page(), 1);
  EXPECT_EQ(Shown(view), before);
}

TEST(BookView, OpensFilesAndShowsPagesAsImages) {
  const testsupport::TempDir dir;
  const std::vector<std::uint8_t> bytes = MakeGif(12, 10, testsupport::Patches(20, 12, 10, 9));
  const std::string path = dir.Write("book.gif", std::string(bytes.begin(), bytes.end()));
  const std::vector<std::vector<CompositePixel>> screens = Composite(DecodeWithGiflib(bytes));
  BookView view;
  view.OpenFile(path);
  EXPECT_EQ(view.Path(), path);
  ASSERT_TRUE(view.GoTo(7));
  const QImage image = view.PageImage();
  ASSERT_EQ(image.size(), QSize(12, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // A CompositePixel holds red in its low byte, then green and blue, with alpha in the top
      // byte. The pixel is unpacked into qRgba so it can be compared with the image.
      const CompositePixel p = screens[7][static_cast<std::size_t>(y * 12 + x)];
      ASSERT_EQ(image.pixel(x, y),
                qRgba(static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                      static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 24)))
          << x << "," << y;
    }
}

}  // namespace
}  // namespace leafloom
