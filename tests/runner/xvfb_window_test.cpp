// The real desktop program with the real UI library on a virtual X display:
// the window it opens, what it shows, and how it ends when the window closes.
// Skipped where no Xvfb is installed.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "tests/runner/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::VirtualDisplay;
using ostrel::testing::XReply;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr std::uint32_t kPageColor = 0xF4F9FC;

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

  void StartProgram() {
    program_.setProcessEnvironment(display_.ProgramEnvironment(root_));
    program_.start(QStringLiteral(OSTREL_PROGRAM), {});
    ASSERT_TRUE(program_.waitForStarted(10000));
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
};

TEST_F(XvfbWindowTest, ShowsThePageCentredAndEndsWithZeroWhenClosed) {
  StartProgram();

  // Shown on its first frame; painted once the page colour fills it.
  std::optional<SeenWindow> window;
  std::vector<std::uint32_t> pixels;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000) {
    window = FindWindow();
    if (window) pixels = Pixels(*window);
    if (!pixels.empty() && pixels.front() == kPageColor && pixels.back() == kPageColor) break;
    QThread::msleep(50);
  }
  ASSERT_TRUE(window) << "no window titled Ostrel was shown";
  EXPECT_EQ(window->width, 420);
  EXPECT_EQ(window->height, 720);
  // Centred on the screen (there is no panel, so the work area is all of it).
  EXPECT_EQ(window->x, (kScreenWidth - 420) / 2);
  EXPECT_EQ(window->y, (kScreenHeight - 720) / 2);

  // The bootstrap frame (the page colour with a 30 x 30 progress ring in the
  // middle) gives way to the application root as soon as the local state is
  // loaded, so either may be on screen: the page colour everywhere but where
  // the ring may be.
  ASSERT_EQ(pixels.size(), 420u * 720u);
  int strayPixels = 0;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 420; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * 420 + x];
      const bool inRing = x >= 195 && x < 225 && y >= 345 && y < 375;
      if (p != kPageColor && !inRing) ++strayPixels;
    }
  }
  EXPECT_EQ(strayPixels, 0);

  // Closing the window ends the program normally.
  display_.AskToClose(window->id);
  ASSERT_TRUE(program_.waitForFinished(30000));
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0) << program_.readAllStandardError().toStdString();
}

}  // namespace
