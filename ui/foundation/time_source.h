// Time for the UI: the current time, awaitable delays and timers, all from one
// injectable source, so that tests of long intervals (minutes of health ticks,
// hours of update checks) run on virtual time.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

using WallClock = std::chrono::system_clock;
// A clock that only moves forward at the pace of real time, whatever the user
// does to the wall clock: for ages and countdowns.
using SteadyClock = std::chrono::steady_clock;

// A timer made by a TimeSource; emits `timeout` on the thread that owns it.
class Timer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Starts or restarts the timer: `timeout` fires after `interval`, then every
  // `interval` again unless `singleShot`. A single shot never fires before its
  // interval has passed; a repeating timer may come a little early.
  virtual void start(std::chrono::milliseconds interval, bool singleShot = false) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

 signals:
  void timeout();
};

class TimeSource {
 public:
  virtual ~TimeSource() = default;

  virtual WallClock::time_point now() const = 0;
  // The monotonic reading; timers and delays run on it. A source without a
  // clock of its own that never jumps reads its wall clock.
  virtual SteadyClock::time_point monotonicNow() const;
  virtual std::unique_ptr<Timer> createTimer() = 0;
  // Completes after `duration`, never before (at the earliest on the next turn
  // of the loop).
  virtual QCoro::Task<void> delay(std::chrono::milliseconds duration) = 0;

  // Milliseconds since the Unix epoch.
  qint64 nowMs() const;
  // Whole seconds since the Unix epoch.
  qint64 nowSeconds() const;

  // The real time of the process (Qt timers, system clock).
  static TimeSource& system();
};

// Time that moves only in advance(): every timer and delay that falls due on
// the way fires in order of its due time, synchronously, with now() set to that
// due time. A delay or timer armed by a callback fires within the same advance
// when it falls due before its end. setNow() sets the wall clock alone, as a
// user changing the system time would: the monotonic reading, and with it
// every timer and delay, keeps its course.
class VirtualTime final : public TimeSource {
 public:
  explicit VirtualTime(WallClock::time_point start = WallClock::time_point(std::chrono::hours(473040)));

  WallClock::time_point now() const override;
  SteadyClock::time_point monotonicNow() const override;
  std::unique_ptr<Timer> createTimer() override;
  QCoro::Task<void> delay(std::chrono::milliseconds duration) override;

  void advance(std::chrono::milliseconds duration);
  void setNow(WallClock::time_point now);
  // Delays and active timers waiting to fire.
  int pendingWakeUps() const;

  // Shared with the timers and delays of this source, so that neither side
  // needs to outlive the other.
  // Wake-ups are due on the monotonic reading.
  struct Queue {
    WallClock::time_point now;
    SteadyClock::time_point steady;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::pair<SteadyClock::time_point, std::function<void()>>> wakeUps;

    std::uint64_t schedule(SteadyClock::time_point due, std::function<void()> fire);
    void cancel(std::uint64_t id) { wakeUps.erase(id); }
  };

 private:
  std::shared_ptr<Queue> _queue;
};

}  // namespace ostrel::ui
