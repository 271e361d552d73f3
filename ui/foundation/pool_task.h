// Work for Qt's thread pool, started with QtConcurrent::run.
//
// The pool hands a task to its thread under Qt's own lock. Qt is not built
// with the thread sanitizer, so that hand-over is invisible to it, and all the
// caller made before the start and the task reads would be reported as races.
// In a thread-sanitized build the start is therefore published through an
// atomic the sanitizer sees, and the task's work, with every copy it holds, is
// made before that (QtConcurrent::run then moves only a pointer to it).
// Otherwise this is QtConcurrent::run.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <memory>
#endif

namespace ostrel::ui {

template <class Work>
auto runOnPool(QThreadPool& pool, Work work) {
#if defined(__SANITIZE_THREAD__)
  // The work goes to the heap before the start is published, and the task
  // holds only the pointer: QtConcurrent moves the task after the release, and
  // whatever it moved there (the work's own copies) would be written after it.
  struct HandedOver {
    explicit HandedOver(Work w) : work(std::move(w)) {}
    std::atomic<bool> started{false};
    Work work;
  };
  auto handed = std::make_shared<HandedOver>(std::move(work));
  auto task = [handed] {
    (void)handed->started.load(std::memory_order_acquire);
    return handed->work();
  };
  // Last before the start: everything before it is ordered before the task.
  handed->started.store(true, std::memory_order_release);
  return QtConcurrent::run(&pool, std::move(task));
#else
  return QtConcurrent::run(&pool, std::move(work));
#endif
}

// On Qt's shared pool.
template <class Work>
auto runOnPool(Work work) {
  return runOnPool(*QThreadPool::globalInstance(), std::move(work));
}

}  // namespace ostrel::ui
