/*
 * Runs submitted tasks on a fixed set of threads that share one mutex-guarded FIFO queue. The
 * destructor raises stopping_ and joins every thread.
 */
#include "service/host/worker_pool.h"

namespace ostrel::host {

WorkerPool::WorkerPool(int workers) {
  for (int i = 0; i < workers; i++) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::Run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Reached only when stopping_ is set and the queue is empty, so tasks queued before
      // destruction still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace ostrel::host
