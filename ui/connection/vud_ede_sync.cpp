// The configuration sync outside a connect, and what every bundle answer goes
// through whoever fetched it: the back-off bookkeeping of its status, the
// applying of a 200 answer for its session, and the location block's events.
#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

// After a rateLimited location block, _applyExitLocation sets _countryPausedUntil this far ahead,
// and _requestCountry sends an empty country until then.
constexpr std::chrono::seconds kCountryPause{3600};
// How often a scheduled retry that arrives during a connect or disconnect checks again.
constexpr std::chrono::seconds kBusyRetry{2};

// The block's reason as the backend writes it.
QString wireReason(ExitLocationReason reason) {
  switch (reason) {
    case ExitLocationReason::none: return QStringLiteral("none");
    case ExitLocationReason::unavailable: return QStringLiteral("unavailable");
    case ExitLocationReason::disabled: return QStringLiteral("disabled");
    case ExitLocationReason::pinned: return QStringLiteral("pinned");
    case ExitLocationReason::busy: return QStringLiteral("busy");
    case ExitLocationReason::rateLimited: return QStringLiteral("rate_limited");
    // unknown, and any value outside the listed cases, falls out of the switch to the shared
    // "unknown" return.
    case ExitLocationReason::unknown: break;
  }
  return QStringLiteral("unknown");
}

// Statuses from 200 to 499 are definitive, except 408, 425 and 429. Anything else, such as 5xx or
// the -1 recorded for a failed fetch, starts the back-off. For example, 404 and 302 are
// definitive; 429 and 500 are not.
bool isDefinitive(int status) {
  if (status >= 200 && status <= 399) return true;
  return status >= 400 && status <= 499 && status != 408 && status != 425 && status != 429;
}

}  // namespace

// While the pause runs, the fetch asks for no country at all.
QString VudEdeController::_requestCountry() const { return _countryPaused() ? QString() : exitCountry(); }

// The comparison is strict, so the pause ends exactly at its deadline.
bool VudEdeController::_countryPaused() const { return _countryPausedUntil && _time.now() < *_countryPausedUntil; }

bool VudEdeController::_subBackoffActive() const { return _subBackoffUntil && _time.now() < *_subBackoffUntil; }

// A definitive status records the answer time and clears the back-off, its deadline and any
// pending retry. Any other status takes the next delay from _subRetryBackoff, passing it the
// server's retry-after, and sets the deadline that non-forced syncs respect.
void VudEdeController::_recordSubOutcome(int status, qint64 retryAfterSeconds) {
  if (isDefinitive(status)) {
    _lastSubOutcomeAt = _time.now();
    _subRetryBackoff.reset();
    _subBackoffUntil.reset();
    _subRetryScheduler->cancel();
    return;
  }
  const auto delay = _subRetryBackoff.nextDelay(retryAfterSeconds);
  _subBackoffUntil = _time.now() + delay;
  // In the background no retry is scheduled, but _subBackoffUntil still holds back non-forced
  // syncs.
  if (_foreground) _subRetryScheduler->schedule(delay, [this] { _runScheduledSubRetry(); });
}

void VudEdeController::_runScheduledSubRetry() {
  if (_disposed || !_foreground) return;
  // A connect or disconnect in progress would make _syncConfigOnce return at once, so the retry
  // re-arms every kBusyRetry instead.
  if (_phase == VudEdePhase::connecting || _phase == VudEdePhase::disconnecting) {
    _subRetryScheduler->schedule(kBusyRetry, [this] { _runScheduledSubRetry(); });
    return;
  }
  // The deadline is cleared first; otherwise the non-forced sync would stop at its
  // _subBackoffActive check.
  _subBackoffUntil.reset();
  startDetached(_syncConfig(false));
}

// A forced call always runs its own pass. Non-forced calls share one pass through _syncInFlight,
// so callers that overlap await the same result.
QCoro::Task<void> VudEdeController::_syncConfig(bool force) {
  if (force) {
    auto once = _syncConfigOnce(true);
    co_await once;
    co_return;
  }
  if (!_syncInFlight) {
    auto life = _lifeToken();
    PendingResult<void> flight = PendingResult<void>::fromTask(_syncConfigOnce(false));
    _syncInFlight = flight;
    flight.onSettled([this, life, flight] {
      // The slot is cleared only while the controller lives and still holds this flight, so a
      // newer flight is never dropped.
      if (!life.expired() && _syncInFlight && *_syncInFlight == flight) _syncInFlight.reset();
    });
  }
  if (!_syncInFlight) co_return;  // it ended before its first wait
  auto wait = _syncInFlight->result();
  co_await wait;
}

QCoro::Task<void> VudEdeController::_syncConfigOnce(bool force) {
  // #1-#3
  if (_phase == VudEdePhase::connecting || _phase == VudEdePhase::disconnecting) co_return;
  if (!_foreground && !force) co_return;
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  if (!session) co_return;
  if (_subBackoffActive() && !force) co_return;

  auto life = _lifeToken();
  // A later begin, or an invalidate from a connect, makes this lease stale; stale() is checked
  // after the fetch and before the failure bookkeeping.
  const LatestConfigSyncLease lease = _configSync.begin();
  auto stale = [&] { return life.expired() || !lease.isCurrent(); };
  // Failures of stop are swallowed so that the 401 and 409 handling still goes on.
  auto stopIgnoringFailure = [this]() -> QCoro::Task<void> {
    try {
      auto stop = _engine.stop();
      co_await stop;
    } catch (...) {
    }
  };
  bool failed = false;
  try {
    // #4-#6
    auto fetch = _configSource->fetch(session->token(), _requestCountry());
    const VpnSubscriptionSnapshot answer = co_await fetch;
    // A stale answer, or one for a session that has ended, returns before the status is recorded,
    // so the back-off state is untouched.
    if (stale() || !Account::isCurrentSession(*session)) co_return;
    _lastSubStatus = answer.status;
    // The status is recorded before the branches, so 401 and 409 also count as definitive and
    // clear the back-off.
    _recordSubOutcome(answer.status, answer.retryAfterSeconds);

    // #7-#9 Answers that bring no configuration.
    if (answer.status == 401) {
      auto stop = stopIgnoringFailure();
      co_await stop;
      if (life.expired()) co_return;
      _applyConnected(false, QStringLiteral("session_expired"));
      _emit(SessionExpiredEvent());
      co_return;
    }
    if (answer.status == 409) {
      auto stop = stopIgnoringFailure();
      co_await stop;
      if (life.expired()) co_return;
      auto block = Account::setDeviceBlockedForSession(*session, true, answer.deviceLimit, QString());
      const bool stored = co_await block;
      // The device-limit event is emitted only when the block was stored for that session.
      if (life.expired() || !stored) co_return;
      _applyConnected(false, QStringLiteral("device_limit"));
      _emit(DeviceLimitEvent(answer.deviceLimit));
      co_return;
    }
    if (answer.status != 200) co_return;

    // #10-#12
    const QString link = answer.config.value_or(QString());
    // This must be computed before the apply, because the apply stores the new link and a later
    // comparison would always find it equal.
    const bool changed = !link.isEmpty() && link != Account::configLink();
    auto apply = _applySuccessfulSubscriptionSnapshot(answer, *session, std::nullopt,
                                                      [lease] { return lease.isCurrent(); });
    if (!co_await apply || life.expired()) co_return;
    if (link.isEmpty()) co_return;

    // #13-#14 The running tunnel follows the bundle.
    if (_phase != VudEdePhase::connected) co_return;
    // With the same link, only the fallback configs are restaged; there is no reload.
    if (!changed) {
      auto stage = _stageFallback();
      co_await stage;
      co_return;
    }
    auto reload = _engine.reload(buildCoreConfig(link), buildFallbackCoreConfigs(link), _diagnosticContextId);
    co_await reload;
    if (life.expired()) co_return;
    // The session changed during the reload, so the tunnel is stopped with session_changed.
    if (!Account::isCurrentSession(*session)) {
      auto stop = stopIgnoringFailure();
      co_await stop;
      if (life.expired()) co_return;
      _applyConnected(false, QStringLiteral("session_changed"));
      co_return;
    }
    // Geo and fallback run detached, so the change event does not wait for them.
    startDetached(_refreshGeo());
    startDetached(_stageFallback());
    _emit(ServerChangedEvent());
  } catch (...) {
    failed = true;
  }
  // #15 A failed fetch, apply or reload counts as no answer.
  if (!failed || stale()) co_return;
  // -1 is not definitive, so _recordSubOutcome starts the back-off for the failed pass.
  _lastSubStatus = -1;
  _recordSubOutcome(-1, 0);
}

// Returns true only when every step finished while the controller, the session and stillCurrent
// all still held. current() is checked after each await. Failures to store a policy are swallowed,
// but a refused entitlement or unblock makes it return false.
QCoro::Task<bool> VudEdeController::_applySuccessfulSubscriptionSnapshot(VpnSubscriptionSnapshot snapshot,
                                                                         AccountSessionSnapshot session,
                                                                         std::optional<QString> activeConfig,
                                                                         std::function<bool()> stillCurrent) {
  auto life = _lifeToken();
  auto current = [&] {
    return !life.expired() && Account::isCurrentSession(session) && (!stillCurrent || stillCurrent());
  };
  if (!current()) co_return false;
  // #1-#2
  _payloadProbePolicy.onControlPlaneAnswered();
  // The in-memory values are set before the stores, so they hold even when a store throws.
  _diagnosticContextId = snapshot.diagnosticContextId;
  _probePolicy = snapshot.probePolicy;
  try {
    auto store = Account::setProbePolicy(snapshot.probePolicy);
    co_await store;
  } catch (...) {
  }
  if (!current()) co_return false;
  // #3-#4 The race policy reaches no service on this platform.
  try {
    auto store = Account::setConnectRacePolicy(snapshot.connectRacePolicy);
    co_await store;
  } catch (...) {
  }
  if (!current()) co_return false;
  try {
    auto store = Account::setRetryBrakePolicy(snapshot.retryBrakePolicy);
    co_await store;
  } catch (...) {
  }
  if (!current()) co_return false;
  // #5 The bundle for this session.
  const QString link = activeConfig.value_or(snapshot.config.value_or(QString()));
  std::optional<qint64> receivedAt;
  if (!link.isEmpty()) {
    // The receive time is in whole seconds since the epoch, taken from the controller's clock.
    receivedAt = std::chrono::duration_cast<std::chrono::seconds>(_time.now().time_since_epoch()).count();
  }
  auto entitle = Account::applySubscriptionEntitlementForSession(
      session, link.isEmpty() ? std::nullopt : std::optional<QString>(link), receivedAt, snapshot.configs);
  if (!co_await entitle || !current()) co_return false;
  // #6-#7
  _usingSavedRoute = false;
  // Clears the device block when one is set, or when the answer carries a deviceLimit of at least
  // 1.
  if (Account::deviceBlocked() || snapshot.deviceLimit >= 1) {
    auto unblock = Account::setDeviceBlockedForSession(session, false, snapshot.deviceLimit, QString());
    if (!co_await unblock || !current()) co_return false;
  }
  // #8
  _applyExitLocation(snapshot.location);
  _notify();
  co_return true;
}

// With no chosen country, the block and any pending notice are cleared. Otherwise the new block
// replaces the stored one, and only a new fallback, or one to a new served country, logs and
// raises the notice. For example, DE served from NL twice gives one notice, and DE served from FR
// then gives a second.
void VudEdeController::_applyExitLocation(const std::optional<SubLocation>& block) {
  const QString chosen = exitCountry();
  if (chosen.isEmpty()) {
    _locationBlock.reset();
    _exitFallbackNoticePending = false;
    return;
  }
  if (block && block->requested != chosen) return;  // it answers another request
  const bool wasFallback = _locationBlock && _locationBlock->requested == chosen &&
                           exitLocationActionOf(_locationBlock) == ExitLocationAction::fallback;
  const std::optional<QString> previousServed = _locationBlock ? _locationBlock->served : std::nullopt;
  _locationBlock = block;
  switch (exitLocationActionOf(block)) {
    case ExitLocationAction::served:
      _exitFallbackNoticePending = false;
      break;
    case ExitLocationAction::fallback:
      if (wasFallback && previousServed == block->served) break;  // the same fallback again
      Analytics::locationFallback(wireReason(block->reason), chosen, block->served.value_or(QString()));
      _exitFallbackNoticePending = true;
      _maybeEmitExitFallbackNotice();
      break;
    case ExitLocationAction::disabled:
      _exitFallbackNoticePending = false;
      break;
    // A rate limit logs the block, drops it, pauses country requests for kCountryPause and emits
    // the rate-limit event.
    case ExitLocationAction::rateLimited:
      Analytics::locationFallback(wireReason(block->reason), chosen, block->served.value_or(QString()));
      _locationBlock.reset();
      _exitFallbackNoticePending = false;
      _countryPausedUntil = _time.now() + kCountryPause;
      _emit(ExitCountryRateLimitedEvent());
      break;
  }
}

}  // namespace ostrel::ui
