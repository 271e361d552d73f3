/*
 * Checks lifecycleStateFor across Qt states and window visibility, then the process-wide reading
 * with a real window that is minimised, hidden and shown again, and a second window. It also
 * checks that setForTests overrides the application state, and that a listener is dropped once its
 * context object is destroyed.
 */
#include "ui/foundation/app_lifecycle.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// With no window shown the result is hidden, except that suspended stays paused, because suspended
// is checked first.
TEST(AppLifecycleMappingTest, QtsStateAndTheWindowsGiveOneReading) {
  struct Case {
    Qt::ApplicationState app;
    bool windowShown;
    AppLifecycleState expected;
  };
  const Case cases[] = {
      {Qt::ApplicationActive, true, AppLifecycleState::resumed},
      {Qt::ApplicationInactive, true, AppLifecycleState::inactive},
      {Qt::ApplicationHidden, true, AppLifecycleState::hidden},
      {Qt::ApplicationSuspended, true, AppLifecycleState::paused},
      {Qt::ApplicationActive, false, AppLifecycleState::hidden},
      {Qt::ApplicationInactive, false, AppLifecycleState::hidden},
      {Qt::ApplicationSuspended, false, AppLifecycleState::paused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lifecycleStateFor(c.app, c.windowShown), c.expected) << int(c.app) << " " << c.windowShown;
  }
}

class AppLifecycleTest : public testing::QtAppTest {
 protected:
  // Each test starts with one shown 200×200 window, so the reading begins with a window on screen.
  AppLifecycleTest() {
    window.resize(200, 200);
    window.show();
    settle();
  }
  // Clears the override, so the next test reads Qt's own state.
  ~AppLifecycleTest() override { AppLifecycle::resetForTests(); }

  // One round is enough: a window's Show, Hide or state change queues a zero-delay re-read, which
  // this round runs.
  static void settle() { QCoreApplication::processEvents(); }
  static AppLifecycleState now() { return AppLifecycle::state().value(); }

  QWidget window;
};

TEST_F(AppLifecycleTest, FollowsTheApplicationAndItsWindows) {
  // setForTests re-reads at once, so no settle is needed after it.
  AppLifecycle::setForTests(Qt::ApplicationActive);
  EXPECT_EQ(now(), AppLifecycleState::resumed);
  std::vector<AppLifecycleState> heard;
  QObject listener;
  AppLifecycle::state().listen(&listener, [&](AppLifecycleState state) { heard.push_back(state); });

  AppLifecycle::setForTests(Qt::ApplicationInactive);
  EXPECT_EQ(now(), AppLifecycleState::inactive);

  // Every window minimised, then hidden: hidden whatever the application says.
  AppLifecycle::setForTests(Qt::ApplicationActive);
  window.showMinimized();
  settle();
  EXPECT_EQ(now(), AppLifecycleState::hidden);
  window.showNormal();
  settle();
  EXPECT_EQ(now(), AppLifecycleState::resumed);
  window.hide();
  settle();
  EXPECT_EQ(now(), AppLifecycleState::hidden);

  // Shown again and active: resumed.
  window.show();
  settle();
  EXPECT_EQ(now(), AppLifecycleState::resumed);

  // One notice per change.
  const std::vector<AppLifecycleState> expected = {
      AppLifecycleState::inactive, AppLifecycleState::resumed, AppLifecycleState::hidden,
      AppLifecycleState::resumed,  AppLifecycleState::hidden,  AppLifecycleState::resumed,
  };
  // The first notice comes from the switch to inactive; the resumed reading at the start came
  // before the listener was added, so it is not heard.
  EXPECT_EQ(heard, expected);
}

TEST_F(AppLifecycleTest, OneShownWindowIsEnoughAndSuspendedIsPaused) {
  AppLifecycle::setForTests(Qt::ApplicationActive);
  QWidget second;
  second.show();
  // While the second window shows, minimising the first changes nothing; the reading turns hidden
  // only when no program window is shown.
  window.showMinimized();
  settle();
  EXPECT_EQ(now(), AppLifecycleState::resumed) << "another window still shows";
  second.hide();
  settle();
  EXPECT_EQ(now(), AppLifecycleState::hidden);
  window.showNormal();
  AppLifecycle::setForTests(Qt::ApplicationSuspended);
  settle();
  EXPECT_EQ(now(), AppLifecycleState::paused);
  // An application state of hidden gives hidden even with a shown window, and the override applies
  // without a settle.
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  EXPECT_EQ(now(), AppLifecycleState::hidden);
}

TEST_F(AppLifecycleTest, AListenerWhoseContextWentIsNotCalled) {
  AppLifecycle::setForTests(Qt::ApplicationActive);
  int calls = 0;
  auto context = std::make_unique<QObject>();
  AppLifecycle::state().listen(context.get(), [&](AppLifecycleState) { ++calls; });
  AppLifecycle::setForTests(Qt::ApplicationInactive);
  EXPECT_EQ(calls, 1);
  context.reset();
  // After the context is destroyed, a real change (inactive to resumed) no longer calls the
  // listener, so the count stays at 1.
  AppLifecycle::setForTests(Qt::ApplicationActive);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ostrel::ui
