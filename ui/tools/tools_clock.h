// The tools' clock: seconds on one process-wide monotonic stopwatch, and the
// conversion of seconds into the durations that timers are armed with.
#pragma once

#include <chrono>

namespace ostrel::ui::tools {

class SystemToolsClock {
 public:
  // Seconds since the stopwatch's first use, to the microsecond.
  static double now();
};

// `seconds` as whole microseconds, rounded to the nearest; zero, negative and
// not-a-number give zero, and a value past what a duration holds its maximum.
std::chrono::microseconds toolsDuration(double seconds);

// The milliseconds a Qt timer is armed with for `duration`: rounded up, so a
// timer never fires before the time is over, and at most what a timer takes.
int timerMilliseconds(std::chrono::microseconds duration);

}  // namespace ostrel::ui::tools
