/*
 * Checks that ControllerShellHome lets the shell follow a controller shaped like the home
 * screen's. Toggling through the adapter changes the tray icon, and an event on the controller's
 * stream reaches the shell.
 */
#include "ui/shell/shell_home.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/shell/testing/shell_test_env.h"

namespace ostrel::ui {
namespace {

// A controller shaped like the home screen's: an Observable with a phase, an
// event stream and an asynchronous toggle.
class TogglingController : public Observable {
 public:
  VudEdePhase phase() const { return _phase; }
  EventStream<VudEdeEvent>& events() { return _events; }
  // Flips between connected and disconnected and notifies synchronously, before the task
  // completes.
  QCoro::Task<void> toggle() {
    _phase = _phase == VudEdePhase::connected ? VudEdePhase::disconnected : VudEdePhase::connected;
    emit changed();
    co_return;
  }

 private:
  VudEdePhase _phase = VudEdePhase::disconnected;
  EventStream<VudEdeEvent> _events;
};

class ControllerShellHomeTest : public testing::ShellTest {};

TEST_F(ControllerShellHomeTest, TheShellFollowsAnAdaptedController) {
  TogglingController controller;
  ControllerShellHome<TogglingController> home(controller);
  makeShell();
  auto init = shell->initTray();
  shell->attachHome(&home, [] {});
  // The adapter drops the returned task. The assertions rely on the toggle's body having run by
  // the time toggle() returns.
  home.toggle();
  EXPECT_EQ(home.phase(), VudEdePhase::connected);
  EXPECT_EQ(shell->_lastTray->iconAsset, kTrayConnectedIcon);
  visible = false;
  // A session-expired event from the bound controller's stream makes the shell show the window.
  controller.events().add(SessionExpiredEvent());
  EXPECT_TRUE(visible);
}

}  // namespace
}  // namespace ostrel::ui
