// Awaiting work on the shared pool from a coroutine of the UI thread.
#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

#include "ui/foundation/pool_task.h"

namespace ostrel::ui {

// What `work` answers in a worker, moved out of its future: a copy would leave
// the future's own to be freed on the UI thread. `work` itself, with what it
// captured, goes on the calling thread once the answer is there: a captured
// copy of an implicitly shared value (a map the caller goes on changing) then
// gives up its share where the caller's changes are made, never in the worker.
template <class Work>
auto awaitOnPool(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  auto held = std::make_shared<Work>(std::move(work));
  auto future = runOnPool([held]() mutable {
    // The worker's hold ends before its answer is handed over.
    struct Release {
      std::shared_ptr<Work>& hold;
      ~Release() { hold.reset(); }
    } release{held};
    return (*held)();
  });
  co_await qCoro(future).waitForFinished();
  co_return future.takeResult();
}

}  // namespace ostrel::ui
