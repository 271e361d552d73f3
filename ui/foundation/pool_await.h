// Awaiting work on the shared pool from a coroutine of the UI thread.
#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <type_traits>

#include "ui/foundation/pool_task.h"

namespace ostrel::ui {

// What `work` answers in a worker, moved out of its future: a copy would leave
// the future's own to be freed on the UI thread.
template <class Work>
auto awaitOnPool(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  auto future = runOnPool(std::move(work));
  co_await qCoro(future).waitForFinished();
  co_return future.takeResult();
}

}  // namespace ostrel::ui
