// Account: its state, the session reads, the chain of session writes, sign-in
// and the two kinds of sign-out.
#include "ui/account/account.h"

#include <stdexcept>

#include "ui/account/account_state.h"
#include "ui/api/api_client.h"
#include "ui/api/api_identity.h"
#include "ui/engine/vpn_engine_seam.h"
#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {

namespace {

// The API client's view of this device and session; installed as the program
// loads, so that no request goes out before it.
class AccountApiIdentity final : public ApiIdentity {
 public:
  // Each accessor forwards to the static Account read, so the API client sees the device fields
  // and token as they are when each request is built, not values taken at install.
  QString deviceId() const override { return Account::deviceId(); }
  QString deviceName() const override { return Account::deviceName(); }
  bool emailMarketing() const override { return Account::emailMarketing(); }
  QString token() const override { return Account::token(); }
};

// The comma expression runs install during static initialisation of this file's objects and leaves
// a constant true, so no call site is needed to put the identity in place.
[[maybe_unused]] const bool kApiIdentityInstalled =
    (ApiIdentity::install(std::make_shared<AccountApiIdentity>()), true);

}  // namespace

namespace account_detail {

// A function-local static, built on first use; every Account function in these files shares this
// one instance.
AccountState& state() {
  static AccountState account;
  return account;
}

Preferences& prefs() {
  // Until init sets state().p, any preference read or write throws logic_error instead of
  // dereferencing a null pointer.
  if (!state().p) throw std::logic_error("Account used before init");
  return *state().p;
}

// The clock's milliseconds truncated to whole seconds: 1,700,000,000,999 ms gives 1,700,000,000.
qint64 nowSeconds() { return state().time->nowMs() / 1000; }

// The legacy secret preferences are removed outside the try, so a failure there propagates. The
// pending flag is removed only after the secure document is cleared, so any failure or crash
// leaves the flag set for the next init.
QCoro::Task<void> finishStoredClear() {
  auto legacy = Account::_removeLegacySessionSecrets();
  co_await legacy;
  try {
    auto clear = state().sessionSecretStore.clear();
    co_await clear;
    auto done = prefs().remove(prefkeys::name(prefkeys::kSessionSecretClearPending));
    co_await done;
  } catch (...) {
    // The flag stays set.
  }
}

}  // namespace account_detail

using namespace account_detail;
using prefkeys::name;

namespace {

// Keys go one after another, each awaited before the next; the first failing removal throws and
// leaves the later keys in place.
QCoro::Task<void> removeInOrder(QStringList keys) {
  Preferences& p = prefs();
  for (const QString& key : keys) {
    auto remove = p.remove(key);
    co_await remove;
  }
}

// A session write in its turn: skipped for an ended session or an unchanged
// snapshot; a failed write empties the session of a still current generation.
QCoro::Task<void> mutateInTurn(Account::SessionTransform transform, bool clearSessionOnWriteFailure,
                               qint64 generation) {
  AccountState& account = state();
  // The generation was captured when the write was asked for. A sign-in or sign-out since then has
  // raised it, so this turn belongs to an ended session and does nothing.
  if (account.sessionGeneration != generation) co_return;
  // The transform sees the session as left by every earlier turn. Normalizing before the
  // comparison lets a transform that returns its input unchanged, as the ForSession guards do,
  // cost no write.
  const SessionSecretSnapshot wanted = transform(account.sessionSecrets).normalized();
  if (wanted == account.sessionSecrets) co_return;
  try {
    auto write = account.sessionSecretStore.writeVerified(wanted);
    co_await write;
  } catch (...) {
    // The session is emptied only on the caller's request and only while it is still current. The
    // rethrow reaches the caller of the enqueue and skips the legacy cleanup below.
    if (clearSessionOnWriteFailure && account.sessionGeneration == generation) {
      account.sessionSecrets = SessionSecretSnapshot::empty();
    }
    throw;
  }
  if (account.sessionGeneration != generation) co_return;  // the session that asked is gone
  // Memory takes the new session only after the verified write, so memory and store agree when a
  // turn completes.
  account.sessionSecrets = wanted;
  // With the session held in the secure document, the older preference copies go: secrets first,
  // then metadata.
  auto secrets = Account::_removeLegacySessionSecrets();
  co_await secrets;
  auto metadata = Account::_removeLegacySessionMetadata();
  co_await metadata;
}

QCoro::Task<void> persistInTurn(SessionSecretSnapshot snapshot, qint64 generation) {
  AccountState& account = state();
  // Same ended-session check as mutateInTurn, but with no comparison: a sign-in snapshot is always
  // written.
  if (account.sessionGeneration != generation) co_return;
  try {
    auto write = account.sessionSecretStore.writeVerified(snapshot);
    co_await write;
  } catch (...) {
    // A failed sign-in write always empties the session of its own generation; mutateInTurn does
    // this only on request.
    if (account.sessionGeneration == generation) account.sessionSecrets = SessionSecretSnapshot::empty();
    throw;
  }
  if (account.sessionGeneration != generation) co_return;
  account.sessionSecrets = snapshot;
  auto secrets = Account::_removeLegacySessionSecrets();
  co_await secrets;
  auto metadata = Account::_removeLegacySessionMetadata();
  co_await metadata;
  // A new sign-in ends the pending state of an earlier unfinished sign-out.
  if (account.sessionGeneration == generation) {
    auto done = prefs().remove(name(prefkeys::kSessionSecretClearPending));
    co_await done;
  }
}

QCoro::Task<void> clearInTurn() {
  AccountState& account = state();
  // Empties memory within the turn as well, so the session reads empty from this point on.
  account.sessionSecrets = SessionSecretSnapshot::empty();
  Preferences& p = prefs();
  // The flag is written before anything is cleared, so a crash at any later step leaves a marker
  // that init can use to finish the sign-out.
  auto pending = p.setBool(name(prefkeys::kSessionSecretClearPending), true);
  co_await pending;
  auto stored = finishStoredClear();
  co_await stored;
  // A failed removal throws here and skips the loggedIn write. loggedIn() still reads false,
  // because memory already holds no token.
  auto rest = removeInOrder({name(prefkeys::kAuthMethod), name(prefkeys::kAccountId), name(prefkeys::kDeviceBlocked),
                             name(prefkeys::kDeviceTier), name(prefkeys::kDeviceLimit),
                             name(prefkeys::kNativeFailoverSequence), name(prefkeys::kProbePolicy),
                             name(prefkeys::kRetryBrakePolicy), name(prefkeys::kRetryBrakeCursor)});
  co_await rest;
  auto signedOut = p.setBool(name(prefkeys::kLoggedIn), false);
  co_await signedOut;
}

}  // namespace

// ---- Session reads ----

QString Account::token() { return state().sessionSecrets.token; }

bool Account::loggedIn() {
  // The flag alone is not enough: a flag left true with no token in memory reads as signed out.
  return prefkeys::read(prefs(), prefkeys::kLoggedIn).value_or(false) && !token().isEmpty();
}

std::optional<AccountSessionSnapshot> Account::captureSession() {
  // Only a signed-in session can be captured, so a snapshot always carries a non-empty token.
  if (!loggedIn()) return std::nullopt;
  return AccountSessionSnapshot(token(), state().sessionGeneration);
}

bool Account::isCurrentSession(const AccountSessionSnapshot& session) {
  // A second sign-in with the same token still fails this check, because the generation it raised
  // differs from the captured one.
  return loggedIn() && token() == session.token() && session.generation() == state().sessionGeneration;
}

const SessionSecretSnapshot& Account::_sessionSecrets() { return state().sessionSecrets; }

qint64 Account::_sessionGeneration() { return state().sessionGeneration; }

// ---- The chain ----

QCoro::Task<void> Account::_enqueueSessionMutation(std::function<QCoro::Task<void>()> task) {
  // Every session write passes through this one queue in the shared state, so turns never
  // interleave.
  return state().sessionMutation.enqueue<void>(std::move(task));
}

QCoro::Task<void> Account::_mutateSessionSecrets(SessionTransform transform, bool clearSessionOnWriteFailure) {
  // The generation is read at the call, not in the turn. That is what lets the turn notice a
  // sign-out that came after the write was asked for.
  const qint64 generation = state().sessionGeneration;
  return _enqueueSessionMutation([transform = std::move(transform), clearSessionOnWriteFailure, generation] {
    return mutateInTurn(transform, clearSessionOnWriteFailure, generation);
  });
}

QCoro::Task<void> Account::_persistSessionSecrets(SessionSecretSnapshot snapshot) {
  // Normalized once here, so the turn stores the same form that the in-memory session is compared
  // against.
  const SessionSecretSnapshot normalized = snapshot.normalized();
  const qint64 generation = state().sessionGeneration;
  return _enqueueSessionMutation([normalized, generation] { return persistInTurn(normalized, generation); });
}

QCoro::Task<void> Account::_removeLegacySessionSecrets() {
  return removeInOrder({name(prefkeys::kSubToken), name(prefkeys::kConfigLink), name(prefkeys::kConfigCandidates)});
}

QCoro::Task<void> Account::_removeLegacySessionMetadata() {
  return removeInOrder({name(prefkeys::kDeviceBlocked), name(prefkeys::kDeviceTier), name(prefkeys::kDeviceLimit)});
}

QCoro::Task<void> Account::_clearSession() {
  AccountState& account = state();
  // The generation is raised synchronously, before the stored clear is queued. Every queued turn
  // of the old session becomes a no-op and every old AccountSessionSnapshot goes stale. The memory
  // wipe makes token() and loggedIn() answer signed out at once.
  account.sessionGeneration += 1;
  account.sessionSecrets = SessionSecretSnapshot::empty();
  return _enqueueSessionMutation([] { return clearInTurn(); });
}

// ---- Sign-in and sign-out ----

QCoro::Task<void> Account::login(QString accountId, QString configLink, bool deviceBlocked, qint64 deviceLimit,
                                 QString deviceTier, QString authMethod, QString token) {
  AccountState& account = state();
  // This sign-in takes a generation of its own; a later sign-in or sign-out raises it again, and
  // the checks below then stop the writes.
  const qint64 generation = ++account.sessionGeneration;
  const QString storedAccountId = prefkeys::read(prefs(), prefkeys::kAccountId).value_or(QString());
  // Both ids must be known and must differ. A first sign-in with nothing stored, or one without an
  // id, keeps the retry brake.
  if (!accountId.isEmpty() && !storedAccountId.isEmpty() && accountId != storedAccountId) {
    auto reset = VpnEngineSeam::current().resetRetryBrake();
    co_await reset;
  }
  SessionSecretSnapshot session;
  session.token = token;
  session.configLink = configLink;
  // An empty link gives a list with one empty entry, which orderedConfigs skips when the
  // candidates are read.
  session.configCandidates = {configLink};
  // With no link there is no last-good time; otherwise the sign-in moment, in seconds, counts as
  // the link's receipt.
  session.lastGoodReceivedAt = configLink.isEmpty() ? 0 : nowSeconds();
  session.deviceBlocked = deviceBlocked;
  session.deviceTier = deviceTier;
  session.deviceLimit = deviceLimit;
  // A failed secure write throws out of login here, so authMethod, accountId and loggedIn are not
  // written.
  auto persist = _persistSessionSecrets(session);
  co_await persist;

  Preferences& p = prefs();
  // Any await below can let a sign-out run, so the generation is checked before each preference
  // write.
  if (account.sessionGeneration != generation) co_return;
  auto method = p.setString(name(prefkeys::kAuthMethod), authMethod);
  co_await method;
  if (account.sessionGeneration != generation) co_return;
  // An empty id leaves any stored accountId as it was.
  if (!accountId.isEmpty()) {
    auto id = p.setString(name(prefkeys::kAccountId), accountId);
    co_await id;
  }
  if (account.sessionGeneration != generation) co_return;
  auto signedIn = p.setBool(name(prefkeys::kLoggedIn), true);
  co_await signedIn;
}

QCoro::Task<void> Account::logout() {
  // The token is read before anything is cleared, so the backend hears about the session being
  // ended.
  const QString current = token();
  if (!current.isEmpty()) {
    try {
      auto tell = ApiClient::logout(current);
      co_await tell;
    } catch (...) {
      // The local sign-out happens whatever the backend says.
    }
  }
  auto engine = stopTunnelAndResetRetryBrake(VpnEngineSeam::current());
  co_await engine;
  // The clear raises the generation, so ForSession operations still in flight for this session
  // answer false.
  auto clear = _clearSession();
  co_await clear;
}

QCoro::Task<bool> Account::deleteAccount() {
  const QString current = token();
  bool deleted = false;  // nothing reaches the backend without a token
  if (!current.isEmpty()) {
    auto ask = ApiClient::deleteAccount(current);
    deleted = co_await ask;
  }
  auto engine = stopTunnelAndResetRetryBrake(VpnEngineSeam::current());
  co_await engine;
  auto clear = _clearSession();
  co_await clear;
  // Unlike logout, this also drops the country, the priorities and the onboarding flag.
  Preferences& p = prefs();
  auto country = p.remove(name(prefkeys::kCountry));
  co_await country;
  // Observers learn of the cleared country only after its preference is removed.
  countryListenable().setValue(QString());
  auto rest = removeInOrder({name(prefkeys::kPriorities), name(prefkeys::kOnboarded)});
  co_await rest;
  co_return deleted;
}

// ---- Tests ----

void Account::setUpForTests(TestSetup setup) {
  AccountState& account = state();
  // A null clock restores the system clock. A null deviceSource makes deviceSource() fall back to
  // the system source.
  account.time = setup.time ? setup.time : &TimeSource::system();
  account.secrets = std::move(setup.secrets);
  account.deviceSource = std::move(setup.deviceSource);
  account.revokedConfigDigests = std::move(setup.revokedConfigDigests);
}

}  // namespace ostrel::ui
