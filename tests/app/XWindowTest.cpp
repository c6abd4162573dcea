// The window program on a real X server: `leafloom book.gif` shows the book's first page on the
// phone's screen, a Right key sent through the X test extension turns to the second page, and
// what the server shows there is frame 2 as giflib decodes it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BookFixtures.h"
#include "tests/support/CliRunner.h"
#include "tests/support/GifComposite.h"
#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

// Xlib's macros (None, True, Bool, ...) would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace leafloom {
namespace {

using namespace std::chrono_literals;
using testsupport::CliProcess;
using testsupport::CliRunner;
using testsupport::CliRunOptions;
using testsupport::CompositePixel;

constexpr int kScreenWidth = 144;
constexpr int kScreenHeight = 176;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The window whose name is `title`, anywhere below `from`.
Window FindWindow(Display* display, Window from, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, from, &name) != 0 && name != nullptr) {
    const bool found = title == name;
    XFree(name);
    if (found) return from;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i)
    found = FindWindow(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

struct Grab {
  int Width = 0, Height = 0;
  std::vector<unsigned long> Pixels;  // 0xRRGGBB
  unsigned long At(int x, int y) const {
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(x)];
  }
};

std::optional<Grab> GrabWindow(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
    return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Grab grab{attributes.width, attributes.height, {}};
  grab.Pixels.reserve(static_cast<std::size_t>(grab.Width) * static_cast<std::size_t>(grab.Height));
  for (int y = 0; y < grab.Height; ++y)
    for (int x = 0; x < grab.Width; ++x) grab.Pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return grab;
}

unsigned long Rgb(CompositePixel p) { return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF); }

bool ShowsAt(const Grab& grab, int left, int top, const std::vector<CompositePixel>& screen) {
  if (left < 0 || top < 0 || left + kScreenWidth > grab.Width || top + kScreenHeight > grab.Height)
    return false;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (grab.At(left + x, top + y) != Rgb(screen[static_cast<std::size_t>(y * kScreenWidth + x)]))
        return false;
  return true;
}

// Where the page shows in the window: the screen area's left edge is fixed, its top lies below
// the menu bar, whose height depends on the style.
std::optional<int> FindPageTop(const Grab& grab, const std::vector<CompositePixel>& screen) {
  for (int top = 104; top < 104 + 80; ++top)
    if (ShowsAt(grab, 88, top, screen)) return top;
  return std::nullopt;
}

TEST(XWindow, RightKeyShowsTheSecondPage) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";

  // White paper included: the page area must not be see-through where the window's key colour
  // makes the rest of the client area so.
  const testsupport::TempDir dir;
  const std::vector<std::uint8_t> bytes = testsupport::MakeGif(
      kScreenWidth, kScreenHeight, testsupport::WholePages(4, kScreenWidth, kScreenHeight));
  const std::string book = dir.Write("book.gif", std::string(bytes.begin(), bytes.end()));
  const auto screens = testsupport::Composite(testsupport::DecodeWithGiflib(bytes));

  // A display number of our own.
  int number = 90 + static_cast<int>(::getpid() % 500);
  const auto socket = [](int n) {
    std::string path = "/tmp/.X11-unix/X";
    path += std::to_string(n);
    return path;
  };
  while (::access(socket(number).c_str(), F_OK) == 0) ++number;
  std::string name = ":";
  name += std::to_string(number);
  CliRunOptions options;
  options.TimeoutSeconds = 120;
  const std::unique_ptr<CliProcess> server = CliRunner(xvfb).Start(
      {name, "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, options);
  Display* display = nullptr;
  ASSERT_TRUE(Eventually([&] { return (display = XOpenDisplay(name.c_str())) != nullptr; }, 10s))
      << "Xvfb did not start on " << name;
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));

  ::setenv("DISPLAY", name.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const std::unique_ptr<CliProcess> window =
      CliRunner(LEAFLOOM_WINDOW_PROGRAM).Start({book}, options);

  Window found = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        found = FindWindow(display, DefaultRootWindow(display), "Quillary(Leafloom v2.0)");
        return found != 0;
      },
      20s));
  std::optional<int> top;
  ASSERT_TRUE(Eventually(
      [&] {
        const std::optional<Grab> grab = GrabWindow(display, found);
        return grab && (top = FindPageTop(*grab, screens[0]));
      },
      20s))
      << "the first page never showed at (88, 104 + the menu bar)";

  // Keys go to the window with the input focus; the pointer goes there too, for servers that
  // give the focus to the window below it.
  XWarpPointer(display, 0, found, 0, 0, 0, 0, 88 + 20, *top + 20);
  XSetInputFocus(display, found, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(200ms);
  const KeyCode right = XKeysymToKeycode(display, XK_Right);
  XTestFakeKeyEvent(display, right, True, CurrentTime);
  XTestFakeKeyEvent(display, right, False, CurrentTime);
  XSync(display, False);

  EXPECT_TRUE(Eventually(
      [&] {
        const std::optional<Grab> grab = GrabWindow(display, found);
        return grab && ShowsAt(*grab, 88, *top, screens[1]);
      },
      10s))
      << "the screen area never showed frame 2";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace leafloom
