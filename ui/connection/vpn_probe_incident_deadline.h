// The time budget of one connect attempt, redraw, server switch or silent-block
// recovery: 15 s from the moment this object is made. Every probe and reload of
// that incident runs under what is left, so a chain of slow candidates cannot
// keep the user waiting without end. The stopwatch and the waits come from the
// injected TimeSource.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <qcoro/qcorotask.h>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/time_source.h"
#include "ui/foundation/timeout_exception.h"

namespace ostrel::ui {

class VpnProbeIncidentDeadline {
 public:
  static constexpr std::chrono::seconds kBudget{15};
  // The longest a single payload probe may take.
  static constexpr std::chrono::seconds kProbeCap{8};
  static const QString kExpiredMessage;  // "VPN probe incident deadline expired"

  // `time` must outlive this object and every `run` it started.
  explicit VpnProbeIncidentDeadline(TimeSource& time = TimeSource::system());

  // What is left of the budget; never below zero.
  std::chrono::milliseconds remaining() const;
  // `remaining`, at most the limit of one payload probe.
  std::chrono::milliseconds capped() const;

  // Runs `action` under what is left of the budget. With nothing left, fails
  // with a TimeoutException without starting it; when it takes longer than
  // what was left, fails with a TimeoutException while the action runs on
  // (its late result is dropped).
  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> action) const;

 private:
  TimeSource& _time;
  WallClock::time_point _started;
};

namespace detail {

// Settles `outcome` with the outcome of `task`.
template <class T>
QCoro::Task<void> settleWith(QCoro::Task<T> task, PendingResult<T> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome.complete();
    } else {
      outcome.complete(co_await task);
    }
  } catch (...) {
    outcome.fail(std::current_exception());
  }
}

// Stopped at once, deleted on a later turn: the wait may end inside the
// timer's own signal.
struct StopTimerAndDeleteLater {
  void operator()(Timer* timer) const {
    timer->stop();
    timer->deleteLater();
  }
};

}  // namespace detail

template <class T>
QCoro::Task<T> VpnProbeIncidentDeadline::run(std::function<QCoro::Task<T>()> action) const {
  TimeSource& time = _time;  // this object may go while the action runs
  const std::chrono::milliseconds left = remaining();
  if (left <= std::chrono::milliseconds(0)) throw TimeoutException(kExpiredMessage);

  PendingResult<T> outcome;
  std::unique_ptr<Timer, detail::StopTimerAndDeleteLater> limit(time.createTimer().release());
  QObject::connect(limit.get(), &Timer::timeout, [outcome]() mutable {
    outcome.fail(std::make_exception_ptr(TimeoutException(kExpiredMessage)));
  });
  limit->start(left, true);
  try {
    detail::settleWith<T>(action(), outcome);
  } catch (...) {
    outcome.fail(std::current_exception());  // an action that fails before its first wait
  }
  auto wait = outcome.result();
  if constexpr (std::is_void_v<T>) {
    co_await wait;
  } else {
    T value = co_await wait;
    co_return value;
  }
}

}  // namespace ostrel::ui
