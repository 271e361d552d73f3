// The client check's refusals as log lines. A user's refusal is written
// whole; the same user's refusals for the same reason after it are only
// counted, and the count is written as one line when the period ends or the
// reason changes. A flood of refused connections so writes a few lines
// rather than one each, and the log keeps what was written before it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "service/logging/log.h"

namespace ostrel::host {

class RefusalLog {
 public:
  // Lines written whole for one user within one period; further reasons of
  // that period are counted with the last one written.
  static constexpr int kMostLines = 6;
  // A flood that goes on is counted over periods twice as long each time,
  // up to this many times the first.
  static constexpr int kLongestPeriod = 32;

  // `log` may be null (nothing is written then).
  explicit RefusalLog(logging::Log* log, std::chrono::milliseconds period, const Clock& clock = SystemClock::Get());

  // A refused connection of `uid` for `reason`.
  void Refused(uid_t uid, const std::string& reason);
  // Writes the counts of the periods that have ended; when the next ends,
  // if any is open.
  std::optional<SteadyTime> Flush();
  // Writes every count still open, whatever its period, and forgets the
  // runs: for the server's close, so that no refusal goes unwritten.
  void FlushAll();

 private:
  struct Run {
    std::string reason;  // the last written whole
    bool others = false;  // the count holds other reasons too
    int more = 0;         // refusals since, not written
    SteadyTime countSince;
    SteadyTime periodEnd;
    std::chrono::milliseconds period;
    int lines = 0;  // written this period
  };
  // Ends `run`'s period when it is over; false when the run is over with it.
  bool EndPeriod(Run& run, SteadyTime now);
  void WriteCount(Run& run, SteadyTime now);
  void Write(const std::string& line);

  logging::Log* log_;
  const std::chrono::milliseconds period_;
  const Clock& clock_;
  std::mutex mu_;
  std::map<uid_t, Run> runs_;
};

}  // namespace ostrel::host
