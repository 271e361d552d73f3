/*
 * Checks Win32Window against a fake screen that each test installs through ScopedScreen. The fake
 * screen fixes the DPI and work area and records the DPI queries. The tests cover scaling at
 * creation, centring and shrinking, the live count and class registration, and caption attributes.
 * They also cover content layout and whether closing ends the message loop.
 */
#include "runner/win32_window.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "platform/window/test_application.h"

namespace ostrel::runner {
namespace {

using win::FakeScreen;
using win::Rect;
using win::ScopedScreen;

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { win::TestApplication(); }
  // Flushes deleteLater queues so no widget leaks into the next test.
  void TearDown() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(Win32WindowTest, CreatedAtTheMonitorsScaleTruncated) {
  struct Case {
    unsigned dpi;
    Rect want;
  };
  // At 144 DPI the factor is 1.5. Origin 10 becomes 15 and 420 by 720 becomes 630 by 1080, which
  // gives right 645 and bottom 1095.
  const Case cases[] = {
      {96, Rect{10, 10, 430, 730}},
      {120, Rect{12, 12, 537, 912}},  // 12.5 truncated
      {144, Rect{15, 15, 645, 1095}},
  };
  for (const auto& c : cases) {
    auto screen = std::make_shared<FakeScreen>(c.dpi, Rect{0, 0, 3840, 2160});
    ScopedScreen scoped(screen);
    Win32Window window;
    ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
    // The unscaled origin decides the monitor.
    ASSERT_FALSE(screen->dpiQueries().empty());
    EXPECT_EQ(screen->dpiQueries().front(), (win::Point{10, 10}));
    EXPECT_EQ(win::GetWindowRect(window.GetHandle()), c.want) << c.dpi;
    EXPECT_EQ(win::GetWindowTitle(window.GetHandle()), "Ostrel");
    // Opening leaves the window hidden; RevealWindow is what shows it.
    EXPECT_FALSE(win::IsWindowVisible(window.GetHandle()));
  }
}

TEST_F(Win32WindowTest, CentresOnTheWorkAreaAndShrinksToIt) {
  struct Case {
    unsigned dpi;
    Rect workArea;
    Rect want;
  };
  // First row: (1920 - 420) / 2 = 750 and (1040 - 720) / 2 = 160. The last row's work area starts
  // at 100, 50, so x is 100 + 225 = 325.
  const Case cases[] = {
      {96, Rect{0, 0, 1920, 1040}, Rect{750, 160, 1170, 880}},
      {144, Rect{0, 0, 1080, 600}, Rect{225, 0, 855, 600}},
      {144, Rect{100, 50, 1180, 650}, Rect{325, 50, 955, 650}},
  };
  for (const auto& c : cases) {
    ScopedScreen scoped(std::make_shared<FakeScreen>(c.dpi, c.workArea));
    Win32Window window;
    ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
    window.CenterOnPrimaryWorkArea();
    EXPECT_EQ(win::GetWindowRect(window.GetHandle()), c.want);
  }
}

TEST_F(Win32WindowTest, NoWorkAreaOrNoWindowLeavesItAlone) {
  // The screen has no work area. The unopened window checks the early return when there is no
  // handle.
  ScopedScreen scoped(std::make_shared<FakeScreen>(96, std::nullopt));
  Win32Window unopened;
  unopened.CenterOnPrimaryWorkArea();
  Win32Window window;
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  window.CenterOnPrimaryWorkArea();
  // Unchanged from its creation at 96 DPI.
  EXPECT_EQ(win::GetWindowRect(window.GetHandle()), (Rect{10, 10, 430, 730}));
}

TEST_F(Win32WindowTest, LiveCountAndClassRegistration) {
  ScopedScreen scoped(std::make_shared<FakeScreen>(96, Rect{0, 0, 1920, 1080}));
  // The count is compared with its starting value rather than with zero.
  const int before = Win32Window::LiveCount();
  EXPECT_FALSE(Win32Window::IsClassRegistered());
  {
    Win32Window first;
    EXPECT_EQ(Win32Window::LiveCount(), before + 1);
    // Constructing an object registers nothing; OpenWindow does.
    EXPECT_FALSE(Win32Window::IsClassRegistered());
    ASSERT_TRUE(first.OpenWindow("a", {0, 0}, {100, 100}));
    EXPECT_TRUE(win::IsWindowClassRegistered(Win32Window::kWindowClassName));
    {
      Win32Window second;
      ASSERT_TRUE(second.OpenWindow("b", {0, 0}, {100, 100}));
      EXPECT_EQ(Win32Window::LiveCount(), before + 2);
    }
    // One window is left, so the class stays.
    EXPECT_TRUE(Win32Window::IsClassRegistered());
    first.CloseWindow();
    EXPECT_EQ(first.GetHandle(), nullptr);
    // Closing keeps the class while its object lives. The destructor's CloseWindow runs after the
    // count drops, and that is what releases the class.
    EXPECT_TRUE(Win32Window::IsClassRegistered());
  }
  EXPECT_EQ(Win32Window::LiveCount(), before);
  EXPECT_FALSE(Win32Window::IsClassRegistered());
  EXPECT_FALSE(win::IsWindowClassRegistered(Win32Window::kWindowClassName));
}

TEST_F(Win32WindowTest, CaptionColoursOnCreationAndOnAccentChange) {
  ScopedScreen scoped(std::make_shared<FakeScreen>(96, Rect{0, 0, 1920, 1080}));
  Win32Window window;
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  using Log = std::vector<std::pair<unsigned, std::uint32_t>>;
  // Dark mode is turned off first, then the caption colour is set, then the text colour, in that
  // order.
  const Log once{{20, 0}, {35, 0xE8D5A9}, {36, 0x4A3622}};
  EXPECT_EQ(win::CaptionAttributeLog(window.GetHandle()), once);
  // A colour-scheme change repeats the same three settings.
  win::SendWindowMessage(window.GetHandle(), win::Message::ColorizationChanged, 0, 0);
  Log twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(win::CaptionAttributeLog(window.GetHandle()), twice);
}

TEST_F(Win32WindowTest, ContentFollowsTheClientAreaAndTheDpiSuggestion) {
  ScopedScreen scoped(std::make_shared<FakeScreen>(96, Rect{0, 0, 1920, 1080}));
  Win32Window window;
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  auto* content = new QWidget();
  window.AttachContentView(content);
  EXPECT_EQ(window.GetContentHandle(), content);
  EXPECT_EQ(content->parentWidget(), window.GetHandle());
  const Rect client = window.GetClientArea();
  EXPECT_EQ(content->geometry(), QRect(0, 0, client.width(), client.height()));

  // A 630 by 1080 suggestion, as at 144 DPI. The window takes it exactly, and the Size message
  // then stretches the content to the new client area.
  const Rect suggested{40, 50, 40 + 630, 50 + 1080};
  win::SendWindowMessage(window.GetHandle(), win::Message::DpiChanged, 144, reinterpret_cast<win::LParam>(&suggested));
  EXPECT_EQ(win::GetWindowRect(window.GetHandle()), suggested);
  win::SendWindowMessage(window.GetHandle(), win::Message::Size, win::kSizeRestored, 0);
  const Rect larger = window.GetClientArea();
  EXPECT_EQ(content->size(), QSize(larger.width(), larger.height()));
}

TEST_F(Win32WindowTest, DestructionEndsTheLoopOnlyWithExitOnClose) {
  ScopedScreen scoped(std::make_shared<FakeScreen>(96, Rect{0, 0, 1920, 1080}));
  Win32Window window;
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  window.SetExitOnClose(true);
  window.RevealWindow();
  EXPECT_TRUE(win::IsWindowVisible(window.GetHandle()));
  QWidget* native = window.GetHandle();
  // Closing from inside the loop triggers Destroy, which posts quit code 0.
  QTimer::singleShot(0, [native] { native->close(); });
  EXPECT_EQ(win::RunMessageLoop(), 0);
  EXPECT_EQ(window.GetHandle(), nullptr);

  Win32Window quiet;
  ASSERT_TRUE(quiet.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  quiet.CloseWindow();
  bool quitSeen = false;
  // Exit code 7 shows that the earlier CloseWindow posted no quit. quitSeen shows the loop ran the
  // zero-delay timer first.
  QTimer::singleShot(50, [&] { win::PostQuitMessage(7); });
  QTimer::singleShot(0, [&] { quitSeen = true; });
  EXPECT_EQ(win::RunMessageLoop(), 7);  // no quit of code 0 was posted by the close
  EXPECT_TRUE(quitSeen);
}

}  // namespace
}  // namespace ostrel::runner
