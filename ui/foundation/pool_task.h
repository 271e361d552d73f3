// Work for Qt's thread pool, started with QtConcurrent::run.
//
// The pool hands a task to its thread under Qt's own lock. Qt is not built
// with the thread sanitizer, so that hand-over is invisible to it, and all the
// caller made before the start and the task reads would be reported as races.
// In a thread-sanitized build the start is therefore published through an
// atomic the sanitizer sees (the task object that QtConcurrent::run itself
// builds after it is left to scripts/tsan.supp). Otherwise this is
// QtConcurrent::run.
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
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto task = [started, work = std::move(work)] {
    (void)started->load(std::memory_order_acquire);
    return work();
  };
  // Last before the start: everything before it is ordered before the task.
  started->store(true, std::memory_order_release);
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
