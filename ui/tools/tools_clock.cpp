/*
 * One process-wide monotonic time in seconds, plus conversions from seconds to microseconds and on
 * to timer milliseconds, clamped at each step.
 */
#include "ui/tools/tools_clock.h"

#include <QElapsedTimer>
#include <climits>
#include <cmath>

namespace ostrel::ui::tools {

double SystemToolsClock::now() {
  static const QElapsedTimer stopwatch = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  // Truncated to whole microseconds first: 1,234,567,890 ns gives 1234567 µs, then 1.234567 s.
  return static_cast<double>(stopwatch.nsecsElapsed() / 1000) / 1e6;
}

std::chrono::microseconds toolsDuration(double seconds) {
  // The negated test also sends not-a-number to zero.
  if (!(seconds > 0)) return std::chrono::microseconds(0);
  const double micros = std::round(seconds * 1e6);
  // 2^63 is exact in a double; anything at or past it does not fit.
  if (micros >= 9223372036854775808.0) return std::chrono::microseconds::max();
  return std::chrono::microseconds(static_cast<std::int64_t>(micros));
}

int timerMilliseconds(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return 0;
  // Rounds up: 1500 µs gives 2 ms, 1000 µs gives 1 ms.
  const auto millis = duration.count() / 1000 + (duration.count() % 1000 != 0 ? 1 : 0);
  return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

}  // namespace ostrel::ui::tools
