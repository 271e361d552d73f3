// Failover scopes (a network and a candidate, as the health loop names them)
// that recently failed or recovered. A failed scope is skipped by the next
// recoveries on it; a recovered scope holds further recoveries on it, so one
// flaky network does not make the controller hop between servers. Entries
// expire after the cooldown. Times are passed in by the caller.
#pragma once

#include <QHash>
#include <QString>
#include <chrono>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

class VpnFailoverCooldowns {
 public:
  explicit VpnFailoverCooldowns(std::chrono::milliseconds cooldown = std::chrono::seconds(60)) : cooldown(cooldown) {}

  // Drops every entry of both maps that is a cooldown or more old at `now`.
  void _prune(WallClock::time_point now);
  void markFailed(const QString& scope, WallClock::time_point now);
  void recordRecovery(const QString& scope, WallClock::time_point now);
  bool isRecoveryHeld(const QString& scope, WallClock::time_point now);
  void clear();

  const std::chrono::milliseconds cooldown;
  // The health loop reads and writes the failed scopes itself after `_prune`.
  QHash<QString, WallClock::time_point> failedScopes;
  QHash<QString, WallClock::time_point> recoveredScopes;
};

}  // namespace ostrel::ui
