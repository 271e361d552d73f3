// Cancellation plus an optional deadline, passed down a call chain. Derived
// contexts end when their parent ends. Blocking calls wait on it with Wait()
// or poll it in short slices; cancellation also runs registered callbacks so
// that a blocked call can be woken.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "common/err.h"

namespace ostrel {

class Context {
 public:
  // A context that never ends.
  static Context Background();

  // A child that ends when `cancel` is called or the parent ends.
  std::pair<Context, std::function<void()>> WithCancel() const;
  // A child that also ends at `deadline` (the earlier of it and the parent's).
  std::pair<Context, std::function<void()>> WithDeadline(SteadyTime deadline) const;
  std::pair<Context, std::function<void()>> WithTimeout(std::chrono::nanoseconds d) const;

  bool Done() const;
  // Why it ended: ErrCancelled or ErrDeadlineExceeded; a success while live.
  Status Error() const;
  std::optional<SteadyTime> Deadline() const;

  // Waits until the context ends or `d` passes; true when it ended.
  bool Wait(std::chrono::nanoseconds d) const;

  // Runs `fn` once when the context is cancelled (at once when it already is);
  // the returned handle unregisters it when destroyed.
  std::shared_ptr<void> OnCancel(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// "context canceled" / "context deadline exceeded"; compare with Err::Is.
const Err& ErrCancelled();
const Err& ErrDeadlineExceeded();

}  // namespace ostrel
