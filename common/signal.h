// A one-shot signal: raised once (a child's exit, a loop's stop) and waited
// on by any number of tasks, with or without a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ostrel {

class Signal {
 public:
  // Raises the signal; later calls do nothing.
  void Close() {
    // Notified under the lock: a waiter may free the signal's owner as soon
    // as it wakes, so nothing here may touch the signal after the unlock.
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    cv_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  void Wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_; });
  }

  // True when the signal was raised within `d`.
  bool WaitFor(std::chrono::nanoseconds d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return closed_; });
  }

  // True when the signal was raised; false when `stop` was requested first.
  bool Wait(std::stop_token stop) const {
    std::unique_lock lock(mu_);
    return cv_.wait(lock, stop, [&] { return closed_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  bool closed_ = false;
};

}  // namespace ostrel
