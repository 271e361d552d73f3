// A shared pending result: one outcome (a value or a failure), delivered to any
// number of awaiters. A QCoro::Task has exactly one consumer; this is what single
// flights, joined refreshes and "await the running connect" share instead.
//
//   PendingResult<Json> flight = PendingResult<Json>::fromTask(fetch());
//   auto wait = flight.result();  Json a = co_await wait;   // every awaiter gets a copy
//
// Copies share one state. Completing twice keeps the first outcome. Awaiters and
// onSettled callbacks run synchronously inside complete()/fail(), callbacks first.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

template <class T>
class PendingResult {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

  struct State {
    std::optional<Stored> value;
    std::exception_ptr failure;
    std::vector<std::function<void()>> onSettled;
    std::vector<std::coroutine_handle<>> waiters;
    bool settled() const { return value.has_value() || failure != nullptr; }
  };

 public:
  PendingResult() : _state(std::make_shared<State>()) {}

  // Runs `task` (already started, as every QCoro task) and settles with its outcome.
  static PendingResult fromTask(QCoro::Task<T> task) {
    PendingResult pending;
    settleFrom(pending, std::move(task));
    return pending;
  }
  // Runs `action` now; an exception it throws becomes the failure.
  template <class Action>
  static PendingResult run(Action&& action) {
    try {
      return fromTask(std::forward<Action>(action)());
    } catch (...) {
      PendingResult pending;
      pending.fail(std::current_exception());
      return pending;
    }
  }
  static PendingResult failed(std::exception_ptr failure) {
    PendingResult pending;
    pending.fail(std::move(failure));
    return pending;
  }

  template <class U = T>
    requires(!std::is_void_v<U>)
  void complete(U value) {
    if (_state->settled()) return;
    _state->value.emplace(std::move(value));
    wake();
  }
  template <class U = T>
    requires std::is_void_v<U>
  void complete() {
    if (_state->settled()) return;
    _state->value.emplace(true);
    wake();
  }
  void fail(std::exception_ptr failure) {
    if (_state->settled() || !failure) return;
    _state->failure = std::move(failure);
    wake();
  }

  bool isSettled() const { return _state->settled(); }
  bool isFailed() const { return _state->failure != nullptr; }
  // The same shared state (copies of one pending result compare equal).
  bool operator==(const PendingResult& other) const { return _state == other._state; }

  // Calls `callback` once settled (at once when it already is).
  void onSettled(std::function<void()> callback) const {
    if (_state->settled()) {
      callback();
      return;
    }
    _state->onSettled.push_back(std::move(callback));
  }

  // A task for one awaiter: the value (a copy) or the failure, rethrown.
  QCoro::Task<T> result() const { return awaitState(_state); }

  // Settles when this one does, with success either way: the tail of a chain.
  PendingResult<void> settledIgnoringFailure() const {
    PendingResult<void> done;
    onSettled([done]() mutable { done.complete(); });
    return done;
  }

 private:
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->settled(); }
    void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<T> awaitState(std::shared_ptr<State> state) {
    Awaiter awaiter{state};  // a named awaiter: g++ 12 destroys temporaries in co_await twice
    co_await awaiter;
    if (state->failure) std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>) {
      // A named copy: QCoro's return_value moves from any non-const lvalue.
      T copy = *state->value;
      co_return copy;
    }
  }

  static QCoro::Task<void> settleFrom(PendingResult pending, QCoro::Task<T> task) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        pending.complete();
      } else {
        T value = co_await task;
        pending.complete(std::move(value));
      }
    } catch (...) {
      pending.fail(std::current_exception());
    }
  }

  void wake() {
    auto state = _state;  // kept alive while callbacks drop their copies
    auto callbacks = std::move(state->onSettled);
    auto waiters = std::move(state->waiters);
    for (auto& callback : callbacks) callback();
    for (auto waiter : waiters) waiter.resume();
  }

  std::shared_ptr<State> _state;
};

}  // namespace ostrel::ui
