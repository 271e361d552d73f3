// Waits for all of several running tasks. When any failed, the whole fails with
// the failure that occurred first in time, and only after the last task has
// finished, so no step is still running when the caller handles the failure.
//
//   std::vector<QCoro::Task<void>> steps;
//   steps.push_back(initA()); steps.push_back(initB());
//   auto all = whenAll(std::move(steps)); co_await all;
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

namespace detail {

struct FirstFailure {
  std::exception_ptr failure;
};

// Runs alongside `task` and records its failure the moment it happens.
template <class T>
QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> watchTask(
    QCoro::Task<T> task, std::shared_ptr<FirstFailure> first) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      co_return true;
    } else {
      T value = co_await task;
      co_return std::move(value);
    }
  } catch (...) {
    if (!first->failure) first->failure = std::current_exception();
  }
  co_return std::nullopt;
}

}  // namespace detail

// The values in the order of `tasks`; for void tasks, nothing.
template <class T>
QCoro::Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> whenAll(std::vector<QCoro::Task<T>> tasks) {
  auto first = std::make_shared<detail::FirstFailure>();
  std::vector<QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>>> watchers;
  watchers.reserve(tasks.size());
  for (auto& task : tasks) watchers.push_back(detail::watchTask<T>(std::move(task), first));
  std::vector<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>> results;
  for (auto& watcher : watchers) {
    auto outcome = co_await watcher;
    results.push_back(std::move(outcome));
  }
  if (first->failure) std::rethrow_exception(first->failure);
  if constexpr (!std::is_void_v<T>) {
    std::vector<T> values;
    values.reserve(results.size());
    for (auto& result : results) values.push_back(std::move(*result));
    co_return values;
  }
}

}  // namespace ostrel::ui
