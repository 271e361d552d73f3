// A serial chain of tasks: each starts after the previous one has finished, in
// enqueue order. The chain's tail swallows failures, so a failing task never
// stops the next; each caller still gets its own task's outcome.
//
//   SerialChain chain;
//   auto write = chain.enqueue<void>([=] { return store.write(doc); });
//   co_await write;
#pragma once

#include <functional>
#include <type_traits>
#include <utility>
#include <qcoro/qcorotask.h>

#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

class SerialChain {
 public:
  // `start` is called when the task's turn comes (QCoro tasks run from their
  // creation, so the chain takes a factory, not a task).
  template <class T>
  QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> start) {
    PendingResult<T> mine = PendingResult<T>::fromTask(runAfter<T>(_tail, std::move(start)));
    _tail = mine.settledIgnoringFailure();
    return mine.result();
  }

  // Settles once every task enqueued so far has finished; never fails.
  QCoro::Task<void> idle() const { return _tail.result(); }
  bool isIdle() const { return _tail.isSettled(); }

 private:
  template <class T>
  static QCoro::Task<T> runAfter(PendingResult<void> previous, std::function<QCoro::Task<T>()> start) {
    auto wait = previous.result();
    co_await wait;
    auto task = start();
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      T value = co_await task;
      co_return value;
    }
  }

  PendingResult<void> _tail = [] {
    PendingResult<void> done;
    done.complete();
    return done;
  }();
};

}  // namespace ostrel::ui
