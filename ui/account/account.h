// The UI's one store of the signed-in account. Non-secret state lives in the
// preferences; the secret session lives in memory as a SessionSecretSnapshot
// and in one secure-store document, changed only through one serialised,
// verified chain of writes. Each start-up, sign-in and sign-out begins a new
// session generation: callers capture an AccountSessionSnapshot before a slow
// call and hand it to the operations ending in ForSession, which apply a late
// result only while that session is still current.
//
// `init` must finish before any other operation.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/device/device.h"
#include "ui/account/session_secret_snapshot.h"
#include "ui/account/session_secret_store.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"
#include "ui/records/connect_race_policy.h"
#include "ui/records/probe_policy.h"
#include "ui/records/recovery_types.h"
#include "ui/records/retry_brake_policy.h"

namespace ostrel::ui {

// The identity of one signed-in session: its token and the generation it was
// captured under. Made only by Account::captureSession.
class AccountSessionSnapshot {
 public:
  const QString& token() const { return _token; }
  qint64 generation() const { return _generation; }
  bool operator==(const AccountSessionSnapshot&) const = default;

 private:
  friend class Account;
  AccountSessionSnapshot(QString token, qint64 generation) : _token(std::move(token)), _generation(generation) {}

  QString _token;
  qint64 _generation = 0;
};

// The secure-store key of a Telegram sign-in's pending nonce: the sign-in poll
// answers a session token for it, so it is kept with the secrets.
inline constexpr char kTgPendingNonceSecretKey[] = "ostrel.telegram.pending_nonce.v1";

class Account {
 public:
  Account() = delete;

  // ---- Start-up and session ----

  // Drains the session chain, starts a new generation, opens the preferences,
  // loads the session (finishing an interrupted sign-out, migrating older
  // layouts, dropping revoked links) and the other start-up migrations.
  static QCoro::Task<void> init();
  // The session token; "" when signed out.
  static QString token();
  // "loggedIn" is set and the token is not empty.
  static bool loggedIn();
  static std::optional<AccountSessionSnapshot> captureSession();
  static bool isCurrentSession(const AccountSessionSnapshot& session);
  // Writes the session document (failure ends the sign-in with the in-memory
  // session empty), then "authMethod", "accountId" and "loggedIn". Signing in
  // to another account than the stored one resets the retry brake first.
  static QCoro::Task<void> login(QString accountId, QString configLink, bool deviceBlocked, qint64 deviceLimit,
                                 QString deviceTier, QString authMethod, QString token);
  // Tells the backend (failures ignored), stops the tunnel (failures ignored),
  // resets the retry brake and clears the session.
  static QCoro::Task<void> logout();
  // The backend's answer to the deletion (false without a token, when nothing
  // can be sent); the local session, country, priorities and onboarding are
  // cleared in every case.
  static QCoro::Task<bool> deleteAccount();

  // ---- Configuration links ----

  static QString configLink();
  // The active link first, then each other non-empty candidate once.
  static QStringList configCandidates();
  // The candidates after `link` in ring order; all candidates when `link` is
  // not among them; none with fewer than two.
  static QStringList fallbackConfigs(const QString& link);
  // While signed in, makes `link` the active link, keeping the candidates.
  static QCoro::Task<void> saveConfig(QString link);
  static QCoro::Task<bool> saveConfigForSession(AccountSessionSnapshot session, QString link);
  // While signed in, makes `link` active with `configs` as the candidates.
  static QCoro::Task<void> saveConfigBundle(QString link, QStringList configs);
  // Stores a fresh bundle's link, candidates and (when given) received-at time
  // for `session`; an empty link changes nothing.
  static QCoro::Task<bool> applySubscriptionEntitlementForSession(AccountSessionSnapshot session,
                                                                  std::optional<QString> link,
                                                                  std::optional<qint64> receivedAt,
                                                                  QStringList candidates);
  static qint64 lastGoodReceivedAt();
  static qint64 lastGoodMaxWallClockSeen();
  // Raises the wall-clock mark to `time` (never lowers it); a failed write
  // answers false and leaves the session as it was.
  static QCoro::Task<bool> advanceLastGoodWallClockForSession(AccountSessionSnapshot session, qint64 time);
  static bool deviceBlocked();
  static QString deviceTier();
  static qint64 deviceLimit();
  // Stores the flag, the tier unless empty and the limit unless below 1.
  static QCoro::Task<bool> setDeviceBlockedForSession(AccountSessionSnapshot session, bool blocked, qint64 limit,
                                                      QString tier);

  // ---- The recovery-bot link (Telegram accounts only) ----

  // Stores the claim's link and expiry while signed in through Telegram with
  // `token`; true when that sign-in is still the current one afterwards.
  static QCoro::Task<bool> saveRecoveryBotClaim(RecoveryBotClaim claim, QString token);
  // The stored link while signed in through Telegram, when it is still valid
  // and not expired.
  static std::optional<RecoveryBotClaim> recoveryBotClaim();

  // ---- Stored policies (a removed key reads as the default or none) ----

  static QCoro::Task<void> setConnectRacePolicy(ConnectRacePolicy policy);
  static ConnectRacePolicy connectRacePolicy();
  static QCoro::Task<void> setProbePolicy(std::optional<ProbePolicy> policy);
  static std::optional<ProbePolicy> probePolicy();
  static QCoro::Task<void> setRetryBrakePolicy(std::optional<RetryBrakePolicy> policy);
  static QString retryBrakeCursor();
  static QCoro::Task<void> setRetryBrakeCursor(QString cursor);
  static qint64 nativeFailoverSequence();
  // Removes "xhttpSnoozeUntil"; whether one was removed.
  static QCoro::Task<bool> clearLegacyXhttpSnooze();

  // ---- Profile and sign-in state ----

  static QString country();
  static ObservableValue<QString>& countryListenable();
  // Trimmed and upper-cased; an empty result removes the country.
  static QCoro::Task<void> setCountry(QString country);
  static QStringList priorities();
  static QCoro::Task<void> setPriorities(QStringList priorities);
  static QString accountId();
  static QString authMethod();
  static QString email();
  static bool hasEmail();
  static QCoro::Task<void> setEmail(QString email);
  static bool emailMarketing();
  static QCoro::Task<void> setEmailMarketing();
  static bool emailOptinAsked();
  static QCoro::Task<void> markEmailOptinAsked();
  static bool onboarded();
  static QCoro::Task<void> completeOnboarding();
  // The Telegram sign-in nonce, from memory; stored in the secure store and
  // kept across a sign-out.
  static QString tgPendingNonce();
  static QCoro::Task<void> setTgPendingNonce(QString nonce);
  static QCoro::Task<void> clearTgPendingNonce();

  // ---- Device identity ----

  // Derives "deviceId" from the machine GUID once, else 32 random hex digits.
  static QCoro::Task<void> initDeviceId();
  // The stored id; a new random one (written in the background) when none.
  static QString deviceId();
  // "Windows · " and the id's first four characters.
  static QString deviceName();
  // The first 32 hex digits of SHA-256 of the salt, ":" and `guid`.
  static QString stableDeviceHash(const QString& guid);
  // The GUID's 36-character lower-case form (braces and blanks dropped), or "".
  static QString normalizeGuid(const QString& text);
  // The machine GUID, else the device-information service's identifier,
  // normalised; "" when neither gives one.
  static QCoro::Task<QString> _windowsMachineId();
  // 32 lower-case hex digits from the secure random source.
  static QString _randomHex();

  // ---- The session chain (the account's own machinery) ----

  using SessionTransform = std::function<SessionSecretSnapshot(const SessionSecretSnapshot&)>;
  // Runs `task` after every task enqueued before it; its outcome is the caller's.
  static QCoro::Task<void> _enqueueSessionMutation(std::function<QCoro::Task<void>()> task);
  // Applies `transform` to the session in its turn: dropped when the session
  // ended meanwhile, no write when nothing changes, verified write otherwise.
  static QCoro::Task<void> _mutateSessionSecrets(SessionTransform transform, bool clearSessionOnWriteFailure = true);
  // Stores a whole new session in its turn (sign-in); always writes.
  static QCoro::Task<void> _persistSessionSecrets(SessionSecretSnapshot snapshot);
  static QCoro::Task<void> _removeLegacySessionSecrets();
  static QCoro::Task<void> _removeLegacySessionMetadata();
  // Signs out in memory at once, then clears the stored session in its turn,
  // crash-safe through "sessionSecretClearPending".
  static QCoro::Task<void> _clearSession();
  static const SessionSecretSnapshot& _sessionSecrets();
  static qint64 _sessionGeneration();

  // The built-in set of revoked configuration digests (lower-case SHA-256 hex
  // of a link's UTF-8 bytes), a setting of the build.
  static QStringList revokedConfigDigests();

  // Tests: the clock, the secret backend, the machine identity source and the
  // revoked digests that the next `init` uses; {} restores production.
  struct TestSetup {
    TimeSource* time = nullptr;
    std::shared_ptr<const SecretStorageBackend> secrets = nullptr;
    std::shared_ptr<const platform::device::DeviceSource> deviceSource = nullptr;
    std::optional<QStringList> revokedConfigDigests = std::nullopt;
  };
  static void setUpForTests(TestSetup setup);
};

}  // namespace ostrel::ui
