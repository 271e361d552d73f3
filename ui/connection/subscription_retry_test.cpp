/*
 * Checks the backoff's delay bounds over thirty seeds per case and after a reset, then checks the
 * timer scheduler's one-pending-retry rule on virtual time. The scheduler cases are table-driven:
 * each runs its steps, the scheduler is destroyed, and then the recorded run order and the
 * leftover wake-ups are compared.
 */
#include "ui/connection/subscription_retry.h"

#include <QStringList>
#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(SubscriptionRetryBackoffTest, DelaysGrowAndHonourRetryAfter) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> retryAfters;  // one failure each
    milliseconds low, high;                 // of the last delay
  };
  // The bounds follow the default config: the first failure falls between the 1 s floor and the 5
  // s base, the third reaches at most 20 s, and eight failures stay under the 300 s cap.
  // Retry-After 3600 is cut to 600 s, and the upper ends leave 25% jitter above Retry-After (120 →
  // 150, 600 → 750); Retry-After 2 lies below the base, so the delay may still reach 5 s.
  const Case cases[] = {
      {"first failure", {0}, seconds(1), seconds(5)},
      {"third failure", {0, 0, 0}, seconds(1), seconds(20)},
      {"eighth failure, capped", {0, 0, 0, 0, 0, 0, 0, 0}, seconds(1), seconds(300)},
      {"Retry-After 120", {120}, seconds(120), seconds(150)},
      {"Retry-After 3600, capped at 600", {3600}, seconds(600), seconds(750)},
      {"Retry-After 2", {2}, seconds(2), seconds(5)},
  };
  for (const Case& c : cases) {
    // Thirty seeds vary the jitter, so a bound that held for one seed only by chance would still
    // be caught.
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
      SubscriptionRetryBackoff backoff{ApiRandom(seed)};
      milliseconds delay{0};
      for (std::int64_t retryAfter : c.retryAfters) delay = backoff.nextDelay(retryAfter);
      EXPECT_GE(delay, c.low) << c.name << " seed " << seed;
      EXPECT_LE(delay, c.high) << c.name << " seed " << seed;
    }
  }

  // A reset starts again from the base delay.
  SubscriptionRetryBackoff backoff{ApiRandom(3)};
  // Eight failures reach the cap before the reset.
  for (int i = 0; i < 8; ++i) backoff.nextDelay(0);
  backoff.reset();
  EXPECT_LE(backoff.nextDelay(0), seconds(5));
}

TEST(TimerSubscriptionRetrySchedulerTest, OneRetryPendingAtATime) {
  testing::qtApp();
  struct Case {
    const char* name;
    void (*steps)(TimerSubscriptionRetryScheduler&, VirtualTime&, QStringList&);
    QStringList ran;
  };
  const Case cases[] = {
      {"runs once after its delay",
       [](auto& scheduler, auto& time, auto& ran) {
         scheduler.schedule(seconds(5), [&ran] { ran << "a"; });
         time.advance(milliseconds(4999));
         // The marker shows that nothing ran at 4999 ms, one millisecond before the delay ends.
         ran << "|";
         time.advance(seconds(60));
       },
       {"|", "a"}},
      {"a new schedule replaces the pending one",
       [](auto& scheduler, auto& time, auto& ran) {
         scheduler.schedule(seconds(5), [&ran] { ran << "a"; });
         time.advance(seconds(3));
         scheduler.schedule(seconds(5), [&ran] { ran << "b"; });
         // At 7 s the first retry's 5 s has passed, yet only "b", due at 8 s, may run, and it runs
         // after the marker.
         time.advance(seconds(4));
         ran << "|";
         time.advance(seconds(60));
       },
       {"|", "b"}},
      {"cancel drops it",
       [](auto& scheduler, auto& time, auto& ran) {
         scheduler.schedule(seconds(5), [&ran] { ran << "a"; });
         scheduler.cancel();
         time.advance(seconds(60));
       },
       {}},
      {"the action may schedule the next retry",
       [](auto& scheduler, auto& time, auto& ran) {
         // The inner schedule runs inside the timer's own timeout, which works because the slot
         // forgets its timer before calling the action.
         scheduler.schedule(seconds(1), [&] {
           ran << "a";
           scheduler.schedule(seconds(1), [&ran] { ran << "b"; });
         });
         time.advance(seconds(60));
       },
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    VirtualTime time;
    QStringList ran;
    {
      TimerSubscriptionRetryScheduler scheduler(time);
      c.steps(scheduler, time, ran);
      // Each case ends with nothing pending, whether the retry ran or was cancelled.
      EXPECT_FALSE(scheduler.isPending()) << c.name;
    }
    EXPECT_EQ(ran, c.ran) << c.name;
    // This is read after the scheduler's scope has ended, so no replaced or cancelled timer may
    // leave a wake-up behind.
    EXPECT_EQ(time.pendingWakeUps(), 0) << c.name;
  }

  // A scheduler that goes takes its pending retry with it.
  VirtualTime time;
  bool ran = false;
  {
    TimerSubscriptionRetryScheduler scheduler(time);
    scheduler.schedule(seconds(1), [&ran] { ran = true; });
    EXPECT_TRUE(scheduler.isPending());
  }
  // The destructor's cancel stopped the timer, so moving past its delay runs nothing.
  time.advance(seconds(5));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ostrel::ui
