#include "ui/foundation/time_source.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class VirtualTimeTest : public testing::QtAppTest {};

QCoro::Task<void> tick(TimeSource& time, QStringList& log, QString name, std::chrono::milliseconds every, int times) {
  for (int i = 0; i < times; ++i) {
    co_await time.delay(every);
    log << QStringLiteral("%1@%2").arg(name).arg(time.nowMs() % 100000);
  }
}

TEST_F(VirtualTimeTest, DelaysFireInDueOrderAndChainWithinOneAdvance) {
  VirtualTime time;
  const qint64 start = time.nowMs();
  ASSERT_EQ(start % 100000, 0);
  QStringList log;
  auto a = tick(time, log, "a", 30s, 3);
  auto b = tick(time, log, "b", 40s, 2);
  EXPECT_TRUE(log.isEmpty());

  time.advance(59s);
  EXPECT_EQ(log, (QStringList{"a@30000", "b@40000"}));
  time.advance(1h);
  EXPECT_EQ(log, (QStringList{"a@30000", "b@40000", "a@60000", "b@80000", "a@90000"}));
  EXPECT_TRUE(a.isReady());
  EXPECT_TRUE(b.isReady());
  EXPECT_EQ(time.nowMs() - start, 3600000 + 59000);
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

TEST_F(VirtualTimeTest, DroppedTaskStillRunsToItsEnd) {
  // A started coroutine is not cancelled by dropping its Task: long operations
  // check their own tokens after each wait instead.
  VirtualTime time;
  QStringList log;
  { auto task = tick(time, log, "x", 10s, 1); }
  EXPECT_EQ(time.pendingWakeUps(), 1);
  time.advance(1min);
  EXPECT_EQ(log, QStringList{"x@10000"});
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

TEST_F(VirtualTimeTest, PeriodicTimerStopsFromItsOwnSlot) {
  VirtualTime time;
  auto timer = time.createTimer();
  int fired = 0;
  QObject::connect(timer.get(), &Timer::timeout, [&] {
    if (++fired == 3) timer->stop();
  });
  timer->start(2s);
  EXPECT_TRUE(timer->isActive());
  time.advance(1999ms);
  EXPECT_EQ(fired, 0);
  time.advance(1min);
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(timer->isActive());

  timer->start(5s, /*singleShot=*/true);
  time.advance(1min);
  EXPECT_EQ(fired, 4);
  EXPECT_FALSE(timer->isActive());
}

// A wall clock set back or forward (the user changed the system time) moves
// neither the monotonic reading nor any timer; advancing moves both clocks.
TEST_F(VirtualTimeTest, SetNowMovesTheWallClockAloneAndTimersKeepTheirCourse) {
  VirtualTime time;
  auto timer = time.createTimer();
  int fired = 0;
  QObject::connect(timer.get(), &Timer::timeout, [&] { ++fired; });
  timer->start(10s, /*singleShot=*/true);
  const auto steady = time.monotonicNow();
  const auto wall = time.now();

  for (const auto shift : {-1h, 1h}) {
    time.setNow(wall + shift);
    EXPECT_EQ(time.monotonicNow(), steady);
  }
  time.setNow(wall - 1h);
  time.advance(9s);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(time.monotonicNow() - steady, 9s);
  EXPECT_EQ(time.now(), wall - 1h + 9s);
  time.advance(1s);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(time.now(), wall - 1h + 10s);
}

TEST_F(VirtualTimeTest, SystemDelayWaitsOnTheEventLoop) {
  auto& time = TimeSource::system();
  const auto before = std::chrono::steady_clock::now();
  testing::awaitTask(time.delay(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 19ms);

  auto timer = time.createTimer();
  int fired = 0;
  QObject::connect(timer.get(), &Timer::timeout, [&] { ++fired; });
  timer->start(1ms, true);
  testing::awaitTask(time.delay(50ms));
  EXPECT_EQ(fired, 1);
}

QCoro::Task<void> noteEnd(TimeSource& time, std::chrono::milliseconds wait, SteadyClock::time_point& ended) {
  co_await time.delay(wait);
  ended = SteadyClock::now();
}

// A limit ends no earlier than named. Qt's default timer would round a 2 s
// timer's end to the nearest half second (up to 100 ms early) when the end
// falls in the first half of a half second; ten limits started 50 ms apart
// end on every such phase, so an early one is always among them.
TEST_F(VirtualTimeTest, SystemSingleShotTimersAndDelaysNeverEndBeforeTheirInterval) {
  auto& time = TimeSource::system();
  constexpr auto kLimit = 2s;
  constexpr int kCount = 10;
  std::vector<SteadyClock::time_point> started(kCount), timerEnded(kCount), delayEnded(kCount);
  std::vector<std::unique_ptr<Timer>> timers;
  std::vector<QCoro::Task<void>> delays;
  for (int i = 0; i < kCount; ++i) {
    started[i] = SteadyClock::now();
    timers.push_back(time.createTimer());
    QObject::connect(timers.back().get(), &Timer::timeout, [&timerEnded, i] { timerEnded[i] = SteadyClock::now(); });
    timers.back()->start(kLimit, /*singleShot=*/true);
    delays.push_back(noteEnd(time, kLimit, delayEnded[i]));
    testing::runLoopUntil([&] { return SteadyClock::now() - started[i] >= 50ms; });
  }
  const auto allEnded = [&] {
    for (int i = 0; i < kCount; ++i) {
      if (timerEnded[i] == SteadyClock::time_point() || delayEnded[i] == SteadyClock::time_point()) return false;
    }
    return true;
  };
  ASSERT_TRUE(testing::runLoopUntil(allEnded));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(timerEnded[i] - started[i], kLimit);
    EXPECT_GE(delayEnded[i] - started[i], kLimit);
  }
}

}  // namespace
}  // namespace ostrel::ui
