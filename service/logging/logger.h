// The service's one log file: one line per message, stamped with UTC time,
// a size limit with one older generation, an optional echo (the console in
// debug mode) and a tail read for the pipe's "logs" method.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/err.h"
#include "service/logging/log.h"

namespace ostrel::logging {

// Receives every line as written, line feed included.
using Echo = std::function<void(std::string_view line)>;

// Writes each line to standard output.
Echo StdoutEcho();

class Logger final : public Log {
 public:
  // The file is moved to "<path>.1" when a line would take it past this size.
  static constexpr int64_t kMaxSize = 2 * 1024 * 1024;

  // Opens (creating with mode 0600) `path` for appending. `clock` must outlive
  // the logger.
  static Result<std::unique_ptr<Logger>> Open(std::string path, Echo echo = {},
                                              const Clock& clock = SystemClock::Get());

  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes one line: trailing line breaks dropped, inner line feeds shown as
  // " | ". Never fails; a write error is dropped.
  void Print(std::string_view message) override;

  // The last n lines over "<path>.1" and the current file, each ending in a
  // line feed; "" when n <= 0 or there are none.
  std::string Tail(int64_t n) override;

  // Closes the file; later lines reach only the echo.
  Status Close();

  const std::string& Path() const { return path_; }

 private:
  Logger(std::string path, Echo echo, const Clock& clock);
  Status OpenFile();  // under mu_
  void Rotate();      // under mu_

  std::mutex mu_;
  std::string path_;
  int64_t max_size_ = kMaxSize;
  int fd_ = -1;
  int64_t size_ = 0;
  Echo echo_;
  const Clock* clock_;
};

// Helpers for holders of a Logger that may be absent: a null logger accepts
// the call and does nothing.
inline void Print(Logger* log, std::string_view message) {
  if (log) log->Print(message);
}
template <class... Args>
void Printf(Logger* log, fmt::format_string<Args...> format, Args&&... args) {
  if (log) log->Print(fmt::format(format, std::forward<Args>(args)...));
}
inline std::string Tail(Logger* log, int64_t n) { return log ? log->Tail(n) : std::string(); }

}  // namespace ostrel::logging
