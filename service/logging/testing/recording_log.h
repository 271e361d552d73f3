// A log for tests that keeps every line and lets a test wait for one.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/logging/log.h"

namespace ostrel::logging::testing {

class RecordingLog final : public Log {
 public:
  void Print(std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message);
    cv_.notify_all();
  }
  std::string Tail(int64_t n) override {
    std::lock_guard lock(mu_);
    std::string out;
    const size_t from = lines_.size() > static_cast<size_t>(n) ? lines_.size() - static_cast<size_t>(n) : 0;
    for (size_t i = from; i < lines_.size(); ++i) out += lines_[i] + "\n";
    return out;
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Whether `line` was logged exactly.
  bool Has(std::string_view line) {
    std::lock_guard lock(mu_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // How many lines start with `prefix`.
  int Count(std::string_view prefix) {
    std::lock_guard lock(mu_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  // Waits (generously, for loaded machines) until `pred` holds for the lines.
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(std::as_const(lines_)); });
  }
  // Waits until `line` was logged exactly.
  bool WaitFor(std::string_view line, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return WaitUntil([&](const std::vector<std::string>& ls) { return std::find(ls.begin(), ls.end(), line) != ls.end(); },
                     limit);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace ostrel::logging::testing
