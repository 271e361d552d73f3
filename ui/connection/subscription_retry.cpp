/*
 * Wraps an ApiBackoff in the sync-retry defaults and runs one retry at a time on a one-shot timer
 * from a TimeSource. nextDelay counts a failure, and reset clears the count through recordSuccess.
 * The scheduler keeps its only pending timer in a unique_ptr whose deleter stops it and defers its
 * deletion, so schedule, cancel and the destructor all drop an old timer the same way.
 */
#include "ui/connection/subscription_retry.h"

namespace ostrel::ui {

using std::chrono::milliseconds;
using std::chrono::seconds;

ApiBackoffConfig SubscriptionRetryBackoff::defaultConfig() {
  return {.baseDelay = seconds(5), .maxDelay = seconds(300), .maxRetryAfter = seconds(600), .minDelay = seconds(1),
          .jitterPercent = 25};
}

SubscriptionRetryBackoff::SubscriptionRetryBackoff(ApiRandom random)
    : _backoff(defaultConfig(), TimeSource::system(), std::move(random)) {}

milliseconds SubscriptionRetryBackoff::nextDelay(std::int64_t retryAfterSeconds) {
  return _backoff.nextDelay(retryAfterSeconds);
}

void SubscriptionRetryBackoff::reset() { _backoff.recordSuccess(); }

void TimerSubscriptionRetryScheduler::StopAndDeleteLater::operator()(Timer* timer) const {
  // Stopping first means a timer that is waiting for deferred deletion cannot fire again.
  timer->stop();
  timer->deleteLater();  // the retry may be replaced from inside the timer's own signal
}

TimerSubscriptionRetryScheduler::TimerSubscriptionRetryScheduler(TimeSource& time) : _time(time) {}

TimerSubscriptionRetryScheduler::~TimerSubscriptionRetryScheduler() { cancel(); }

void TimerSubscriptionRetryScheduler::schedule(milliseconds delay, std::function<void()> action) {
  cancel();
  // Ownership moves from createTimer's pointer into _pending, so the stop-and-deleteLater deleter
  // governs the timer from here on.
  _pending.reset(_time.createTimer().release());
  Timer* timer = _pending.get();
  // With the timer as the connection's context, Qt drops the connection when the timer is deleted,
  // so a replaced timer's lambda cannot run later.
  QObject::connect(timer, &Timer::timeout, timer, [this, timer, action = std::move(action)] {
    // Forgotten before the action runs, so the action may schedule the next retry.
    const std::function<void()> run = action;
    if (_pending.get() == timer) _pending.reset();
    run();
  });
  timer->start(delay, true);
}

void TimerSubscriptionRetryScheduler::cancel() { _pending.reset(); }

}  // namespace ostrel::ui
