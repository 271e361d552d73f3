#include "ui/foundation/time_source.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ostrel::ui {
namespace {

class SystemTimer final : public Timer {
 public:
  SystemTimer() { connect(&_timer, &QTimer::timeout, this, &Timer::timeout); }

  void start(std::chrono::milliseconds interval, bool singleShot) override {
    // A single shot ends a limit or a wait, never before its interval: Qt's
    // default timer may fire up to 5 % early (from 20 s on, to the nearest
    // second). A repeating tick (a poll, a redraw) keeps that default, so the
    // system may wake once for several.
    _timer.setTimerType(singleShot ? Qt::PreciseTimer : Qt::CoarseTimer);
    _timer.setSingleShot(singleShot);
    _timer.start(interval);
  }
  void stop() override { _timer.stop(); }
  bool isActive() const override { return _timer.isActive(); }

 private:
  QTimer _timer;
};

class SystemTime final : public TimeSource {
 public:
  WallClock::time_point now() const override { return WallClock::now(); }
  SteadyClock::time_point monotonicNow() const override { return SteadyClock::now(); }
  std::unique_ptr<Timer> createTimer() override { return std::make_unique<SystemTimer>(); }
  QCoro::Task<void> delay(std::chrono::milliseconds duration) override {
    // Precise like a single-shot timer: a wait never ends early.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(std::max(duration, std::chrono::milliseconds(0)));
    co_await timer;
  }
};

class VirtualTimer final : public Timer {
 public:
  explicit VirtualTimer(std::weak_ptr<VirtualTime::Queue> queue) : _queue(std::move(queue)) {}
  ~VirtualTimer() override { stop(); }

  void start(std::chrono::milliseconds interval, bool singleShot) override {
    stop();
    _interval = std::max(interval, std::chrono::milliseconds(0));
    _singleShot = singleShot;
    arm();
  }

  void stop() override {
    if (auto queue = _queue.lock(); queue && _id != 0) queue->cancel(_id);
    _id = 0;
  }

  bool isActive() const override { return _id != 0 && !_queue.expired(); }

 private:
  void arm() {
    auto queue = _queue.lock();
    if (!queue) return;
    _id = queue->schedule(queue->steady + _interval, [this] {
      _id = 0;
      if (!_singleShot) arm();  // re-armed first: a slot may stop or restart it
      emit timeout();
    });
  }

  std::weak_ptr<VirtualTime::Queue> _queue;
  std::chrono::milliseconds _interval{0};
  bool _singleShot = false;
  std::uint64_t _id = 0;
};

// Suspends the awaiting coroutine until the queue fires its wake-up; a frame
// destroyed while waiting takes its wake-up with it.
struct VirtualDelay {
  std::weak_ptr<VirtualTime::Queue> queue;
  SteadyClock::time_point due;
  std::uint64_t id = 0;

  VirtualDelay(std::weak_ptr<VirtualTime::Queue> q, SteadyClock::time_point d)
      : queue(std::move(q)), due(d) {}
  VirtualDelay(const VirtualDelay&) = delete;
  VirtualDelay& operator=(const VirtualDelay&) = delete;
  ~VirtualDelay() {
    if (auto q = queue.lock(); q && id != 0) q->cancel(id);
  }

  // The copyable awaiter handed to co_await; the wake-up stays with the owner.
  struct Awaiter {
    VirtualDelay* owner;
    bool await_ready() const noexcept { return owner->queue.expired(); }
    void await_suspend(std::coroutine_handle<> handle) {
      VirtualDelay* self = owner;
      self->id = self->queue.lock()->schedule(self->due, [self, handle] {
        self->id = 0;
        handle.resume();
      });
    }
    void await_resume() const noexcept {}
  };
};

}  // namespace

SteadyClock::time_point TimeSource::monotonicNow() const {
  return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(now().time_since_epoch()));
}

qint64 TimeSource::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

qint64 TimeSource::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

TimeSource& TimeSource::system() {
  static SystemTime time;
  return time;
}

std::uint64_t VirtualTime::Queue::schedule(SteadyClock::time_point due, std::function<void()> fire) {
  const std::uint64_t id = nextId++;
  wakeUps.emplace(id, std::make_pair(due, std::move(fire)));
  return id;
}

VirtualTime::VirtualTime(WallClock::time_point start) : _queue(std::make_shared<Queue>()) {
  _queue->now = start;
}

WallClock::time_point VirtualTime::now() const { return _queue->now; }

SteadyClock::time_point VirtualTime::monotonicNow() const { return _queue->steady; }

std::unique_ptr<Timer> VirtualTime::createTimer() { return std::make_unique<VirtualTimer>(_queue); }

QCoro::Task<void> VirtualTime::delay(std::chrono::milliseconds duration) {
  VirtualDelay wakeUp(_queue, _queue->steady + std::max(duration, std::chrono::milliseconds(0)));
  VirtualDelay::Awaiter awaiter{&wakeUp};
  co_await awaiter;
}

void VirtualTime::advance(std::chrono::milliseconds duration) {
  const auto queue = _queue;  // a callback may destroy this object
  const auto target = queue->steady + std::max(duration, std::chrono::milliseconds(0));
  // Both readings move together; only setNow moves the wall clock alone.
  const auto moveTo = [&queue](SteadyClock::time_point steady) {
    if (steady <= queue->steady) return;
    queue->now += std::chrono::duration_cast<WallClock::duration>(steady - queue->steady);
    queue->steady = steady;
  };
  for (;;) {
    // Earliest due first; among equal due times, the one armed first.
    auto next = queue->wakeUps.end();
    for (auto it = queue->wakeUps.begin(); it != queue->wakeUps.end(); ++it) {
      if (it->second.first > target) continue;
      if (next == queue->wakeUps.end() || it->second.first < next->second.first) next = it;
    }
    if (next == queue->wakeUps.end()) break;
    moveTo(next->second.first);
    auto fire = std::move(next->second.second);
    queue->wakeUps.erase(next);
    fire();
  }
  moveTo(target);
}

void VirtualTime::setNow(WallClock::time_point now) { _queue->now = now; }

int VirtualTime::pendingWakeUps() const { return static_cast<int>(_queue->wakeUps.size()); }

}  // namespace ostrel::ui
