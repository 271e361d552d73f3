// The limits of user-requested server switches: a short cooldown after each
// switch, at most three switches in a sliding window, and the hosts a switch
// moved away from, avoided for a while when picking the next candidate. Times
// are passed in by the caller; a recorded time that lies after `now` (a clock
// set back) counts as stale.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

struct SwitchPickOptions {
  QString activeLink = {};            // the walk starts after it and leaves it out
  bool skipRecentlyAbandoned = true;  // leave out the hosts of `avoidedHosts`
};

class ServerSwitchPolicy {
 public:
  static constexpr std::chrono::seconds kCooldown{15};
  static constexpr std::chrono::seconds kWindow{180};
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kAvoidFor{1800};
  static constexpr int kMaxAbandoned = 3;

  struct AbandonedHost {
    WallClock::time_point at;
    QString host;
    bool operator==(const AbandonedHost&) const = default;
  };

  // The candidates to switch to, at most one per host, none on `currentHost`,
  // in the order after the active link (wrapping round).
  QStringList pickCandidates(const QStringList& candidates, const QString& currentHost,
                             const std::function<QString(const QString&)>& hostOf, WallClock::time_point now,
                             const SwitchPickOptions& options = {});
  // Hosts abandoned within the avoidance time; forgets older ones.
  QSet<QString> avoidedHosts(WallClock::time_point now);
  // Notes `host` as the newest abandoned host (kept up to three).
  void rememberAbandoned(const QString& host, WallClock::time_point now);
  // Registers a switch; answers its number within the window (1 for the first).
  int registerSwitch(WallClock::time_point now);
  int switchesInWindow(WallClock::time_point now);
  bool limitReached(WallClock::time_point now);
  bool coolingDown(WallClock::time_point now) const;
  // Time left of the cooldown after the last switch; zero when none runs.
  std::chrono::milliseconds cooldownRemaining(WallClock::time_point now) const;

  QList<AbandonedHost> abandoned;  // oldest first
  QList<WallClock::time_point> switchTimes;  // oldest first
};

}  // namespace ostrel::ui
