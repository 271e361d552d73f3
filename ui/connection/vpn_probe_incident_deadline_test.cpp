/*
 * Drives VpnProbeIncidentDeadline on a VirtualTime. It checks remaining and capped across the
 * budget, run finishing, timing out or refusing by what is left, and failures of the action
 * passing through, with no limit timer left armed afterwards.
 */
#include "ui/connection/vpn_probe_incident_deadline.h"

#include <gtest/gtest.h>
#include <optional>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::awaitTask;

TEST(VpnProbeIncidentDeadlineTest, RemainingAndCappedFollowTheStopwatch) {
  VirtualTime time;
  const VpnProbeIncidentDeadline deadline(time);
  struct Case {
    milliseconds elapsed;
    milliseconds remaining;
    milliseconds capped;
  };
  // 7 s gone leaves exactly the 8 s cap, so capped equals remaining; from 14 s on, what is left is
  // below the cap.
  const Case cases[] = {
      {seconds(0), seconds(15), seconds(8)},          {seconds(7), seconds(8), seconds(8)},
      {milliseconds(7001), milliseconds(7999), milliseconds(7999)}, {seconds(14), seconds(1), seconds(1)},
      {seconds(15), seconds(0), seconds(0)},          {seconds(40), seconds(0), seconds(0)},
  };
  const WallClock::time_point start = time.now();
  for (const Case& c : cases) {
    time.setNow(start + c.elapsed);
    EXPECT_EQ(deadline.remaining(), c.remaining) << c.elapsed.count();
    EXPECT_EQ(deadline.capped(), c.capped) << c.elapsed.count();
  }
  time.setNow(start - seconds(30));  // a clock set back adds no budget
  // Negative elapsed time is clamped to zero, so the full 15 s remain.
  EXPECT_EQ(deadline.remaining(), seconds(15));
}

TEST(VpnProbeIncidentDeadlineTest, RunBoundsTheActionByWhatIsLeft) {
  testing::qtApp();
  struct Case {
    const char* name;
    milliseconds before;   // spent before run
    milliseconds takes;    // how long the action runs; none: it fails at once
    std::optional<int> value;   // the answer, or none for a time-out
    bool started;
  };
  // After 5 s, 10 s are left. An action of 9999 ms settles first, and one of 10 s meets the limit
  // timer. After 15 s, run ends with a TimeoutException before calling the action.
  const Case cases[] = {
      {"in time", seconds(5), seconds(9), 42, true},
      {"just in time", seconds(5), milliseconds(9999), 42, true},
      {"slower than what is left", seconds(5), seconds(10), std::nullopt, true},
      {"nothing left", seconds(15), seconds(1), std::nullopt, false},
  };
  for (const Case& c : cases) {
    VirtualTime time;
    PendingResult<int> gate;
    bool started = false;
    bool finished = false;
    // Kept in an optional so the task can be made inside the inner scope and outlive its deadline.
    std::optional<QCoro::Task<int>> running;
    {
      // The deadline may go while its run goes on.
      const VpnProbeIncidentDeadline deadline(time);
      time.advance(c.before);
      running.emplace(deadline.run<int>([&]() -> QCoro::Task<int> {
        started = true;
        auto wait = gate.result();
        const int value = co_await wait;
        finished = true;
        co_return value;
      }));
    }
    // Advancing to the limit fires the timer before the gate completes, so an action that takes
    // exactly what was left times out.
    time.advance(c.takes);
    gate.complete(42);
    EXPECT_EQ(started, c.started) << c.name;
    EXPECT_EQ(finished, c.started) << c.name;  // a timed-out action still runs to its end
    ASSERT_TRUE(running->isReady()) << c.name;
    if (c.value) {
      EXPECT_EQ(awaitTask(std::move(*running)), *c.value) << c.name;
    } else {
      try {
        awaitTask(std::move(*running));
        ADD_FAILURE() << c.name << ": no time-out";
      } catch (const TimeoutException& e) {
        EXPECT_EQ(e.message(), "VPN probe incident deadline expired") << c.name;
      }
    }
    EXPECT_EQ(time.pendingWakeUps(), 0) << c.name;  // no timer left armed
  }
}

TEST(VpnProbeIncidentDeadlineTest, FailuresOfTheActionPassThrough) {
  testing::qtApp();
  VirtualTime time;
  const VpnProbeIncidentDeadline deadline(time);
  PendingResult<void> gate;
  // The action fails after 3 s, well within the budget, and its own exception reaches the caller.
  auto running = deadline.run<void>([&]() -> QCoro::Task<void> {
    auto wait = gate.result();
    co_await wait;
  });
  time.advance(seconds(3));
  gate.fail(std::make_exception_ptr(PlatformException("pipe_failed")));
  EXPECT_THROW(awaitTask(std::move(running)), PlatformException);

  // An action that throws before any wait also reaches the caller with its own exception.
  auto thrown = deadline.run<int>([]() -> QCoro::Task<int> { throw PlatformException("at_once"); });
  EXPECT_THROW(awaitTask(std::move(thrown)), PlatformException);
  // Both runs settled and their limit timers were stopped.
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

}  // namespace
}  // namespace ostrel::ui
