// Waits for a task under a time limit: the first of the task's value, its
// failure and the timer settles the outcome, and everything later is dropped.
// The task itself keeps running after a timeout; it owns nothing of the
// caller's stack, only the shared state below.
#pragma once

#include <QObject>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

namespace deadline_detail {

template <class T>
struct State {
  PendingResult<T> outcome;
  std::unique_ptr<Timer> timer;

  // Settles with what `produce` gives (or its failure) unless already settled,
  // and cancels the timer.
  template <class Produce>
  void settle(Produce&& produce) {
    if (outcome.isSettled()) return;
    if (timer) {
      timer->stop();
      timer.release()->deleteLater();  // may be inside its own signal
    }
    try {
      outcome.complete(produce());
    } catch (...) {
      outcome.fail(std::current_exception());
    }
  }
};

// Runs `start`; a throw before its first wait becomes the task's failure.
template <class T>
QCoro::Task<T> started(std::function<QCoro::Task<T>()> start) {
  auto task = start();
  T value = co_await task;
  co_return value;
}

template <class T>
QCoro::Task<void> watch(std::shared_ptr<State<T>> state, QCoro::Task<T> task, std::function<T()> onTimeout,
                        std::function<T(std::exception_ptr)> onError) {
  std::exception_ptr failure;
  try {
    T value = co_await task;
    state->settle([&]() -> T { return std::move(value); });
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  state->settle([&]() -> T { return onError ? onError(failure) : onTimeout(); });
}

}  // namespace deadline_detail

// The task's value; on its failure the error producer's value for it (or the
// timeout producer's when there is none); at the limit the timeout producer's
// value. A negative limit counts as zero; a producer that throws makes the
// outcome that failure.
template <class T>
QCoro::Task<T> withDeadline(TimeSource& time, std::chrono::milliseconds limit, std::function<QCoro::Task<T>()> task,
                            std::function<T()> onTimeout, std::function<T(std::exception_ptr)> onError = {}) {
  auto state = std::make_shared<deadline_detail::State<T>>();
  state->timer = time.createTimer();
  QObject::connect(state->timer.get(), &Timer::timeout, [weak = std::weak_ptr(state), onTimeout] {
    if (auto alive = weak.lock()) alive->settle(onTimeout);
  });
  state->timer->start(std::max(limit, std::chrono::milliseconds(0)), /*singleShot=*/true);
  deadline_detail::watch<T>(state, deadline_detail::started<T>(std::move(task)), onTimeout, std::move(onError));
  auto wait = state->outcome.result();
  T value = co_await wait;
  co_return value;
}

}  // namespace ostrel::ui
