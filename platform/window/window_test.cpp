/*
 * Tests the window layer through a class whose procedure, RecordingProcedure, logs each message
 * into the shared seen list and then passes it to DefaultWindowProcedure. Every fixture test
 * starts with an empty log, an accepting NcCreate answer and a freshly registered TEST_CLASS.
 * TearDown unregisters the class and runs deferred deletions, so destroyed widgets are gone before
 * the next test. ScreenTest swaps in a fake screen to check DPI lookups.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/window/test_application.h"

namespace ostrel::platform::window {
namespace {

// One call to the procedure, kept so tests can check both which messages came and what they
// carried.
struct Seen {
  Message message;
  WParam wParam;
  LParam lParam;
};

// What the test procedure saw, and what it answers to NcCreate.
std::vector<Seen> seen;
LResult ncCreateAnswer = 1;
Rect lastSuggested;

LResult RecordingProcedure(WindowHandle window, Message message, WParam wParam, LParam lParam) {
  seen.push_back({message, wParam, lParam});
  if (message == Message::NcCreate) {
    // At NcCreate the lParam is the creation parameter, so storing it makes GetWindowUserData
    // return the pointer given to CreateTopLevelWindow. Answering 0 here makes the creation fail.
    SetWindowUserData(window, reinterpret_cast<void*>(lParam));
    return ncCreateAnswer;
  }
  // For DpiChanged the lParam points at the suggested window rectangle, which is copied before the
  // message returns.
  if (message == Message::DpiChanged) lastSuggested = *reinterpret_cast<const Rect*>(lParam);
  return DefaultWindowProcedure(window, message, wParam, lParam);
}

bool Saw(Message message) {
  for (const auto& s : seen) {
    if (s.message == message) return true;
  }
  return false;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    seen.clear();
    // Reset because RefusedNcCreateFailsTheCreation sets it to 0, and the global outlives that
    // test.
    ncCreateAnswer = 1;
    ASSERT_TRUE(RegisterWindowClass({"TEST_CLASS", 0, RecordingProcedure, 0, Cursor::Arrow}));
  }
  void TearDown() override {
    UnregisterWindowClass("TEST_CLASS");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  int parameter_ = 7;
};

TEST_F(WindowTest, ClassRegistry) {
  // A second registration of a name is refused, and so is a class without a procedure.
  EXPECT_FALSE(RegisterWindowClass({"TEST_CLASS", 0, RecordingProcedure, 0, Cursor::Arrow}));
  EXPECT_FALSE(RegisterWindowClass({"NO_PROCEDURE", 0, nullptr, 0, Cursor::Arrow}));
  EXPECT_TRUE(IsWindowClassRegistered("TEST_CLASS"));
  EXPECT_TRUE(UnregisterWindowClass("TEST_CLASS"));
  EXPECT_FALSE(UnregisterWindowClass("TEST_CLASS"));
  // With the class unregistered, creation finds no class and gives null. The class is registered
  // again so TearDown still has one to remove.
  EXPECT_EQ(CreateTopLevelWindow("TEST_CLASS", "t", kStyleOverlappedWindow, 0, 0, 10, 10, nullptr), nullptr);
  ASSERT_TRUE(RegisterWindowClass({"TEST_CLASS", 0, RecordingProcedure, 0, Cursor::Arrow}));
}

TEST_F(WindowTest, CreatesHiddenWindowAfterNcCreateWithTheParameter) {
  WindowHandle window =
      CreateTopLevelWindow("TEST_CLASS", "Title", kStyleOverlappedWindow, 30, 40, 200, 100, &parameter_);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().message, Message::NcCreate);
  EXPECT_EQ(GetWindowUserData(window), &parameter_);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetWindowTitle(window), "Title");
  // The rectangle is left, top, right, bottom: 30 + 200 = 230 and 40 + 100 = 140. The client area
  // may be narrower than 200 because of the frame.
  EXPECT_EQ(GetWindowRect(window), (Rect{30, 40, 230, 140}));
  const Rect client = GetClientRect(window);
  EXPECT_EQ(client.left, 0);
  EXPECT_GT(client.width(), 150);
  EXPECT_LE(client.width(), 200);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, RefusedNcCreateFailsTheCreation) {
  ncCreateAnswer = 0;
  EXPECT_EQ(CreateTopLevelWindow("TEST_CLASS", "t", kStyleOverlappedWindow, 0, 0, 10, 10, nullptr), nullptr);
}

TEST_F(WindowTest, CloseReachesTheProcedureAndTheDefaultDestroys) {
  WindowHandle window = CreateTopLevelWindow("TEST_CLASS", "t", kStyleOverlappedWindow, 0, 0, 100, 100, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, ShowCommand::ShowNormal);
  EXPECT_TRUE(IsWindowVisible(window));
  seen.clear();
  // Closing reaches the procedure as Close, and the default handling destroys the window.
  // Afterwards the handle no longer counts as a window and its user data is cleared.
  window->close();
  EXPECT_TRUE(Saw(Message::Close));
  EXPECT_TRUE(Saw(Message::Destroy));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(GetWindowUserData(window), nullptr);
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowTest, QtEventsArriveAsMessages) {
  WindowHandle window = CreateTopLevelWindow("TEST_CLASS", "t", kStyleOverlappedWindow, 0, 0, 100, 100, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, ShowCommand::Show);
  seen.clear();

  SetWindowPosition(window, Rect{5, 6, 305, 206}, kNoZOrder | kNoActivate);
  EXPECT_EQ(GetWindowRect(window), (Rect{5, 6, 305, 206}));
  const Rect client = GetClientRect(window);
  // Size may arrive after SetWindowPosition returns, so events are pumped until it is logged. Its
  // lParam packs the client width in the low word and the height in the high word.
  ProcessEventsUntil([] { return Saw(Message::Size); });
  const auto size = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == Message::Size; });
  ASSERT_NE(size, seen.end());
  EXPECT_EQ(size->wParam, kSizeRestored);
  EXPECT_EQ(LowWord(size->lParam), client.width());
  EXPECT_EQ(HighWord(size->lParam), client.height());

  // Qt announces font and palette changes from a running loop.
  seen.clear();
  QTimer::singleShot(0, [] {
    QApplication::setFont(QFont(QStringLiteral("Serif"), 17));
    QApplication::setPalette(QPalette(Qt::darkGreen));
    // Posting quit inside the timer ends RunMessageLoop only after both changes have been
    // announced.
    PostQuitMessage(0);
  });
  RunMessageLoop();
  EXPECT_TRUE(Saw(Message::FontChange));
  EXPECT_TRUE(Saw(Message::ColorizationChanged));
  DestroyWindow(window);
}

TEST_F(WindowTest, DpiChangeSuggestsTheScaledRectangle) {
  auto screen = std::make_shared<FakeScreen>(96, Rect{0, 0, 1920, 1080});
  ScopedScreen scoped(screen);
  WindowHandle window = CreateTopLevelWindow("TEST_CLASS", "t", kStyleOverlappedWindow, 10, 20, 400, 200, nullptr);
  ASSERT_NE(window, nullptr);

  seen.clear();
  CheckWindowDpi(window);
  EXPECT_FALSE(Saw(Message::DpiChanged));

  screen->SetDpi(144);
  CheckWindowDpi(window);
  const auto dpi = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == Message::DpiChanged; });
  ASSERT_NE(dpi, seen.end());
  // 144 / 96 = 1.5, so the size grows to 600 x 300 while the top-left corner stays at 10, 20.
  EXPECT_EQ(dpi->wParam, 144u);
  EXPECT_EQ(lastSuggested, (Rect{10, 20, 610, 320}));  // 400 x 200 at 1.5
  DestroyWindow(window);
}

TEST_F(WindowTest, CaptionAttributesAreRecordedInOrder) {
  WindowHandle window = CreateTopLevelWindow("TEST_CLASS", "t", kStyleOverlappedWindow, 0, 0, 10, 10, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(SetCaptionAttribute(window, 35, 0xE8D5A9));
  EXPECT_TRUE(SetCaptionAttribute(window, 36, 0x4A3622));
  EXPECT_EQ(CaptionAttributeLog(window),
            (std::vector<std::pair<unsigned, std::uint32_t>>{{35, 0xE8D5A9}, {36, 0x4A3622}}));
  DestroyWindow(window);
  EXPECT_FALSE(SetCaptionAttribute(window, 35, 0));
}

TEST_F(WindowTest, QuitPostedBeforeTheLoopEndsItWithItsCode) {
  PostQuitMessage(3);
  // A quit posted before the loop starts is still seen, and its code becomes the loop's result.
  EXPECT_EQ(RunMessageLoop(), 3);
}

TEST(ScreenTest, FakeScreenAndScopedReplacement) {
  TestApplication();
  auto fake = std::make_shared<FakeScreen>(120, Rect{0, 0, 800, 600});
  {
    ScopedScreen scoped(fake);
    // Inside the scope the fake answers DPI queries and records each point asked about.
    EXPECT_EQ(DpiForPoint(Point{10, 10}), 120u);
    EXPECT_EQ(fake->dpiQueries(), (std::vector<Point>{{10, 10}}));
    EXPECT_EQ(CurrentScreen().WorkAreaFor(Rect{}), (Rect{0, 0, 800, 600}));
  }
  // Once the scope ends, the current screen is the Qt-backed one again, and the same object on
  // each call.
  EXPECT_EQ(&CurrentScreen(), &CurrentScreen());
  EXPECT_NE(dynamic_cast<const QtScreen*>(&CurrentScreen()), nullptr);
}

}  // namespace
}  // namespace ostrel::platform::window
