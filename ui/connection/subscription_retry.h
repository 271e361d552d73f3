// The retry of a failed configuration sync: its growing, jittered delay that
// honours the backend's Retry-After, and the one-shot timer that runs the
// retry. At most one retry is pending at a time; a new one replaces it.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/api/api_backoff.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

class SubscriptionRetryBackoff {
 public:
  // Base 5 s, at most 300 s, Retry-After honoured up to 600 s, at least 1 s.
  static ApiBackoffConfig defaultConfig();

  explicit SubscriptionRetryBackoff(ApiRandom random = seededGenerator());

  // Counts one failed sync and answers the delay before the next.
  std::chrono::milliseconds nextDelay(std::int64_t retryAfterSeconds);
  // A sync got through: the next failure starts from the base delay.
  void reset();

 private:
  ApiBackoff _backoff;
};

class SubscriptionRetryScheduler {
 public:
  virtual ~SubscriptionRetryScheduler() = default;
  // Runs `action` once after `delay`, in place of any retry still pending.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> action) = 0;
  // Drops the pending retry, if any.
  virtual void cancel() = 0;
};

// The scheduler on one-shot timers of a TimeSource.
class TimerSubscriptionRetryScheduler final : public SubscriptionRetryScheduler {
 public:
  // `time` must outlive this object.
  explicit TimerSubscriptionRetryScheduler(TimeSource& time = TimeSource::system());
  ~TimerSubscriptionRetryScheduler() override;

  void schedule(std::chrono::milliseconds delay, std::function<void()> action) override;
  void cancel() override;
  bool isPending() const { return _pending != nullptr; }

 private:
  struct StopAndDeleteLater {
    void operator()(Timer* timer) const;
  };

  TimeSource& _time;
  std::unique_ptr<Timer, StopAndDeleteLater> _pending;
};

}  // namespace ostrel::ui
