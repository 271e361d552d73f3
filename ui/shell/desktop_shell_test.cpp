/*
 * Tests the window side of the shell: waiting for and preparing the window, close handling with
 * the one-time tray hint, bringing the window forward on controller events, and toggling from the
 * tray's left click. It also tests the single connect-on-launch attempt. The fixture's fakes
 * record window and tray calls, and hold state such as visible, focused, minimized and
 * trayAvailable. Time moves only through the fake time source.
 */
#include "ui/shell/desktop_shell.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/foundation/navigator.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/links/deep_link_service.h"
#include "ui/shell/testing/shell_test_env.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::runLoopUntil;

const QString kHintKey = prefkeys::name(prefkeys::kDesktopTrayHintShown);

class DesktopShellWindowTest : public testing::ShellTest {
 public:
  // Prepares the window and clears the call log, so a test sees only the calls it causes.
  void initWindow() {
    makeShell();
    auto init = shell->initWindow();
    ASSERT_EQ(window.count("setPreventClose"), 1);
    window.calls.clear();
  }
  // A navigator under the application's key, with one screen on it.
  void mountScreen() {
    testing::useBuildAssetFolder();
    navigator = std::make_unique<Navigator>(&DeepLinkService::navigatorKey, time);
    navigator->resize(420, 720);
    navigator->push(new QLabel("home"));
    navigator->show();
  }
  PetDialog* shownDialog() const { return navigator->currentRoute()->findChild<PetDialog*>(); }

  std::unique_ptr<Navigator> navigator;
};

// Not ready for 500 ms: nothing is set. Once ready, the next 50 ms poll lets preparation run;
// --autostart changes nothing.
TEST_F(DesktopShellWindowTest, InitWindowWaitsForTheWindowThenPreparesIt) {
  windowReady = false;
  makeShell();
  auto init = shell->initWindow({"--autostart"});
  time.advance(500ms);
  EXPECT_EQ(window.count("setTitle"), 0);
  windowReady = true;
  time.advance(50ms);
  EXPECT_TRUE(window.calls.contains("setTitle(Ostrel)"));
  EXPECT_TRUE(window.calls.contains("setPreventClose(true)"));
  EXPECT_EQ(minimumSize.value("width").toDouble(), 380);
  EXPECT_EQ(minimumSize.value("height").toDouble(), 600);
  EXPECT_GT(minimumSize.value("devicePixelRatio").toDouble(), 0);
  // The window's events now reach the shell.
  window.channel.Emit("blur");
  EXPECT_EQ(shell->_lastBlurAt, time.now());
}

// The hint flag is stored and the window is still visible while the dialog shows. The window hides
// only after OK; a second close hides without pushing a dialog.
TEST_F(DesktopShellWindowTest, FirstCloseRecordsAndShowsTheHintThenHides) {
  mountScreen();
  initWindow();
  window.channel.Emit("close");
  ASSERT_TRUE(runLoopUntil([&] { return shownDialog() != nullptr; }));
  // Recorded before the dialog came up, and still showing.
  EXPECT_EQ(prefs->getBool(kHintKey), true);
  EXPECT_TRUE(visible);
  QStringList texts;
  for (QLabel* label : shownDialog()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.join('\n').contains(">Ostrel is still running<")) << texts.join('\n').toStdString();
  EXPECT_TRUE(texts.join('\n').contains("Ostrel keeps working in the system tray."));
  EXPECT_EQ(shownDialog()->confirmButton()->text(), "OK");
  shownDialog()->confirmButton()->click();
  ASSERT_TRUE(runLoopUntil([&] { return !visible; }));
  EXPECT_TRUE(runLoopUntil([&] { return storedBool(kHintKey) == true; }));

  // Later closes hide at once, without a dialog.
  visible = true;
  window.channel.Emit("close");
  EXPECT_TRUE(runLoopUntil([&] { return !visible; }));
  EXPECT_EQ(navigator->depth(), 1);
}

// With no screen mounted, the close hides at once but still sets the flag, so a later close shows
// no dialog even with a screen.
TEST_F(DesktopShellWindowTest, HintSkippedForGoodWithoutAMountedScreen) {
  initWindow();
  window.channel.Emit("close");
  ASSERT_TRUE(runLoopUntil([&] { return !visible; }));
  EXPECT_EQ(prefs->getBool(kHintKey), true);

  mountScreen();
  visible = true;
  window.channel.Emit("close");
  ASSERT_TRUE(runLoopUntil([&] { return !visible; }));
  EXPECT_EQ(shownDialog(), nullptr);
}

// stopGate is opened beforehand, so the quit caused by the close completes synchronously. Once
// _exiting is set, a further close makes no call.
TEST_F(DesktopShellWindowTest, WithoutATrayCloseQuitsAndAfterQuitCloseDoesNothing) {
  trayAvailable = false;
  stopGate.complete();
  initWindow();
  window.channel.Emit("close");
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(shell->_exiting);
  EXPECT_EQ(tray.count("destroy"), 1);
  EXPECT_EQ(window.calls, (QStringList{"setPreventClose(false)", "destroy"}));

  window.calls.clear();
  tray.calls.clear();
  window.channel.Emit("close");
  EXPECT_TRUE(window.calls.isEmpty());
  EXPECT_TRUE(tray.calls.isEmpty());
}

// Server changes and review prompts are ignored. Any other event runs isMinimized, restore, show
// and focus in that order. After detachHome the stream no longer reaches the shell.
TEST_F(DesktopShellWindowTest, ControllerEventsBringTheWindowForwardExceptTwo) {
  initWindow();
  testing::FakeShellHome home;
  shell->attachHome(&home, [] {});
  visible = false;
  minimized = true;
  home.stream.add(ServerChangedEvent());
  home.stream.add(ReviewPromptEvent());
  EXPECT_FALSE(window.calls.contains("show"));
  home.stream.add(DeviceLimitEvent(3));
  EXPECT_EQ(window.calls.mid(window.calls.indexOf("isMinimized")),
            (QStringList{"isMinimized", "restore", "show", "focus"}));
  window.calls.clear();
  home.stream.add(SessionExpiredEvent());
  EXPECT_TRUE(window.calls.contains("show"));

  // Unbound: its events no longer reach the shell.
  shell->detachHome(&home);
  window.calls.clear();
  home.stream.add(ConnectErrorEvent(true));
  EXPECT_FALSE(window.calls.contains("show"));
}

// The blur cases straddle the 400 ms limit: 399 ms still hides and 400 ms shows. A hidden window
// always shows; a visible, unfocused window with no recent blur is behind others and shows.
TEST_F(DesktopShellWindowTest, LeftClickHidesAWindowInFrontAndShowsOtherwise) {
  struct Case {
    const char* name;
    bool visible, focused;
    std::optional<std::chrono::milliseconds> blurredAgo;
    bool hides;
  };
  const Case cases[] = {
      {"focused", true, true, std::nullopt, true},
      {"just blurred by the click", true, false, 399ms, true},
      {"blurred long ago", true, false, 400ms, false},
      {"hidden", false, false, 10ms, false},
      {"behind others", true, false, std::nullopt, false},
  };
  initWindow();
  // initTray subscribes to the tray, so the mouseDown events below reach the shell.
  auto listen = shell->initTray();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell->_lastBlurAt.reset();
    if (c.blurredAgo) {
      window.channel.Emit("blur");
      time.advance(*c.blurredAgo);
    }
    visible = c.visible;
    focused = c.focused;
    window.calls.clear();
    tray.channel.Emit("mouseDown");
    EXPECT_EQ(window.calls.contains("hide"), c.hides);
    EXPECT_EQ(window.calls.contains("show"), !c.hides);
    EXPECT_EQ(visible, !c.hides);
  }
  // Button releases do nothing.
  window.calls.clear();
  tray.channel.Emit("mouseUp");
  tray.channel.Emit("rightMouseUp");
  EXPECT_TRUE(window.calls.isEmpty());
}

// ---- Connect on launch ----

class DesktopShellAutoConnectTest : public testing::ShellTest {
 public:
  // The switch is on before the shell exists.
  void SetUp() override {
    auto on = prefs->setBool(prefkeys::name(prefkeys::kDesktopConnectOnLaunch), true);
    makeShell();
  }
  void attach(testing::FakeShellHome& home) {
    shell->attachHome(&home, [this] { ++connects; });
  }
  int connects = 0;
};

// Exactly one connect at 2000 ms after one engine question. The second attach in the same shell
// connects no more.
TEST_F(DesktopShellAutoConnectTest, ConnectsOnceTwoSecondsAfterTheFirstAttach) {
  testing::FakeShellHome home;
  attach(home);
  time.advance(1999ms);
  EXPECT_EQ(connects, 0);
  time.advance(1ms);
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(runningQuestions, 1);

  // A home screen built again in this process does not connect again.
  shell->detachHome(&home);
  testing::FakeShellHome again;
  attach(again);
  time.advance(5s);
  EXPECT_EQ(connects, 1);
}

// Each case changes things at 1 s, midway through the 2 s delay. A fresh shell per case resets the
// one-try flag. Blocked and a failed engine question still connect; a running engine, a busy
// phase, or a replaced or removed binding do not. The replacing controller's action (+100) is
// never called either.
TEST_F(DesktopShellAutoConnectTest, NotWhenRunningBusyOrReplaced) {
  struct Case {
    const char* name;
    std::function<void(DesktopShellAutoConnectTest&, testing::FakeShellHome&)> meanwhile;
    int want;
  };
  const Case cases[] = {
      {"engine runs", [](auto& t, auto&) { t.engineRunning = true; }, 0},
      {"question fails: not running", [](auto& t, auto&) { t.engineQuestionFails = true; }, 1},
      {"connecting", [](auto&, auto& h) { h.current = VudEdePhase::connecting; }, 0},
      {"connected", [](auto&, auto& h) { h.current = VudEdePhase::connected; }, 0},
      {"disconnecting", [](auto&, auto& h) { h.current = VudEdePhase::disconnecting; }, 0},
      {"blocked", [](auto&, auto& h) { h.current = VudEdePhase::blocked; }, 1},
      {"another controller bound",
       [](auto& t, auto&) {
         static testing::FakeShellHome other;
         t.shell->attachHome(&other, [&t] { t.connects += 100; });
       },
       0},
      {"unbound", [](auto& t, auto& h) { t.shell->detachHome(&h); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeShell();
    connects = 0;
    engineRunning = false;
    engineQuestionFails = false;
    testing::FakeShellHome home;
    attach(home);
    time.advance(1s);
    c.meanwhile(*this, home);
    time.advance(1s);
    EXPECT_EQ(connects, c.want);
    shell.reset();
  }
}

// With the switch off at the first attach, the one try is used up: switching it on and attaching
// again neither connects nor asks the engine.
TEST_F(DesktopShellAutoConnectTest, TheSwitchOffStillUsesUpTheOneTry) {
  auto off = shell->setConnectOnLaunch(false);
  EXPECT_FALSE(testing::awaitTask(shell->connectOnLaunch()));
  testing::FakeShellHome home;
  attach(home);
  auto on = shell->setConnectOnLaunch(true);
  shell->detachHome(&home);
  attach(home);
  time.advance(10s);
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(runningQuestions, 0);
}

}  // namespace
}  // namespace ostrel::ui
