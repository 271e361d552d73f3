/*
 * Keeps two oldest-first lists, the times of switches and the recently abandoned hosts, and
 * answers cooldown, rate-limit and candidate questions from them at a time the caller passes.
 * avoidedHosts and switchesInWindow prune stale entries as they read, so the lists shrink only
 * when asked. pickCandidates gets its skip list from avoidedHosts. The cooldown looks only at the
 * newest switch time.
 */
#include "ui/connection/server_switch_policy.h"

#include <algorithm>

namespace ostrel::ui {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Within [now - span, now]: neither too old nor ahead of the clock.
bool within(WallClock::time_point at, WallClock::time_point now, milliseconds span) {
  // An entry exactly `span` old is out: a switch 180 s before now has left the 180 s window.
  return at <= now && now - at < span;
}

}  // namespace

QStringList ServerSwitchPolicy::pickCandidates(const QStringList& candidates, const QString& currentHost,
                                               const std::function<QString(const QString&)>& hostOf,
                                               WallClock::time_point now, const SwitchPickOptions& options) {
  // When skipping is on, this call also prunes `abandoned` as a side effect.
  const QSet<QString> avoided = options.skipRecentlyAbandoned ? avoidedHosts(now) : QSet<QString>();

  QStringList walk = candidates;
  const qsizetype active = options.activeLink.isEmpty() ? -1 : candidates.indexOf(options.activeLink);
  // Rotates the list so the walk starts after the active link, wraps round and leaves the active
  // link out: A1 B1 A2 C1 with active B1 walks A2 C1 A1.
  if (active >= 0) walk = candidates.mid(active + 1) + candidates.mid(0, active);

  QStringList picked;
  QSet<QString> hostsTaken;
  for (const QString& link : walk) {
    if (link.isEmpty()) continue;
    const QString host = hostOf(link);
    // The first link seen for a host wins; in that walk A1 is dropped because A2 already took host
    // A.
    if (host.isEmpty() || host == currentHost || avoided.contains(host) || hostsTaken.contains(host)) continue;
    hostsTaken.insert(host);
    picked.append(link);
  }
  return picked;
}

QSet<QString> ServerSwitchPolicy::avoidedHosts(WallClock::time_point now) {
  abandoned.removeIf([&](const AbandonedHost& entry) { return !within(entry.at, now, kAvoidFor); });
  QSet<QString> hosts;
  for (const AbandonedHost& entry : abandoned) hosts.insert(entry.host);
  return hosts;
}

void ServerSwitchPolicy::rememberAbandoned(const QString& host, WallClock::time_point now) {
  if (host.isEmpty()) return;
  // Dropping an earlier entry of the same host first makes a repeat move to the newest place
  // instead of taking a second slot.
  abandoned.removeIf([&](const AbandonedHost& entry) { return entry.host == host; });
  // After appending, the oldest entries are removed until at most kMaxAbandoned remain.
  abandoned.append({now, host});
  while (abandoned.size() > kMaxAbandoned) abandoned.removeFirst();
}

int ServerSwitchPolicy::switchesInWindow(WallClock::time_point now) {
  switchTimes.removeIf([&](WallClock::time_point at) { return !within(at, now, kWindow); });
  return static_cast<int>(switchTimes.size());
}

int ServerSwitchPolicy::registerSwitch(WallClock::time_point now) {
  // Counting first prunes stale times, so the answer is the new switch's place among those still
  // in the window.
  const int before = switchesInWindow(now);
  switchTimes.append(now);
  return before + 1;
}

bool ServerSwitchPolicy::limitReached(WallClock::time_point now) { return switchesInWindow(now) >= kLimit; }

bool ServerSwitchPolicy::coolingDown(WallClock::time_point now) const {
  return cooldownRemaining(now) > milliseconds(0);
}

milliseconds ServerSwitchPolicy::cooldownRemaining(WallClock::time_point now) const {
  // With no switch recorded there is nothing to cool down from.
  if (switchTimes.isEmpty()) return milliseconds(0);
  // Example: last switch at 40 s, now at 54.999 s leaves 1 ms; a now before the last switch makes
  // `left` exceed kCooldown.
  const milliseconds left = duration_cast<milliseconds>(kCooldown - (now - switchTimes.last()));
  // A clock set back never stretches the cooldown beyond its own length.
  return std::clamp(left, milliseconds(0), duration_cast<milliseconds>(kCooldown));
}

}  // namespace ostrel::ui
