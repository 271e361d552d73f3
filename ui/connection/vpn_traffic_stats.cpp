#include "ui/connection/vpn_traffic_stats.h"

namespace ostrel::ui {
namespace {

// Bytes since `last`: nothing for a reading of 0 or less (no counter), the
// reading itself when it fell (the counter restarted).
qint64 deltaOf(qint64 value, qint64 last) {
  if (value <= 0) return 0;
  return value >= last ? value - last : value;
}

// Keeps the last positive reading.
void keep(qint64& last, qint64 value) {
  if (value > 0) last = value;
}

}  // namespace

VpnTrafficUpdate VpnTrafficStats::record(qint64 blocked, qint64 down, qint64 up, WallClock::time_point now) {
  const qint64 blockedDelta = deltaOf(blocked, lastBlocked);
  const qint64 downDelta = deltaOf(down, lastDown);
  const qint64 upDelta = deltaOf(up, lastUp);
  keep(lastBlocked, blocked);
  keep(lastDown, down);
  keep(lastUp, up);

  std::chrono::duration<double> interval = kNominalInterval;
  if (lastReadingAt && now > *lastReadingAt) interval = now - *lastReadingAt;
  lastReadingAt = now;

  upTotal += upDelta;
  downTotal += downDelta;
  upRate = static_cast<double>(upDelta) / interval.count();
  downRate = static_cast<double>(downDelta) / interval.count();
  return {blockedDelta};
}

void VpnTrafficStats::reset() { *this = VpnTrafficStats(); }

}  // namespace ostrel::ui
