/*
 * Keeps per-scope timestamps of failures and recoveries that expire after cooldown. Each mark and
 * query first prunes the entries that are at least cooldown old, so a scope is held only while now
 * minus its stamp is below cooldown. Marking a scope again replaces its stamp and restarts the
 * cooldown.
 */
#include "ui/connection/vpn_failover_cooldowns.h"

namespace ostrel::ui {

void VpnFailoverCooldowns::_prune(WallClock::time_point now) {
  // With a 60 s cooldown, for example, a stamp taken at t=0 is gone from t=60 on.
  const auto expired = [&](WallClock::time_point at) { return now - at >= cooldown; };
  for (auto* scopes : {&failedScopes, &recoveredScopes}) scopes->removeIf([&](auto entry) { return expired(entry.value()); });
}

void VpnFailoverCooldowns::markFailed(const QString& scope, WallClock::time_point now) {
  _prune(now);
  failedScopes.insert(scope, now);
}

void VpnFailoverCooldowns::recordRecovery(const QString& scope, WallClock::time_point now) {
  _prune(now);
  recoveredScopes.insert(scope, now);
}

bool VpnFailoverCooldowns::isRecoveryHeld(const QString& scope, WallClock::time_point now) {
  _prune(now);
  return recoveredScopes.contains(scope);
}

void VpnFailoverCooldowns::clear() {
  failedScopes.clear();
  recoveredScopes.clear();
}

}  // namespace ostrel::ui
