// Account: the configuration links, the last-good marks and the device-limit
// state of the session, with the guards of the ForSession operations.
#include <memory>

#include "ui/account/account.h"
#include "ui/account/account_state.h"

namespace ostrel::ui {

using namespace account_detail;

namespace {

// `link` first when not empty, then each non-empty entry of `list` once.
QStringList orderedConfigs(const QString& link, const QStringList& list) {
  // Example: link "b" with list ["a", "", "b", "a"] gives ["b", "a"].
  QStringList ordered;
  if (!link.isEmpty()) ordered.append(link);
  for (const QString& entry : list) {
    if (!entry.isEmpty() && !ordered.contains(entry)) ordered.append(entry);
  }
  return ordered;
}

// The session of a transform's turn is still `session`.
bool sameSession(const AccountSessionSnapshot& session, const SessionSecretSnapshot& current) {
  // The generation comes from the shared state, the token from the snapshot of the turn; both must
  // match.
  return state().sessionGeneration == session.generation() && current.token == session.token();
}

}  // namespace

// Reads come from the in-memory session, with no storage access.
QString Account::configLink() { return state().sessionSecrets.configLink; }

QStringList Account::configCandidates() {
  const SessionSecretSnapshot& session = state().sessionSecrets;
  return orderedConfigs(session.configLink, session.configCandidates);
}

QStringList Account::fallbackConfigs(const QString& link) {
  const QStringList candidates = configCandidates();
  const qsizetype n = candidates.size();
  if (n < 2) return {};
  // With candidates [a, b, c]: link b gives [c, a], link d gives [a, b, c], and one candidate
  // alone gives [].
  const qsizetype at = candidates.indexOf(link);
  if (at < 0) return candidates;
  QStringList ring;
  for (qsizetype k = 1; k < n; ++k) ring.append(candidates[(at + k) % n]);
  return ring;
}

QCoro::Task<void> Account::saveConfig(QString link) {
  // Does nothing when signed out. Unlike the ForSession form, it changes whichever session is
  // current when the turn runs.
  if (!loggedIn()) co_return;
  auto change =
      _mutateSessionSecrets([link](const SessionSecretSnapshot& s) { return s.copyWith({.configLink = link}); });
  co_await change;
}

QCoro::Task<bool> Account::saveConfigForSession(AccountSessionSnapshot session, QString link) {
  if (!isCurrentSession(session)) co_return false;
  // Shared with the transform, which runs later in its turn. It stays false when the turn is
  // dropped for an ended generation or the token no longer matches.
  auto applied = std::make_shared<bool>(false);
  auto change = _mutateSessionSecrets([session, link, applied](const SessionSecretSnapshot& s) {
    if (!sameSession(session, s)) return s;
    *applied = true;
    return s.copyWith({.configLink = link});
  });
  co_await change;
  // Checked again after the turn, because a sign-out may have followed the write.
  co_return *applied && isCurrentSession(session);
}

QCoro::Task<void> Account::saveConfigBundle(QString link, QStringList configs) {
  if (!loggedIn()) co_return;
  // Ordered once at the call, so the link leads the stored candidates.
  const QStringList ordered = orderedConfigs(link, configs);
  auto change = _mutateSessionSecrets([link, ordered](const SessionSecretSnapshot& s) {
    return s.copyWith({.configLink = link, .configCandidates = ordered});
  });
  co_await change;
}

QCoro::Task<bool> Account::applySubscriptionEntitlementForSession(AccountSessionSnapshot session,
                                                                  std::optional<QString> link,
                                                                  std::optional<qint64> receivedAt,
                                                                  QStringList candidates) {
  if (!isCurrentSession(session)) co_return false;
  const QString active = link.value_or(QString());
  const QStringList ordered = orderedConfigs(active, candidates);
  auto applied = std::make_shared<bool>(false);
  auto change = _mutateSessionSecrets([session, active, ordered, receivedAt, applied](const SessionSecretSnapshot& s) {
    if (!sameSession(session, s)) return s;
    *applied = true;
    // An empty or absent link still counts as applied, but leaves the session untouched.
    if (active.isEmpty()) return s;
    // A fresh bundle restarts the wall-clock mark at its received-at time.
    return s.copyWith({.configLink = active,
                       .configCandidates = ordered,
                       .lastGoodReceivedAt = receivedAt,
                       .lastGoodMaxWallClockSeen = receivedAt});
  });
  co_await change;
  co_return *applied && isCurrentSession(session);
}

qint64 Account::lastGoodReceivedAt() { return state().sessionSecrets.lastGoodReceivedAt; }

qint64 Account::lastGoodMaxWallClockSeen() { return state().sessionSecrets.lastGoodMaxWallClockSeen; }

QCoro::Task<bool> Account::advanceLastGoodWallClockForSession(AccountSessionSnapshot session, qint64 time) {
  // Times of zero or less, and times below the current mark, are turned away before anything is
  // queued. A time equal to the mark gets through.
  if (!isCurrentSession(session) || time <= 0 || time < lastGoodMaxWallClockSeen()) co_return false;
  auto applied = std::make_shared<bool>(false);
  try {
    auto change = _mutateSessionSecrets(
        [session, time, applied](const SessionSecretSnapshot& s) {
          // Re-checked in the turn, since the mark may have moved meanwhile. The turn also needs
          // an active link that has a received-at time.
          if (!sameSession(session, s) || s.configLink.isEmpty() || s.lastGoodReceivedAt <= 0 ||
              time < s.lastGoodMaxWallClockSeen) {
            return s;
          }
          *applied = true;
          // An equal time returns s itself, which mutateInTurn treats as no change and skips the
          // write; it is still reported as applied.
          return time == s.lastGoodMaxWallClockSeen ? s : s.copyWith({.lastGoodMaxWallClockSeen = time});
        },
        /*clearSessionOnWriteFailure=*/false);
    co_await change;
  } catch (...) {
    co_return false;  // the session stays as it was
  }
  co_return *applied && isCurrentSession(session);
}

bool Account::deviceBlocked() { return state().sessionSecrets.deviceBlocked; }

QString Account::deviceTier() { return state().sessionSecrets.deviceTier; }

qint64 Account::deviceLimit() { return state().sessionSecrets.deviceLimit; }

QCoro::Task<bool> Account::setDeviceBlockedForSession(AccountSessionSnapshot session, bool blocked, qint64 limit,
                                                      QString tier) {
  if (!isCurrentSession(session)) co_return false;
  auto applied = std::make_shared<bool>(false);
  auto change = _mutateSessionSecrets([session, blocked, limit, tier, applied](const SessionSecretSnapshot& s) {
    if (!sameSession(session, s)) return s;
    *applied = true;
    // An empty tier, and a limit of 0 or less, are passed as nullopt rather than as values.
    return s.copyWith({.deviceBlocked = blocked,
                       .deviceTier = tier.isEmpty() ? std::nullopt : std::optional<QString>(tier),
                       .deviceLimit = limit < 1 ? std::nullopt : std::optional<qint64>(limit)});
  });
  co_await change;
  co_return *applied && isCurrentSession(session);
}

}  // namespace ostrel::ui
