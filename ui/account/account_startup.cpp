// Account::init: the session loaded from the secure store, an interrupted
// sign-out finished, older storage layouts migrated, revoked links dropped.
#include <QSet>
#include <algorithm>

#include "ui/account/account.h"
#include "ui/account/account_state.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/preference_keys.h"

#ifndef OSTREL_REVOKED_CONFIG_DIGEST
#error "OSTREL_REVOKED_CONFIG_DIGEST is set by the build"
#endif

namespace ostrel::ui {

using namespace account_detail;
using prefkeys::name;

namespace {

// The stored country as setCountry keeps it: a two-letter code, or "OTHER"
// from the picker. The file may have been written by another program, and the
// configuration builder puts the code into a routing rule that the service
// checks, so anything else counts as absent.
QString storedCountry(const QString& stored) {
  const QString code = stored.trimmed().toUpper();
  if (code == QLatin1String("OTHER")) return code;
  const bool twoLetters = code.size() == 2 && std::all_of(code.begin(), code.end(), [](QChar c) {
                            return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
                          });
  return twoLetters ? code : QString();
}

QCoro::Task<void> loadSessionSecrets() {
  AccountState& account = state();
  Preferences& p = prefs();
  account.sessionSecrets = SessionSecretSnapshot::empty();

  // #1 An earlier sign-out did not finish: finish it and stay signed out.
  if (prefkeys::read(p, prefkeys::kSessionSecretClearPending).value_or(false)) {
    auto stored = finishStoredClear();
    co_await stored;
    co_return;
  }

  // Failures from here on leave the session empty and the document in place.
  try {
    auto read = account.sessionSecretStore.read();
    const std::optional<SessionSecretSnapshot> stored = co_await read;

    // #2 A stored session; a link without a received-at is stamped now.
    if (stored) {
      account.sessionSecrets = *stored;
      if (!stored->token.isEmpty() && !stored->configLink.isEmpty() && stored->lastGoodReceivedAt == 0) {
        const SessionSecretSnapshot stamped = stored->copyWith({.lastGoodReceivedAt = nowSeconds()}).normalized();
        try {
          auto write = account.sessionSecretStore.writeVerified(stamped);
          co_await write;
          account.sessionSecrets = stamped;
        } catch (...) {
          // The unstamped session stays.
        }
      }
      auto legacy = Account::_removeLegacySessionSecrets();
      co_await legacy;
      co_return;
    }

    // #3 No document: take the older preferences (a fresh installation writes
    // the empty document here).
    SessionSecretSnapshot migrated;
    migrated.token = prefkeys::read(p, prefkeys::kSubToken).value_or(QString());
    migrated.configLink = prefkeys::read(p, prefkeys::kConfigLink).value_or(QString());
    migrated.configCandidates = prefkeys::read(p, prefkeys::kConfigCandidates);
    migrated = migrated.normalized();
    auto write = account.sessionSecretStore.writeVerified(migrated);
    co_await write;
    account.sessionSecrets = migrated;
    auto legacy = Account::_removeLegacySessionSecrets();
    co_await legacy;
  } catch (...) {
    account.sessionSecrets = SessionSecretSnapshot::empty();
  }
}

QCoro::Task<void> migrateLegacySessionMetadata() {
  AccountState& account = state();
  Preferences& p = prefs();
  const QString blockedKey = name(prefkeys::kDeviceBlocked), tierKey = name(prefkeys::kDeviceTier),
                limitKey = name(prefkeys::kDeviceLimit);
  if (!p.containsKey(blockedKey) && !p.containsKey(tierKey) && !p.containsKey(limitKey)) co_return;
  if (account.sessionSecrets.token.isEmpty()) {
    auto remove = Account::_removeLegacySessionMetadata();
    co_await remove;
    co_return;
  }
  try {
    const SessionSecretSnapshot& current = account.sessionSecrets;
    const SessionSecretSnapshot merged =
        current
            .copyWith({.deviceBlocked = p.getBool(blockedKey).value_or(current.deviceBlocked),
                       .deviceTier = p.getString(tierKey).value_or(current.deviceTier),
                       .deviceLimit = p.getInt(limitKey).value_or(current.deviceLimit)})
            .normalized();
    auto write = account.sessionSecretStore.writeVerified(merged);
    co_await write;
    account.sessionSecrets = merged;
    auto remove = Account::_removeLegacySessionMetadata();
    co_await remove;
  } catch (...) {
    // The older preferences stay for the next start.
  }
}

QCoro::Task<void> purgeRevokedLegacyConfig(QStringList revokedDigests) {
  AccountState& account = state();
  const QSet<QString> revoked(revokedDigests.begin(), revokedDigests.end());
  auto isRevoked = [&revoked](const QString& link) {
    return !link.isEmpty() && revoked.contains(sha256Hex(link.toUtf8()));
  };
  const SessionSecretSnapshot& current = account.sessionSecrets;
  const QString link = isRevoked(current.configLink) ? QString() : current.configLink;
  QStringList candidates;
  for (const QString& candidate : current.configCandidates) {
    if (!isRevoked(candidate)) candidates.append(candidate);
  }
  if (link == current.configLink && candidates.size() == current.configCandidates.size()) co_return;
  account.sessionSecrets = current.copyWith({.configLink = link, .configCandidates = candidates}).normalized();
  try {
    auto write = account.sessionSecretStore.writeVerified(account.sessionSecrets);
    co_await write;
  } catch (...) {
    // Memory is already clean; the next start purges the document again.
  }
}

QCoro::Task<void> migrateLegacyPriorities() {
  Preferences& p = prefs();
  const QString key = name(prefkeys::kPriorities);
  const std::optional<QStringList> stored = p.getStringList(key);
  if (!stored) co_return;
  QStringList mapped;
  for (const QString& entry : *stored) {
    const QString renamed = entry == "STREAMING" ? QStringLiteral("RELIABILITY")
                            : entry == "UNBLOCK" ? QStringLiteral("WIFI")
                                                 : entry;
    if (!mapped.contains(renamed)) mapped.append(renamed);
  }
  if (mapped == *stored) co_return;
  auto write = p.setStringList(key, mapped);
  co_await write;
}

// The Telegram nonce lives in the secure store; one left in the preferences
// by an older version is moved there once. A secure store that fails keeps
// the preference for the next start.
QCoro::Task<void> loadTgPendingNonce() {
  AccountState& account = state();
  Preferences& p = prefs();
  const QString secretKey = QString::fromLatin1(kTgPendingNonceSecretKey);
  const SecretStorageBackend& secrets = *account.sessionSecretStore.backend();
  const std::optional<QString> legacy = p.getString(name(prefkeys::kTgPendingNonce));
  account.tgPendingNonce = legacy.value_or(QString());
  bool moved = false;
  try {
    auto read = secrets.read(secretKey);
    const std::optional<QString> stored = co_await read;
    if (stored) {
      account.tgPendingNonce = *stored;
      moved = true;
    } else if (legacy && !legacy->isEmpty()) {
      auto write = secrets.write(secretKey, *legacy);
      co_await write;
      moved = true;
    } else {
      moved = true;  // nothing to move
    }
  } catch (...) {
  }
  if (moved && p.containsKey(name(prefkeys::kTgPendingNonce))) {
    auto remove = p.remove(name(prefkeys::kTgPendingNonce));
    co_await remove;
  }
}

}  // namespace

QStringList Account::revokedConfigDigests() {
  if (state().revokedConfigDigests) return *state().revokedConfigDigests;
  return {QStringLiteral(OSTREL_REVOKED_CONFIG_DIGEST)};
}

QCoro::Task<void> Account::init() {
  AccountState& account = state();
  // #1 Let every queued write finish, then start a fresh chain.
  auto drained = account.sessionMutation.idle();
  co_await drained;
  account.sessionMutation = SerialChain();
  // #2 Every session captured before this start is over.
  account.sessionGeneration += 1;
  // #3
  auto open = Preferences::instance();
  account.p = co_await open;
  account.sessionSecretStore = SessionSecretStore(account.secrets ? account.secrets
                                                                  : PlatformSecretStorageBackend::shared());
  // #4
  auto load = loadSessionSecrets();
  co_await load;
  // #5
  countryListenable().setValue(storedCountry(prefkeys::read(*account.p, prefkeys::kCountry).value_or(QString())));
  // #6
  auto metadata = migrateLegacySessionMetadata();
  co_await metadata;
  // #7
  auto purge = purgeRevokedLegacyConfig(revokedConfigDigests());
  co_await purge;
  // #8
  auto priorities = migrateLegacyPriorities();
  co_await priorities;
  // #9
  auto nonce = loadTgPendingNonce();
  co_await nonce;
}

}  // namespace ostrel::ui
