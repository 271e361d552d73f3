/*
 * Tests IosToolsShell against a virtual clock, a local lifecycle value and feature flags whose
 * fetch counts its calls. The cases cover a shell that is not engaged, the refresh cadence in the
 * foreground, dropping a selection the flags disallow, and teardown stopping both the timer and
 * the listeners. A last test checks ToolRouteScope lookup, its notices and ToolRouteInfo equality.
 */
#include "ui/tools/tools_shell.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/time_source.h"
#include "ui/tools/tool_route_scope.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class ToolsShellTest : public testing::QtAppTest {
 protected:
  // Each test gets a fresh fake preferences backend, because the flags read their stored switches
  // before fetching; it is removed in TearDown.
  void SetUp() override { Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>()); }
  void TearDown() override { Preferences::useBackend(nullptr); }

  // Runs the loop until the fetches so far have all started (the refresh
  // waits for the stored switches first).
  void settle(int expected) { testing::runLoopUntil([&] { return fetches == expected; }, 2000ms); }

  VirtualTime time;
  int fetches = 0;
  std::optional<Json> answer;
  // The fetch counts each call and returns the current answer, which stays empty in these tests;
  // fetches is the only thing most tests inspect.
  ToolFeatureFlags flags{[this]() -> QCoro::Task<std::optional<Json>> {
    ++fetches;
    co_return answer;
  }};
  // The value starts at resumed, but the shell reacts only to announcements, so no fetch happens
  // until one is made.
  ObservableValue<AppLifecycleState> lifecycle{AppLifecycleState::resumed};
};

TEST_F(ToolsShellTest, NotEngagedItShowsTheChildAndFollowsNothing) {
  auto* child = new QLabel("home");
  IosToolsShell shell(child, {.engaged = false, .flags = &flags, .time = &time, .lifecycle = &lifecycle});
  EXPECT_EQ(shell.child(), child);
  EXPECT_EQ(child->parentWidget(), &shell);
  // An unengaged shell never listened, so these notices and ten minutes of virtual time start no
  // fetch and leave no wake-up pending.
  for (AppLifecycleState state : {AppLifecycleState::hidden, AppLifecycleState::resumed}) lifecycle.announce(state);
  time.advance(10min);
  // The predicate never passes, so this just runs queued events for 50 ms.
  testing::runLoopUntil([] { return false; }, 50ms);
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(time.pendingWakeUps(), 0);
  EXPECT_FALSE(shell.refreshTimerActive());
}

TEST_F(ToolsShellTest, EngagedItRefreshesInTheForegroundEveryThirtySeconds) {
  IosToolsShell shell(new QLabel("home"), {.engaged = true, .flags = &flags, .time = &time, .lifecycle = &lifecycle});
  EXPECT_EQ(fetches, 0);  // nothing before a notice

  lifecycle.announce(AppLifecycleState::resumed);
  // Resumed refreshes at once, giving fetch 1; each 30 s advance then fires the timer exactly
  // once.
  settle(1);
  time.advance(30s);
  settle(2);
  time.advance(30s);
  settle(3);
  EXPECT_TRUE(shell.foreground());

  lifecycle.announce(AppLifecycleState::inactive);  // ignored: the timer runs on
  time.advance(30s);
  // The timer kept running through inactive, so the fourth fetch still comes.
  settle(4);

  for (AppLifecycleState away : {AppLifecycleState::hidden, AppLifecycleState::paused}) {
    lifecycle.announce(away);
    EXPECT_FALSE(shell.foreground());
    EXPECT_FALSE(shell.refreshTimerActive());
    // Five minutes would be ten intervals, so the count holding at 4 shows the timer was
    // cancelled, not just paused.
    time.advance(5min);
    testing::runLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(fetches, 4);
  }
  lifecycle.announce(AppLifecycleState::resumed);
  // Coming back to resumed refreshes at once, without waiting for an interval.
  settle(5);
}

TEST_F(ToolsShellTest, ASelectedToolSwitchedOffIsDropped) {
  IosToolsShell shell(new QLabel("home"), {.engaged = true, .flags = &flags, .time = &time, .lifecycle = &lifecycle});
  shell.selectTool(UtilityTool::ipCheck);
  // Turning off a different tool keeps ipCheck selected but still counts a rebuild. The
  // tools-enabled switch then disallows it, so two accepted changes make two rebuilds.
  flags._accept(Json::parse(R"({"ios_tool_speed_test":false})"));
  EXPECT_EQ(shell.selectedTool(), UtilityTool::ipCheck);
  flags._accept(Json::parse(R"({"ios_tools_enabled":false})"));
  EXPECT_EQ(shell.selectedTool(), std::nullopt);
  EXPECT_EQ(shell.rebuilds(), 2);
}

TEST_F(ToolsShellTest, DisposalStopsTheTimerAndTheListeners) {
  {
    IosToolsShell shell(new QLabel("home"), {.engaged = true, .flags = &flags, .time = &time, .lifecycle = &lifecycle});
    lifecycle.announce(AppLifecycleState::resumed);
    settle(1);
  }
  // The destructor's cancelTimer leaves the virtual clock with no pending wake-up.
  EXPECT_EQ(time.pendingWakeUps(), 0);
  lifecycle.announce(AppLifecycleState::hidden);
  lifecycle.announce(AppLifecycleState::resumed);
  flags._accept(Json::parse(R"({"ios_tools_enabled":false})"));
  time.advance(1min);
  testing::runLoopUntil([] { return false; }, 50ms);
  // None of the later notices, flag changes or time reached the destroyed shell, so the count
  // stays at the single fetch made while it lived.
  EXPECT_EQ(fetches, 1);
}

TEST(ToolRouteScopeTest, DependentsHearOnlyOfAnotherObservable) {
  testing::qtApp();
  ObservableValue<ToolRouteInfo> first;
  ObservableValue<ToolRouteInfo> second{ToolRouteInfo{true, "Amsterdam", "NL"}};
  auto* view = new QLabel("tool view");
  // The scope parents the view, so of() finds the observable from the view as well as from the
  // scope itself; a widget outside it gets null.
  ToolRouteScope scope(&first, view);
  EXPECT_EQ(ToolRouteScope::of(view), &first);
  EXPECT_EQ(ToolRouteScope::of(&scope), &first);
  QLabel outside;
  EXPECT_EQ(ToolRouteScope::of(&outside), nullptr);

  int dependentA = 0, dependentB = 0;
  QObject::connect(&scope, &ToolRouteScope::routeInfoReplaced, [&] { ++dependentA; });
  QObject::connect(&scope, &ToolRouteScope::routeInfoReplaced, [&] { ++dependentB; });
  // Setting the observable the scope already holds notifies no one; replacing it notifies each
  // dependent once.
  scope.setRouteInfo(&first);
  EXPECT_EQ(dependentA + dependentB, 0);
  scope.setRouteInfo(&second);
  EXPECT_EQ(dependentA, 1);
  EXPECT_EQ(dependentB, 1);
  EXPECT_EQ(ToolRouteScope::of(view)->value(), (ToolRouteInfo{true, "Amsterdam", "NL"}));

  // Equal infos are equal; the three fields each count.
  EXPECT_EQ((ToolRouteInfo{true, "A", "NL"}), (ToolRouteInfo{true, "A", "NL"}));
  EXPECT_NE((ToolRouteInfo{true, "A", "NL"}), (ToolRouteInfo{false, "A", "NL"}));
  // A missing city counts as a difference just like a changed flag or country.
  EXPECT_NE((ToolRouteInfo{true, "A", "NL"}), (ToolRouteInfo{true, std::nullopt, "NL"}));
  EXPECT_NE((ToolRouteInfo{true, "A", "NL"}), (ToolRouteInfo{true, "A", "DE"}));
}

}  // namespace
}  // namespace ostrel::ui
