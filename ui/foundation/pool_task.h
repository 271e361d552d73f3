// Work for Qt's thread pool, started with QtConcurrent::run.
//
// The pool hands a task to its thread under Qt's own lock. Qt is not built
// with the thread sanitizer, so that hand-over is invisible to it, and all the
// caller made before the start and the task reads would be reported as races.
// In a thread-sanitized build the task is therefore a runnable of ours, built
// whole before its start is published through an atomic the sanitizer sees:
// nothing of it is written after that (QtConcurrent::run would still move the
// work into its own task after any release of ours). Its future reports what
// QtConcurrent::run's does, failures included. Otherwise this is
// QtConcurrent::run.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <QException>
#include <QFutureInterface>
#include <QRunnable>
#include <atomic>
#include <exception>
#include <type_traits>
#endif

namespace ostrel::ui {

template <class Work>
auto runOnPool(QThreadPool& pool, Work work) {
#if defined(__SANITIZE_THREAD__)
  using Result = std::invoke_result_t<Work&>;
  class Task final : public QRunnable {
   public:
    explicit Task(Work w) : _work(std::move(w)) { _promise.reportStarted(); }
    QFuture<Result> future() { return _promise.future(); }
    void publish() { _started.store(true, std::memory_order_release); }

    void run() override {
      (void)_started.load(std::memory_order_acquire);
      if (_promise.isCanceled()) {  // cancelled before it ran, as QtConcurrent's tasks skip
        _promise.reportFinished();
        return;
      }
      try {
        if constexpr (std::is_void_v<Result>) {
          _work();
        } else {
          _promise.reportAndMoveResult(_work());
        }
      } catch (QException& e) {
        _promise.reportException(e);
      } catch (...) {
        _promise.reportException(QUnhandledException(std::current_exception()));
      }
      _promise.reportFinished();
    }

   private:
    std::atomic<bool> _started{false};
    QFutureInterface<Result> _promise;
    Work _work;
  };
  auto* task = new Task(std::move(work));  // the pool deletes it after run()
  QFuture<Result> future = task->future();
  // Last before the start: everything before it is ordered before the task.
  task->publish();
  pool.start(task);
  return future;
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
