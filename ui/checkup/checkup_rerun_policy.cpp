/*
 * Decides how long a requested checkup run waits, from its trigger and the time since the last run
 * finished. It also debounces reachability so that only a drop lasting the whole window counts as
 * offline. OfflineDebounce keeps just the moment reachability was first lost, so it must be fed
 * every reachability sample through update.
 */
#include "ui/checkup/checkup_rerun_policy.h"

#include <algorithm>

namespace ostrel::ui {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

QString wireText(CheckupRerunTrigger trigger) {
  switch (trigger) {
    case CheckupRerunTrigger::refresh: return QStringLiteral("refresh");
    case CheckupRerunTrigger::networkChange: return QStringLiteral("network_change");
    case CheckupRerunTrigger::vpnChange: return QStringLiteral("vpn_change");
    case CheckupRerunTrigger::manual: return QStringLiteral("manual");
  }
  return {};
}

std::optional<milliseconds> CheckupRerunPolicy::delay(CheckupRerunTrigger trigger,
                                                      std::optional<WallClock::time_point> lastFinish,
                                                      WallClock::time_point now) const {
  // Without a previous finish there is no gap to enforce, and each trigger takes its first-run
  // case.
  const std::optional<milliseconds> since =
      lastFinish ? std::optional(duration_cast<milliseconds>(now - *lastFinish)) : std::nullopt;
  switch (trigger) {
    case CheckupRerunTrigger::refresh:
      if (!since || *since >= refreshGap) return milliseconds(0);
      return std::nullopt;
    case CheckupRerunTrigger::networkChange:
    case CheckupRerunTrigger::vpnChange:
      if (!since) return minimumDelay;
      // A network or VPN change waits until settleTime has passed since the last finish, but never
      // less than minimumDelay: 4 s after a finish gives max(10 s − 4 s, 2 s) = 6 s, and 9 s after
      // gives 2 s.
      return std::max(settleTime - *since, minimumDelay);
    case CheckupRerunTrigger::manual:
      if (!since || *since >= manualGap) return milliseconds(0);
      return std::nullopt;
  }
  return std::nullopt;
}

void OfflineDebounce::update(WallClock::time_point now, bool reachable) {
  if (reachable) {
    _unreachableSince.reset();
  } else if (!_unreachableSince) {
    // Later unreachable samples leave the start alone, so the window counts from the first drop.
    _unreachableSince = now;
  }
}

bool OfflineDebounce::isOffline(WallClock::time_point now) const {
  return _unreachableSince && now - *_unreachableSince >= _window;
}

std::optional<milliseconds> OfflineDebounce::recheckIn(WallClock::time_point now) const {
  if (!_unreachableSince || isOffline(now)) return std::nullopt;
  // Rounded up so that a timer fired after this delay finds the window already full.
  return std::chrono::ceil<milliseconds>(*_unreachableSince + _window - now);
}

}  // namespace ostrel::ui
