// A log as its writers see it: the engine and the core launcher write to one
// through this face, the service log (Logger) is the real one, and tests
// record lines with their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace ostrel::logging {

class Log {
 public:
  virtual ~Log() = default;
  // Writes one log line.
  virtual void Print(std::string_view message) = 0;
  // The last `n` lines of the log, each ending in a line feed.
  virtual std::string Tail(int64_t n) = 0;

  template <class... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }
};

}  // namespace ostrel::logging
