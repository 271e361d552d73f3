// The real desktop program with the real UI library on a virtual X display:
// the window it opens, what it shows, and how it ends when the window closes.
// Skipped where no Xvfb is installed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr std::uint32_t kPageColor = 0xF4F9FC;
constexpr std::uint32_t kIndicatorColor = 0x1479A8;

struct Reply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using ReplyPtr = std::unique_ptr<T, Reply>;

// What the test sees of the program's top-level window.
struct SeenWindow {
  xcb_window_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class XvfbWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) GTEST_SKIP() << "no Xvfb on this machine";
    root_ = tmp_.emplace("ostrel-xvfb").path();

    // Xvfb picks a free display and writes its number to the descriptor given.
    server_.start(xvfb, {"-displayfd", "1", "-screen", "0",
                         QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight), "-nolisten", "tcp"});
    ASSERT_TRUE(server_.waitForStarted(30000));
    QElapsedTimer clock;
    clock.start();
    while (!server_.canReadLine() && clock.elapsed() < 30000) server_.waitForReadyRead(500);
    const QString number = QString::fromLatin1(server_.readLine()).trimmed();
    ASSERT_FALSE(number.isEmpty()) << "Xvfb did not report its display";
    display_ = ":" + number.toStdString();
    connection_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection_), 0);
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(10000);
    }
    if (connection_ != nullptr) xcb_disconnect(connection_);
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(10000)) server_.kill();
      server_.waitForFinished(10000);
    }
  }

  void StartProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(root_.string());
    env.insert("DISPLAY", QString::fromStdString(display_));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", root);
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    program_.setProcessEnvironment(env);
    program_.start(QStringLiteral(OSTREL_PROGRAM), {});
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  xcb_atom_t Atom(const char* name) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::string Title(xcb_window_t window) {
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
  }

  // The mapped top-level window titled "Ostrel", if there is one.
  std::optional<SeenWindow> FindWindow() {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (Title(children[i]) != "Ostrel") continue;
      ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      ReplyPtr<xcb_get_geometry_reply_t> geometry(
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr));
      if (!geometry) continue;
      return SeenWindow{children[i], geometry->x, geometry->y, geometry->width, geometry->height};
    }
    return std::nullopt;
  }

  // The window's pixels as 0xRRGGBB, row by row; empty when they cannot be read.
  std::vector<std::uint32_t> Pixels(const SeenWindow& window) {
    ReplyPtr<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0, 0, window.width, window.height, ~0u),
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

  void AskToClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  std::optional<ostrel::testing::TempDir> tmp_;  // only once Xvfb is there
  fs::path root_;
  std::string display_;
  QProcess server_;
  QProcess program_;
  xcb_connection_t* connection_ = nullptr;
};

TEST_F(XvfbWindowTest, ShowsTheBootstrapFrameCentredAndEndsWithZeroWhenClosed) {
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

  // The page colour everywhere but the 30 x 30 progress ring in the middle.
  ASSERT_EQ(pixels.size(), 420u * 720u);
  int ringPixels = 0;
  int strayPixels = 0;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 420; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * 420 + x];
      const bool inRing = x >= 195 && x < 225 && y >= 345 && y < 375;
      if (p == kIndicatorColor && inRing) ++ringPixels;
      if (p != kPageColor && !inRing) ++strayPixels;
    }
  }
  EXPECT_GT(ringPixels, 0);
  EXPECT_EQ(strayPixels, 0);

  // Closing the window ends the program normally.
  AskToClose(window->id);
  ASSERT_TRUE(program_.waitForFinished(30000));
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0) << program_.readAllStandardError().toStdString();
}

}  // namespace
