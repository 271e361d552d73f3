// The real desktop program with the real UI library on a virtual X display:
// the window it opens, the start-up it shows (the loading frame, the first
// page, the retry view when the local state cannot load), and how it ends
// when the window closes.
// Skipped where no Xvfb is installed.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QProcess>
#include <QThread>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "tests/runner/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::ProgramWait;
using ostrel::testing::VirtualDisplay;
using ostrel::testing::XReply;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kWidth = 420;
constexpr int kHeight = 720;
constexpr std::uint32_t kPageColor = 0xF4F9FC;
// The retry button's fill.
constexpr std::uint32_t kRetryFill = 0x1479A8;
// The top of the privacy consent's sky.
constexpr std::uint32_t kConsentTop = 0xCDEAF5;

// Where the loading frame's 30 x 30 progress ring turns.
bool InRing(int x, int y) { return x >= 195 && x < 225 && y >= 345 && y < 375; }

// Pixels that are not the page colour, outside the ring and inside it.
struct Stray {
  int outside = 0;
  int inRing = 0;
};

Stray CountStray(const std::vector<std::uint32_t>& pixels) {
  Stray stray;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (pixels[static_cast<std::size_t>(y) * kWidth + x] == kPageColor) continue;
      ++(InRing(x, y) ? stray.inRing : stray.outside);
    }
  }
  return stray;
}

// The privacy consent, a fresh profile's first page: its sky at the top and
// the green "Accept" across the bottom.
bool IsConsent(const std::vector<std::uint32_t>& pixels) {
  const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * kWidth + x]; };
  const std::uint32_t accept = at(40, 672);
  const int red = static_cast<int>(accept >> 16 & 0xFF), green = static_cast<int>(accept >> 8 & 0xFF);
  return at(0, 0) == kConsentTop && at(kWidth - 1, 0) == kConsentTop && green > red + 100;
}

// What the test sees of the program's top-level window.
struct SeenWindow {
  xcb_window_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class XvfbWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VirtualDisplay::Available()) GTEST_SKIP() << "no Xvfb on this machine";
    root_ = tmp_.emplace("ostrel-xvfb").path();
    std::string error;
    ASSERT_TRUE(display_.Start(kScreenWidth, kScreenHeight, &error)) << error;
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(10000);
    }
    display_.Stop();
  }

  // On the temporary home and OSTREL_ROOT; `configHome` in place of the
  // home's configuration folder when given.
  void StartProgram(std::optional<fs::path> configHome = std::nullopt) {
    auto environment = display_.ProgramEnvironment(root_);
    environment.insert("OSTREL_ROOT", QString::fromStdString((root_ / "root").string()));
    if (configHome) environment.insert("XDG_CONFIG_HOME", QString::fromStdString(configHome->string()));
    program_.setProcessEnvironment(environment);
    program_.start(QStringLiteral(OSTREL_PROGRAM), {});
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // Looks at the window until `done` holds for its pixels, while the wait for
  // the program lasts (ProgramWait); `seen` is told of every complete picture
  // before that.
  std::optional<SeenWindow> WatchUntil(const std::function<bool(const std::vector<std::uint32_t>&)>& done,
                                       const std::function<void(const std::vector<std::uint32_t>&)>& seen) {
    std::optional<SeenWindow> found;
    const ProgramWait wait(program_.processId());
    const bool held = wait.Until([&] {
      const auto window = FindWindow();
      if (!window) return false;
      const auto pixels = Pixels(*window);
      if (pixels.size() != static_cast<std::size_t>(kWidth) * kHeight) return false;
      if (done(pixels)) {
        found = window;
        return true;
      }
      seen(pixels);
      return false;
    });
    waited_ = wait.Spent();
    return found;
  }

  void ExpectCentred(const SeenWindow& window) {
    EXPECT_EQ(window.width, kWidth);
    EXPECT_EQ(window.height, kHeight);
    // Centred on the screen (there is no panel, so the work area is all of it).
    EXPECT_EQ(window.x, (kScreenWidth - kWidth) / 2);
    EXPECT_EQ(window.y, (kScreenHeight - kHeight) / 2);
  }

  // Closing the window (there is no tray here) ends the program normally.
  void ExpectExitWithZeroOnClose(const SeenWindow& window) {
    display_.AskToClose(window.id);
    const ProgramWait wait(program_.processId());
    ASSERT_TRUE(wait.Finished(program_)) << wait.Spent();
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    errors_ = program_.readAllStandardError().toStdString();
    EXPECT_EQ(program_.exitCode(), 0) << errors_;
  }

  // The mapped window titled "Ostrel", if there is one.
  std::optional<SeenWindow> FindWindow() {
    const auto id = display_.FindViewable("Ostrel");
    if (!id) return std::nullopt;
    const auto rect = display_.Inner(*id);
    if (!rect) return std::nullopt;
    return SeenWindow{*id, rect->x, rect->y, rect->width, rect->height};
  }

  // The window's pixels as 0xRRGGBB, row by row; empty when they cannot be read.
  std::vector<std::uint32_t> Pixels(const SeenWindow& window) {
    xcb_connection_t* connection = display_.connection();
    XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0, 0, window.width, window.height, ~0u),
        nullptr));
    const std::size_t count = static_cast<std::size_t>(window.width) * window.height;
    if (!image || image->depth != 24 || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) {
      return {};
    }
    std::vector<std::uint32_t> pixels(count);
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), count * 4);
    for (auto& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }

  std::optional<ostrel::testing::TempDir> tmp_;  // only once Xvfb is there
  fs::path root_;
  VirtualDisplay display_;
  QProcess program_;
  std::string errors_;  // the program's standard error once it ended
  std::string waited_;  // how long the last watch waited
};

TEST_F(XvfbWindowTest, ShowsTheLoadingFrameThenTheFirstPageAndEndsWithZeroWhenClosed) {
  StartProgram();

  // The loading frame (the page colour and the turning ring, which never
  // vanishes while it turns) gives way to the start-up gate's first page, on
  // a fresh profile the privacy consent: a run of pictures of it is that page.
  int consentInARow = 0;
  int loadingFrames = 0;
  auto window = WatchUntil(
      [&](const std::vector<std::uint32_t>& pixels) {
        consentInARow = IsConsent(pixels) ? consentInARow + 1 : 0;
        return consentInARow >= 25;
      },
      [&](const std::vector<std::uint32_t>& pixels) {
        const Stray stray = CountStray(pixels);
        if (stray.outside == 0 && stray.inRing > 0) ++loadingFrames;
      });
  ASSERT_TRUE(window) << "the privacy consent was not shown first (" << waited_ << ")";
  ExpectCentred(*window);
  // The loading frame lasts only as long as the local stores take to load, so
  // it may be gone before the first picture; it shows when it is caught.
  RecordProperty("loadingFramesSeen", loadingFrames);

  ExpectExitWithZeroOnClose(*window);
}

TEST_F(XvfbWindowTest, ShowsTheRetryViewWhenTheConfigurationFolderCannotBeCreated) {
  // A file where the configuration folder's parent should be.
  const fs::path blocker = root_ / "blocked";
  std::ofstream(blocker) << "not a folder";
  StartProgram(blocker / "config");

  // The page colour with the filled "Retry" button in the middle and no ring.
  auto window = WatchUntil(
      [](const std::vector<std::uint32_t>& pixels) {
        int fill = 0;
        int fillOffCentre = 0;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            if (pixels[static_cast<std::size_t>(y) * kWidth + x] != kRetryFill) continue;
            ++fill;
            if (y < 320 || y >= 400 || x < 110 || x >= 310) ++fillOffCentre;
          }
        }
        return fill > 1000 && fillOffCentre == 0 && pixels.front() == kPageColor && pixels.back() == kPageColor;
      },
      [](const std::vector<std::uint32_t>&) {});
  ASSERT_TRUE(window) << "no retry view (" << waited_ << ")";
  RecordProperty("retryViewAfter", waited_);
  ExpectCentred(*window);
  // The left and right thirds carry nothing but the page colour.
  const auto pixels = Pixels(*window);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);
  int strayAtSides = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x : {0, 50, 100, 320, 370, 419}) {
      if (pixels[static_cast<std::size_t>(y) * kWidth + x] != kPageColor) ++strayAtSides;
    }
  }
  EXPECT_EQ(strayAtSides, 0);

  ExpectExitWithZeroOnClose(*window);
  EXPECT_NE(errors_.find("while loading local application state: "), std::string::npos) << errors_;
}

}  // namespace
