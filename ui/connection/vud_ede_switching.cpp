// The user's server switch and exit-country change: both reload the service
// with a new link while connected, probe it and keep it when it works; when
// nothing works they bring the previous link back, and only when that fails
// too stop the tunnel. The phase is `connecting` meanwhile, so the toggle,
// the cancel and the status tick stand aside.
#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/foundation/timeout_exception.h"
#include "ui/records/exit_locations.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

using std::chrono::milliseconds;

namespace {

// The answer's active link, then its candidates, without empty entries or repeats.
QStringList bundlePool(const VpnSubscriptionSnapshot& answer) {
  // Example: config "a" with configs ["b","a",""] gives ["a","b"]; the active link always comes
  // first when present.
  QStringList pool;
  auto add = [&pool](const QString& link) {
    if (!link.isEmpty() && !pool.contains(link)) pool << link;
  };
  add(answer.config.value_or(QString()));
  for (const QString& link : answer.configs) add(link);
  return pool;
}

// Any status other than 200, or a missing or empty active link, makes the refetch paths give up.
bool hasActiveLink(const VpnSubscriptionSnapshot& answer) {
  return answer.status == 200 && answer.config && !answer.config->isEmpty();
}

}  // namespace

// The user's switch runs in stages. The guards come first: connected only, not disposed and not
// already switching; a cool-down is ignored silently, and the limit is reported. Then it registers
// the switch, takes a new attempt, marks the current host as abandoned and enters connecting. It
// walks the account's candidates, and if none works and the attempt is still current it refetches
// a bundle. A working link yields switched. Otherwise bringing the previous link back yields
// stayed, and failing that the tunnel ends with failed. If the controller went or the attempt
// moved, the result is ignored.
QCoro::Task<ServerSwitchOutcome> VudEdeController::switchServer() {
  if (_phase != VudEdePhase::connected || _disposed || switching) co_return ServerSwitchOutcome::ignored;
  const auto now = _time.now();
  // The cool-down is checked before the limit, so taps during a cool-down are never reported as
  // hitting the limit.
  if (_switchPolicy.coolingDown(now)) co_return ServerSwitchOutcome::ignored;
  if (_switchPolicy.limitReached(now)) {
    Analytics::serverSwitchLimitReached();
    co_return ServerSwitchOutcome::limitReached;
  }
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  // With no session, it returns before any state has changed.
  if (!session) co_return ServerSwitchOutcome::ignored;
  auto life = _lifeToken();

  // The retry brake is cleared locally and on the engine before the new attempt starts.
  retryBrake = RetryBrakeState{};
  startDetached(_engine.resetRetryBrake());
  const int inWindow = _switchPolicy.registerSwitch(now);
  Analytics::serverSwitchTap(inWindow, tunnelGeo ? tunnelGeo->countryCode : QString());

  // Each later check compares against this value; any other flow that bumps _attempt takes over
  // from this one.
  const qint64 attempt = ++_attempt;
  const QString activeLink = Account::configLink();
  const QString host = _linkHost(activeLink);
  // Remembered before candidates are picked, so later picks can treat this host as recently left.
  _switchPolicy.rememberAbandoned(host, now);
  _clearPendingTransportCanaryOutcome();
  _clearSidecarSession();
  switching = true;
  _setPhase(VudEdePhase::connecting);
  const auto started = _time.now();
  const auto hostOf = [this](const QString& link) { return _linkHost(link); };

  QString source = QStringLiteral("bundle");
  std::optional<SwitchResult> result;
  try {
    const QStringList candidates =
        _switchPolicy.pickCandidates(Account::configCandidates(), host, hostOf, now, {.activeLink = activeLink});
    auto walk = _switchToCandidates(candidates, *session, attempt);
    result = co_await walk;
    if (life.expired()) co_return ServerSwitchOutcome::ignored;
    if (result) {
      auto save = Account::saveConfigForSession(*session, result->link);
      // A link that works but cannot be saved for the session counts as a failure, which moves on
      // to the refetch.
      if (!co_await save) result.reset();
      if (life.expired()) co_return ServerSwitchOutcome::ignored;
    }
    if (!result) {
      // The refetch runs only when the attempt and session are still current.
      auto context = _ensureRedrawContext(session, attempt);
      const bool current = co_await context;
      if (life.expired()) co_return ServerSwitchOutcome::ignored;
      if (current) {
        source = QStringLiteral("refetch");
        auto refetch = _switchViaRefetch(*session, attempt, host, activeLink);
        result = co_await refetch;
      }
    }
  } catch (...) {
    result.reset();
  }
  if (life.expired()) co_return ServerSwitchOutcome::ignored;
  if (_disposed || _attempt != attempt || !Account::isCurrentSession(*session)) {
    // Whatever moved the attempt owns the phase now.
    switching = false;
    _notify();
    co_return ServerSwitchOutcome::ignored;
  }
  Analytics::serverSwitchResult(result.has_value(), source,
                                std::chrono::duration_cast<milliseconds>(_time.now() - started).count());

  if (result) {
    auto mark = _markConnectionEstablished(result->configGeneration);
    co_await mark;
    if (life.expired()) co_return ServerSwitchOutcome::ignored;
    // A link from the refetched bundle replaces the saved route.
    if (source == QLatin1String("refetch")) _usingSavedRoute = false;
    _completeSwitch();
    _emit(ServerChangedEvent());
    co_return ServerSwitchOutcome::switched;
  }
  // Reloads the link that was active before the switch, under a budget of its own.
  auto restore = _restoreAfterFailedSwitch(activeLink, *session, attempt);
  const bool restored = co_await restore;
  if (life.expired()) co_return ServerSwitchOutcome::ignored;
  if (restored) {
    _completeSwitch();
    _emit(ServerSwitchStayedEvent());
    co_return ServerSwitchOutcome::stayed;
  }
  // The tunnel is ended only by the attempt that still owns it; otherwise only the switching flag
  // is cleared.
  if (!_disposed && _attempt == attempt && Account::isCurrentSession(*session)) {
    auto end = _endFailedSwitch(QStringLiteral("server_switch_failed"));
    co_await end;
    co_return ServerSwitchOutcome::failed;
  }
  switching = false;
  _notify();
  co_return ServerSwitchOutcome::ignored;
}

// Clears switching, stops the engine while ignoring errors, reports the disconnect with the given
// reason, refreshes recovery and finally emits a connect error. After the stop, an expired token
// ends the coroutine before any state is touched.
QCoro::Task<void> VudEdeController::_endFailedSwitch(QString reason) {
  auto life = _lifeToken();
  switching = false;
  try {
    auto stop = _engine.stop();
    co_await stop;
  } catch (...) {
    // The disconnect below is true either way: the switch left nothing working.
  }
  if (life.expired()) co_return;
  // Connected for the ending, so the disconnect records the session's figures.
  _phase = VudEdePhase::connected;
  _applyConnected(false, reason);
  try {
    auto refresh = _recovery.refresh();
    co_await refresh;
  } catch (...) {
  }
  if (life.expired()) co_return;
  _emit(ConnectErrorEvent(true));
}

// Walks the candidates in order under one budget for the whole walk, and returns the first link
// that reloads and probes well. The fallbacks for each candidate are the rest of the pool when a
// pool is given, and the account's fallback configs for that link otherwise. The walk stops early
// when the budget is spent, on a reload timeout, or on a stop outcome. The 1-based position is
// passed on as the probe attempt. For example, if a fails and b works in [a,b,c], it returns b
// from position 2.
QCoro::Task<std::optional<SwitchResult>> VudEdeController::_switchToCandidates(QStringList candidates,
                                                                               AccountSessionSnapshot session,
                                                                               qint64 attempt,
                                                                               SwitchWalkOptions options) {
  if (candidates.isEmpty()) co_return std::nullopt;
  auto life = _lifeToken();
  const VpnProbeIncidentDeadline deadline(_time);
  std::optional<VpnRouteCandidateBundle> routeBundle;
  // A route bundle exists only when walking a fresh snapshot; it records each candidate's result
  // under the session token.
  if (options.snapshot) routeBundle = VpnRouteCandidateBundle::fromSnapshot(*options.snapshot, _routeOutcomes);
  const std::optional<LatestConfigSyncLease> lease = options.syncLease;
  const std::optional<AccountSessionSnapshot> expected = session;
  int position = 0;
  for (const QString& candidate : candidates) {
    ++position;
    if (deadline.remaining() <= milliseconds(0)) co_return std::nullopt;
    QStringList fallbacks;
    if (options.pool) {
      for (const QString& link : *options.pool) {
        if (link != candidate) fallbacks << buildCoreConfig(link);
      }
    } else {
      for (const QString& link : Account::fallbackConfigs(candidate)) fallbacks << buildCoreConfig(link);
    }
    ReloadProbeOutcome outcome;
    try {
      // Checks the expected session, the attempt and, when given, the sync lease each time it is
      // called.
      std::function<QCoro::Task<bool>()> stillCurrent = [this, expected, attempt, lease] {
        return _ensureRedrawContext(expected, attempt, lease);
      };
      auto reload = _reloadAndProbeCandidate(candidate, position, fallbacks, deadline, stillCurrent, options.snapshot);
      outcome = co_await reload;
    } catch (const TimeoutException&) {
      co_return std::nullopt;  // the walk's budget ran out
    }
    // A stop means the candidate was superseded or the controller went, so no further candidate is
    // tried.
    if (life.expired() || outcome.stop) co_return std::nullopt;
    if (routeBundle) routeBundle->reportOutcome(candidate, outcome.ok, session.token());
    if (outcome.ok) co_return SwitchResult{.configGeneration = outcome.configGeneration, .link = candidate};
  }
  co_return std::nullopt;
}

// Begins a config sync lease, then fetches a bundle that avoids the current host and transport.
// The outcome is recorded for the current session. It picks from the fresh pool and walks it with
// the pool and the snapshot. The snapshot is applied only when the attempt and the lease are both
// still current.
QCoro::Task<std::optional<SwitchResult>> VudEdeController::_switchViaRefetch(AccountSessionSnapshot session,
                                                                             qint64 attempt, QString host,
                                                                             QString activeLink) {
  auto life = _lifeToken();
  // Begun before the fetch, so a sync begun later makes this lease stale and the walk's checks
  // fail.
  const LatestConfigSyncLease lease = _configSync.begin();
  const VpnConfigFetchOptions fetchOptions{.avoid = host, .avoidTransport = _linkTransport(activeLink)};
  auto fetch = _configSource->fetch(session.token(), _requestCountry(), fetchOptions);
  const VpnSubscriptionSnapshot answer = co_await fetch;
  if (life.expired()) co_return std::nullopt;
  // Recorded for the current session even when the attempt has already moved on.
  if (Account::isCurrentSession(session)) _recordSubOutcome(answer.status, answer.retryAfterSeconds);
  auto context = _ensureRedrawContext(session, attempt, lease);
  if (!co_await context) co_return std::nullopt;
  if (life.expired() || !hasActiveLink(answer)) co_return std::nullopt;

  const QStringList pool = bundlePool(answer);
  const auto hostOf = [this](const QString& link) { return _linkHost(link); };
  QStringList candidates = _switchPolicy.pickCandidates(pool, host, hostOf, _time.now());
  // Hosts left recently are still better than none when the fresh bundle has nothing else.
  if (candidates.isEmpty()) {
    // Example: if every host in the bundle was left recently, the first pick is empty and this
    // second pick takes them anyway.
    candidates = _switchPolicy.pickCandidates(pool, host, hostOf, _time.now(), {.skipRecentlyAbandoned = false});
  }
  auto walk = _switchToCandidates(candidates, session, attempt, {.pool = pool, .snapshot = answer, .syncLease = lease});
  const std::optional<SwitchResult> result = co_await walk;
  if (life.expired() || !result) co_return std::nullopt;
  std::function<bool()> stillCurrent = [this, attempt, lease] { return _attempt == attempt && lease.isCurrent(); };
  auto apply = _applySuccessfulSubscriptionSnapshot(answer, session, result->link, stillCurrent);
  const bool applied = co_await apply;
  if (life.expired() || !applied) co_return std::nullopt;
  co_return result;
}

// Normalizes the code and reads the previous effective country before storing, then clears the
// location block and the pending fallback notice, and refreshes exit locations in the background.
// It reconnects only when the country really changed while connected and not switching. An empty
// code is logged as "auto".
QCoro::Task<void> VudEdeController::selectExitCountry(QString code) {
  auto life = _lifeToken();
  code = normalizeExitCountryCode(code);
  const QString previous = effectiveExitCountry();
  _countryPausedUntil.reset();  // the user's choice ends a rate-limit pause
  Analytics::locationSelected(code.isEmpty() ? QStringLiteral("auto") : code);
  auto store = Settings::setExitCountry(code);
  co_await store;
  if (life.expired() || _disposed) co_return;
  _locationBlock.reset();
  _exitFallbackNoticePending = false;
  _notify();
  startDetached(refreshExitLocations());
  if (code != previous && _phase == VudEdePhase::connected && !switching) {
    auto reconnect = _reconnectForExitCountry();
    co_await reconnect;
  }
}

// Follows the same shape as switchServer without the cool-down, the limit or the brake reset, and
// goes straight to a refetch for the new country. The result is a swap to a new link, a restore of
// the old one, or an end to the tunnel.
QCoro::Task<void> VudEdeController::_reconnectForExitCountry() {
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  if (!session) co_return;
  auto life = _lifeToken();
  const qint64 attempt = ++_attempt;
  const QString activeLink = Account::configLink();
  _clearPendingTransportCanaryOutcome();
  _clearSidecarSession();
  switching = true;
  _setPhase(VudEdePhase::connecting);

  std::optional<SwitchResult> result;
  try {
    auto refetch = _switchViaCountryRefetch(*session, attempt, activeLink);
    result = co_await refetch;
  } catch (...) {
    result.reset();
  }
  if (life.expired()) co_return;
  // Captures by reference and is evaluated at each call, so it sees the state at that moment.
  auto current = [&] { return !_disposed && _attempt == attempt && Account::isCurrentSession(*session); };
  if (!current()) {
    switching = false;
    _notify();
    co_return;
  }
  if (result) {
    auto mark = _markConnectionEstablished(result->configGeneration);
    co_await mark;
    if (life.expired()) co_return;
    _usingSavedRoute = false;
    // When the new country is served by the same link, the geo result is kept and no
    // server-changed event is emitted.
    const bool same = result->link == activeLink;
    _completeSwitch(same);  // the same server keeps its geo result
    if (!same) _emit(ServerChangedEvent());
    co_return;
  }
  auto restore = _restoreAfterFailedSwitch(activeLink, *session, attempt);
  const bool restored = co_await restore;
  if (life.expired()) co_return;
  if (restored) {
    _completeSwitch();
    _emit(ServerSwitchStayedEvent());
    co_return;
  }
  if (current()) {
    auto end = _endFailedSwitch(QStringLiteral("exit_country_failed"));
    co_await end;
    co_return;
  }
  switching = false;
  _notify();
}

// Fetches with no avoid options. If the answer's active link is the running one, it returns that
// link with no generation and reloads nothing. Otherwise it walks the whole pool, without skipping
// recently left hosts and with no current host to exclude. Either way the snapshot is applied only
// while the attempt and lease are current.
QCoro::Task<std::optional<SwitchResult>> VudEdeController::_switchViaCountryRefetch(AccountSessionSnapshot session,
                                                                                    qint64 attempt,
                                                                                    QString activeLink) {
  auto life = _lifeToken();
  const LatestConfigSyncLease lease = _configSync.begin();
  auto fetch = _configSource->fetch(session.token(), _requestCountry(), VpnConfigFetchOptions{});
  const VpnSubscriptionSnapshot answer = co_await fetch;
  if (life.expired()) co_return std::nullopt;
  if (Account::isCurrentSession(session)) _recordSubOutcome(answer.status, answer.retryAfterSeconds);
  auto context = _ensureRedrawContext(session, attempt, lease);
  if (!co_await context) co_return std::nullopt;
  if (life.expired() || !hasActiveLink(answer)) co_return std::nullopt;

  const QStringList pool = bundlePool(answer);
  std::optional<SwitchResult> result;
  // hasActiveLink above ensures that config holds a non-empty value here.
  if (*answer.config == activeLink) {
    // The running server already serves the new country: nothing to reload.
    result = SwitchResult{.configGeneration = std::nullopt, .link = activeLink};
  } else {
    const auto hostOf = [this](const QString& link) { return _linkHost(link); };
    const QStringList candidates =
        _switchPolicy.pickCandidates(pool, QString(), hostOf, _time.now(), {.skipRecentlyAbandoned = false});
    auto walk = _switchToCandidates(candidates, session, attempt, {.pool = pool, .snapshot = answer, .syncLease = lease});
    result = co_await walk;
    if (life.expired()) co_return std::nullopt;
  }
  if (!result) co_return std::nullopt;
  std::function<bool()> stillCurrent = [this, attempt, lease] { return _attempt == attempt && lease.isCurrent(); };
  auto apply = _applySuccessfulSubscriptionSnapshot(answer, session, result->link, stillCurrent);
  const bool applied = co_await apply;
  if (life.expired() || !applied) co_return std::nullopt;
  co_return result;
}

// An empty link gives false at once. Otherwise it reloads and probes the link as position 1 with
// its built fallbacks, checks only the session and the attempt, and returns true only for a
// working, unstopped outcome. Any exception gives false.
QCoro::Task<bool> VudEdeController::_restoreAfterFailedSwitch(QString link, AccountSessionSnapshot session,
                                                              qint64 attempt) {
  if (link.isEmpty()) co_return false;
  auto life = _lifeToken();
  try {
    const VpnProbeIncidentDeadline deadline(_time);  // a fresh budget of its own
    const std::optional<AccountSessionSnapshot> expected = session;
    std::function<QCoro::Task<bool>()> stillCurrent = [this, expected, attempt] {
      return _ensureRedrawContext(expected, attempt);
    };
    auto reload = _reloadAndProbeCandidate(link, 1, buildFallbackCoreConfigs(link), deadline, stillCurrent);
    const ReloadProbeOutcome outcome = co_await reload;
    if (life.expired()) co_return false;
    if (outcome.ok) {
      auto mark = _markConnectionEstablished(outcome.configGeneration);
      co_await mark;
    }
    co_return outcome.ok && !outcome.stop;
  } catch (...) {
    co_return false;
  }
}

// Clears switching, the probe failure counts and the payload probe history. Unless keepGeo is set,
// it drops tunnelGeo and bumps _geoGeneration before notifying, then starts the fallback staging,
// a geo refresh when the geo was dropped, and a diagnostic sync in the background.
void VudEdeController::_completeSwitch(bool keepGeo) {
  switching = false;
  _probeFailures.reset();
  _payloadProbePolicy.reset();
  if (!keepGeo) {
    tunnelGeo.reset();
    ++_geoGeneration;
  }
  _phase = VudEdePhase::connected;  // connectedAt goes on from the first connect
  _notify();
  startDetached(_stageFallback());
  if (!keepGeo) startDetached(_refreshGeo(true));
  startDetached(_runDiagnosticSync());
  _maybeEmitExitFallbackNotice();
}

// Completes at once and ignores the generation, so callers can await it on any path.
QCoro::Task<void> VudEdeController::_markConnectionEstablished(std::optional<qint64>) { co_return; }

}  // namespace ostrel::ui
