// The session's traffic figures, fed every status tick from the service's
// cumulative counters: totals, rates over the last interval and the blocked
// bytes since the previous reading. The counters restart with the core, so a
// falling reading counts from zero instead of going negative.
#pragma once

#include <QtGlobal>
#include <optional>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// What one reading adds besides the figures: the blocked bytes since the
// previous reading, which the controller adds to the lifetime setting.
struct VpnTrafficUpdate {
  qint64 blockedDelta = 0;
  bool operator==(const VpnTrafficUpdate&) const = default;
};

class VpnTrafficStats {
 public:
  // The interval assumed for the first reading after a reset (the status
  // tick's period), and for one that is not later than the previous.
  static constexpr std::chrono::seconds kNominalInterval{2};

  // Takes one reading of the counters (blocked, downloaded, uploaded) made at
  // `now`. The rates are the deltas over the seconds since the previous
  // reading, so a late tick does not inflate them.
  VpnTrafficUpdate record(qint64 blocked, qint64 down, qint64 up, WallClock::time_point now);
  void reset();

  qint64 lastBlocked = 0;
  qint64 lastUp = 0;
  qint64 lastDown = 0;
  qint64 upTotal = 0;
  qint64 downTotal = 0;
  double upRate = 0;    // bytes per second
  double downRate = 0;  // bytes per second
  std::optional<WallClock::time_point> lastReadingAt;
};

}  // namespace ostrel::ui
