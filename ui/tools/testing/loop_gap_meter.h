// Test support: a timer on the current thread's event loop that fires every
// 50 ms and keeps the longest gap it saw between two firings, so that a test
// sees whether anything blocked the loop while it ran. Test code only.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace ostrel::ui::tools::testing {

class LoopGapMeter {
 public:
  LoopGapMeter() {
    _since.start();
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _longest = std::max(_longest, _since.restart()); });
    _timer.start(50);
  }
  // The longest gap so far, milliseconds, the one still open included.
  qint64 longestGap() const { return std::max(_longest, _since.elapsed()); }

  // A gap past this is a blocked loop (a connection ending in a destructor
  // stalls it for seconds); below it, a loaded or sanitized test machine may
  // simply have run the timer late.
  static constexpr qint64 kStall = 1000;

 private:
  QTimer _timer;
  QElapsedTimer _since;
  qint64 _longest = 0;
};

}  // namespace ostrel::ui::tools::testing
