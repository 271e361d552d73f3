// The road of one user-initiated connection: `toggle`, the connect with its
// bundle source, prepare, start and probing, the disconnect, the cancel, and
// the onboarding's permission and configuration checks. Every ending sets the
// phase, records one reason word and emits at most one event; no failure
// reaches the caller of `toggle`.
#include "ui/connection/config_builder.h"
#include "ui/connection/platform_vpn_permission_gate.h"
#include "ui/connection/sidecar_canary_config.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/foundation/platform_exception.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

// The platform error code that `askServiceConsent` turns into "unavailable"; it is also the
// failure reason and the diagnostic detail of that ending.
const QString kConsentUnavailable = QStringLiteral("vpn_consent_unavailable");

// Whole seconds since the clock's epoch, truncated, in the same unit as
// `Account::lastGoodMaxWallClockSeen` so the two can be compared.
qint64 epochSeconds(WallClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// A connect's ending that no named step handles.
struct UnexpectedFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Gives a `MessageException`'s own message in preference to `what()`; this text can reach the user
// in the unexpected ending's `ConnectErrorEvent`.
QString messageOf(const std::exception& e) {
  if (const auto* m = dynamic_cast<const MessageException*>(&e)) return m->message();
  return QString::fromUtf8(e.what());
}

// The service's consent: granted or not, or unavailable altogether (any other
// failure passes on to the caller).
struct ServiceConsent {
  bool granted = false;
  bool unavailable = false;
};

// Only a `PlatformException` whose code is `kConsentUnavailable` is caught, leaving `granted`
// false and `unavailable` true; any other failure of `prepare` is rethrown, so in `_connect` it
// lands in the unexpected ending and in `requestConnectPermissions` it reaches that method's
// caller.
QCoro::Task<ServiceConsent> askServiceConsent(VpnEngineSeam& engine) {
  ServiceConsent consent;
  try {
    auto prepare = engine.prepare();
    consent.granted = co_await prepare;
  } catch (const PlatformException& e) {
    if (e.code() != kConsentUnavailable) throw;
    consent.unavailable = true;
  }
  co_return consent;
}

}  // namespace

// Calls made while connecting or disconnecting return at once. Only a connect stores its
// `PendingResult` as `_pendingConnect`, which `cancelConnect` needs in order to wait for the
// attempt to settle.
QCoro::Task<void> VudEdeController::toggle() {
  if (_phase == VudEdePhase::connecting || _phase == VudEdePhase::disconnecting) co_return;
  const bool isConnect = _phase != VudEdePhase::connected && _phase != VudEdePhase::blocked;
  PendingResult<void> done;
  if (isConnect) _pendingConnect = done;
  auto life = _lifeToken();
  // Clears `_pendingConnect` only if it still holds this same result, so a later connect that has
  // already replaced it keeps its own.
  done.onSettled([this, life, done] {
    if (!life.expired() && _pendingConnect && *_pendingConnect == done) _pendingConnect.reset();
  });
  // `_toggle` sets the phase before its first wait, so a second call in this
  // turn already finds the controller busy.
  [](QCoro::Task<void> run, PendingResult<void> out) -> QCoro::Task<void> {
    // Every failure of the run is swallowed so that `done` always completes; `toggle`'s awaiter
    // and `cancelConnect`'s wait therefore never hang and never see an exception.
    try {
      co_await run;
    } catch (...) {
    }
    out.complete();
  }(_toggle(), done);
  auto wait = done.result();
  co_await wait;
}

// Connected or blocked means disconnect; every other phase that passes `toggle`'s filter starts a
// connect.
QCoro::Task<void> VudEdeController::_toggle() {
  if (_phase == VudEdePhase::connected || _phase == VudEdePhase::blocked) {
    auto run = _disconnect();
    co_await run;
  } else {
    auto run = _connect();
    co_await run;
  }
}

QCoro::Task<void> VudEdeController::_connect() {
  // Each wait below is followed by a check of `life`, since the controller may be gone when it
  // resumes; `check()` returning false ends the attempt without any further step.
  auto life = _lifeToken();
  // #1-#2 A fresh attempt.
  const qint64 attempt = ++_attempt;
  _clearPendingTransportCanaryOutcome();
  _clearSidecarSession();
  _usingSavedRoute = false;
  // Cleared so that a cancel of an earlier attempt does not mark this one as cancelled by the
  // user.
  cancelledByUser = false;
  // Armed before the first wait, so a `_signalCancel` from `cancelConnect` at any later point
  // makes `_unlessCancelled` throw `ConnectCancelled` during the bundle request.
  _armCancelSignal();
  retryBrake = RetryBrakeState{};
  _setPhase(VudEdePhase::connecting);
  // Cleared so that this attempt's records carry no earlier context until a fresh bundle answer
  // supplies one.
  _diagnosticContextId.reset();
  _probePolicy = Account::probePolicy();

  // #3 What the engine needs to know beforehand (nothing reaches this
  // platform's service but the diagnostic record).
  auto accountIdSent = _engine.setAccountId(Account::accountId());
  co_await accountIdSent;
  if (life.expired()) co_return;
  auto requested = _engine.recordDiagnosticEvent(QStringLiteral("connect_requested"), QStringLiteral("user"), 0,
                                                 std::nullopt);
  co_await requested;
  if (life.expired()) co_return;

  // #4-#5 Any sync in flight loses its answer; the session of this attempt.
  _configSync.invalidate();
  // Captured once; every `check()` of this attempt receives this snapshot. Without a session the
  // whole bundle step is skipped and the stored link is started as is.
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  // Decides whether the unexpected ending shows its message: the text is passed on only when the
  // fresh bundle carried neither a transport canary nor a sidecar offer.
  bool hadOffers = false;
  std::optional<QString> unexpected;

  auto check = [this, session]() { return _ensureConnectSession(session); };
  // Sets the failure phase with `reason`, then records "connect_failed" with `recorded` and the
  // attempt number (0 except after the walk). The two words differ in the consent-unavailable
  // ending.
  auto fail = [this](QString reason, QString recorded, int attemptNo = 0) -> QCoro::Task<void> {
    _failConnect(reason);
    auto record = _recordConnectFailed(std::move(recorded), attemptNo);
    co_await record;
  };
  // Used before the failure endings that follow a bundle answer or a start, so that an error from
  // `stop` cannot replace the ending already chosen.
  auto stopIgnoringFailure = [this]() -> QCoro::Task<void> {
    try {
      auto stop = _engine.stop();
      co_await stop;
    } catch (...) {
    }
  };

  try {
    // #6 A blocked device asks nothing.
    if (Account::deviceBlocked()) {
      const qint64 limit = Account::deviceLimit();
      auto f = fail(QStringLiteral("device_limit"), QStringLiteral("device_limit"));
      co_await f;
      if (life.expired()) co_return;
      _emit(DeviceLimitEvent(limit));
      co_return;
    }
    // #7-#8
    auto notification = PlatformVpnPermissionGate::requestNotificationIfNeeded();
    co_await notification;
    if (life.expired()) co_return;
    auto ok = check();
    if (!co_await ok) co_return;
    auto snooze = Account::clearLegacyXhttpSnooze();
    co_await snooze;
    if (life.expired()) co_return;
    _failoverCooldowns.clear();
    auto ok2 = check();
    if (!co_await ok2) co_return;

    // #9 The bundle: fresh from the backend, or the last good one.
    bool saved = false;
    std::optional<QStringList> bundleCandidates;
    std::optional<VpnRouteCandidateBundle> routeBundle;
    std::optional<Json> canaryOffer;
    if (session) {
      const qint64 receivedAt = Account::lastGoodReceivedAt();
      // The highest wall-clock seen is advanced only when the clock has not gone back below it.
      // `isUsableLastGoodConfig` gets that maximum next to `now`, so setting the clock back cannot
      // make a stored bundle look younger. In the tests a bundle 23 h old is usable and one 25 h
      // old is not.
      if (!Account::configLink().isEmpty() && receivedAt > 0) {
        const qint64 now = epochSeconds(_time.now());
        if (now >= Account::lastGoodMaxWallClockSeen()) {
          auto advance = Account::advanceLastGoodWallClockForSession(*session, now);
          co_await advance;
          if (life.expired()) co_return;
          auto ok3 = check();
          if (!co_await ok3) co_return;
        }
      }
      const bool usable = isUsableLastGoodConfig(Account::configLink(), Account::lastGoodMaxWallClockSeen(),
                                                 _time.now(), Account::lastGoodReceivedAt());
      std::optional<VpnSubscriptionSnapshot> answer;
      // While the subscription backoff runs and a usable bundle is stored, no request is sent at
      // all.
      if (_subBackoffActive() && usable) {
        saved = true;
      } else {
        bool cancelled = false;
        bool unreachable = false;
        try {
          // A cancel surfaces as `ConnectCancelled`; any other failure of the fetch counts as the
          // backend being unreachable.
          auto fetch = _unlessCancelled(_configSource->fetch(session->token(), _requestCountry()));
          answer = co_await fetch;
        } catch (const ConnectCancelled&) {
          cancelled = true;
        } catch (...) {
          unreachable = true;
        }
        if (life.expired()) co_return;
        if (cancelled) {
          // The check stops the tunnel, since a cancel runs.
          auto after = check();
          co_await after;
          co_return;
        }
        if (unreachable) {
          // An unreachable backend is recorded as status -1 with no retry-after.
          _recordSubOutcome(-1, 0);
          if (!usable) {
            auto stop = stopIgnoringFailure();
            co_await stop;
            if (life.expired()) co_return;
            auto f = fail(QStringLiteral("control_plane_network"), QStringLiteral("control_plane_network"));
            co_await f;
            _emit(ConnectErrorEvent(true));
            co_return;
          }
          saved = true;
        }
        if (life.expired()) co_return;
        auto ok4 = check();
        if (!co_await ok4) co_return;
      }
      if (answer) {
        const int status = answer->status;
        _recordSubOutcome(status, answer->retryAfterSeconds);
        _diagnosticContextId = answer->diagnosticContextId;
        // Status -1, 429 or 5xx falls back to a usable stored bundle, so a 503 with a bundle 1 h
        // old connects, while one 30 h old ends in "control_plane_status". Other statuses, such as
        // 403, fail even when a usable bundle is stored.
        if (!saved && (status == -1 || status == 429 || status >= 500) && usable) saved = true;
        if (!saved && status != 200) {
          auto stop = stopIgnoringFailure();
          co_await stop;
          if (life.expired()) co_return;
          if (status == 409) {
            auto f = fail(QStringLiteral("device_limit"), QStringLiteral("device_limit"));
            co_await f;
            // The device-limit event is emitted only when the block was stored for this session;
            // otherwise the check decides how the attempt ends.
            auto block = Account::setDeviceBlockedForSession(*session, true, answer->deviceLimit, QString());
            const bool stored = co_await block;
            if (life.expired()) co_return;
            if (stored) {
              _emit(DeviceLimitEvent(answer->deviceLimit));
            } else {
              auto again = check();
              co_await again;
            }
          } else if (status == 401) {
            auto f = fail(QStringLiteral("session_expired"), QStringLiteral("session_expired"));
            co_await f;
            _emit(SessionExpiredEvent());
          } else if (status == -1) {
            auto f = fail(QStringLiteral("control_plane_network"), QStringLiteral("control_plane_network"));
            co_await f;
            _emit(ConnectErrorEvent(true));
          } else {
            auto f = fail(QStringLiteral("control_plane_status"), QStringLiteral("control_plane_status"));
            co_await f;
            // Marked retryable for 429 and 5xx: a 503 with a stale bundle gives the "network"
            // event, a 403 gives "other".
            _emit(ConnectErrorEvent(status == 429 || status >= 500));
          }
          co_return;
        }
        if (!saved) {
          // A 200 without a configuration is reported with the reason "config_empty" but recorded
          // as "missing_config".
          if (!answer->config || answer->config->isEmpty()) {
            auto stop = stopIgnoringFailure();
            co_await stop;
            if (life.expired()) co_return;
            _failConnect(QStringLiteral("config_empty"));
            auto record = _recordConnectFailed(QStringLiteral("missing_config"));
            co_await record;
            _emit(ConnectErrorEvent(false));
            co_return;
          }
          // The fresh bundle's candidates, offers and route outcomes are kept for the walk and the
          // trial; a bundle that cannot be applied ends the attempt through the check.
          bundleCandidates = answer->configs;
          hadOffers = answer->transportCanary.has_value() || answer->sidecarOffer.has_value();
          canaryOffer = answer->transportCanary;
          routeBundle = VpnRouteCandidateBundle::fromSnapshot(*answer, _routeOutcomes);
          auto apply = _applySuccessfulSubscriptionSnapshot(*answer, *session);
          const bool applied = co_await apply;
          if (life.expired()) co_return;
          if (!applied) {
            auto again = check();
            co_await again;
            co_return;
          }
        }
      }
    }

    // #10-#11 The service's consent.
    auto asked = askServiceConsent(_engine);
    const ServiceConsent consent = co_await asked;
    const bool prepared = consent.granted;
    const bool consentUnavailable = consent.unavailable;
    if (life.expired()) co_return;
    // The ending's reason is `kConsentUnavailable`, but it is recorded as "permission_denied",
    // with the code as the diagnostic detail.
    if (consentUnavailable) {
      auto denied = _engine.recordDiagnosticEvent(QStringLiteral("permission_denied"), kConsentUnavailable, 0,
                                                  _diagnosticContextId);
      co_await denied;
      auto f = fail(kConsentUnavailable, QStringLiteral("permission_denied"));
      co_await f;
      _emit(VpnConsentUnavailableEvent());
      co_return;
    }
    if (life.expired()) co_return;
    auto ok5 = check();
    if (!co_await ok5) co_return;
    if (!prepared) {
      auto denied = _engine.recordDiagnosticEvent(QStringLiteral("permission_denied"), QStringLiteral("prepare"), 0,
                                                  _diagnosticContextId);
      co_await denied;
      auto f = fail(QStringLiteral("permission_denied"), QStringLiteral("permission_denied"));
      co_await f;
      _emit(VpnPermissionDeniedEvent());
      co_return;
    }
    // Counts granted consents; the fixture's first connect expects 1.
    if (!_disposed) permissionGrants.setValue(permissionGrants.value() + 1);

    // #12-#14 Build and start, after the trial a fresh bundle may offer.
    const QString link = Account::configLink();
    // The trial runs only when a fresh bundle offered one. It swallows its own failures, so the
    // normal start follows in every case that does not end the controller.
    if (canaryOffer) {
      auto canary = _tryTransportCanary(*canaryOffer, link, session);
      co_await canary;
      if (life.expired()) co_return;
    }
    const QString config = buildCoreConfig(link);
    const QStringList fallbacks = buildFallbackCoreConfigs(link);
    auto start = _engine.startAcknowledged(config, _diagnosticContextId, fallbacks);
    const std::optional<VpnConfigMutationResult> reply = co_await start;
    if (life.expired()) co_return;
    auto ok6 = check();
    if (!co_await ok6) co_return;

    // #15 Which candidate the service runs.
    const QStringList candidates = bundleCandidates ? *bundleCandidates : Account::configCandidates();
    QString active = link;
    // When the service reports another configuration than the one sent, the candidate is found by
    // rebuilding each candidate's configuration and comparing. A sidecar envelope is left as
    // `link`, and no match throws into the unexpected ending. For example, a service running kC's
    // configuration makes `active` kC.
    if (reply && !reply->activeConfig.isEmpty() && reply->activeConfig != config &&
        !isSidecarRuntimeEnvelope(reply->activeConfig)) {
      active.clear();
      for (const QString& candidate : candidates) {
        if (buildCoreConfig(candidate) == reply->activeConfig) {
          active = candidate;
          break;
        }
      }
      if (active.isEmpty()) throw UnexpectedFailure("Native active VPN config is outside cached bundle");
    }

    // #16-#17 Settle, then probe and walk within one budget.
    VpnProbeIncidentDeadline budget(_time);
    auto settle = budget.run<void>([this] { return _settle(); });
    co_await settle;
    if (life.expired()) co_return;
    auto ok7 = check();
    if (!co_await ok7) co_return;
    auto walk = _walkConnectCandidates(session, attempt, link, active, bundleCandidates, routeBundle, budget);
    const ConnectWalkOutcome outcome = co_await walk;
    // A silent outcome ends here with no phase change, record or event.
    if (life.expired() || outcome.kind == ConnectWalkOutcome::Kind::silent) co_return;

    if (outcome.kind == ConnectWalkOutcome::Kind::failure) {
      // #19 No candidate carried traffic.
      auto stop = stopIgnoringFailure();
      co_await stop;
      if (life.expired()) co_return;
      // The walk's attempt count goes into the record, for example "data_plane_probe:2" after two
      // candidates.
      auto f = fail(QStringLiteral("data_plane_probe"), QStringLiteral("data_plane_probe"), outcome.attempt);
      co_await f;
      _emit(ConnectErrorEvent(false));
      co_return;
    }
    // #18 Connected.
    auto ok8 = check();
    if (!co_await ok8) co_return;
    auto succeeded = _engine.recordDiagnosticEvent(QStringLiteral("connect_succeeded"),
                                                   QStringLiteral("active_probe"), outcome.attempt,
                                                   _diagnosticContextId);
    co_await succeeded;
    if (life.expired()) co_return;
    auto ok9 = check();
    if (!co_await ok9) co_return;
    // The saved-route flag and the last-good follow-up are set only once the connect has
    // succeeded.
    _usingSavedRoute = saved;
    _applyConnected(true);
    if (saved) _onConnectedWithLastGoodConfig();
    startDetached(_runDiagnosticSync());
  } catch (const std::exception& e) {
    unexpected = messageOf(e);
  } catch (...) {
    unexpected = QStringLiteral("unknown failure");
  }
  // The unexpected ending runs only when an exception was caught and the controller still lives.
  if (!unexpected || life.expired()) co_return;
  // #20 The unexpected-failure ending.
  auto stop = stopIgnoringFailure();
  co_await stop;
  if (life.expired()) co_return;
  _failConnect(QStringLiteral("exception"));
  auto record = _recordConnectFailed(QStringLiteral("unknown_exception"));
  co_await record;
  if (life.expired()) co_return;
  // With no offers in the bundle, the exception's message travels with the event.
  _emit(ConnectErrorEvent(false, hadOffers ? std::nullopt : std::optional<QString>(*unexpected)));
}

// The session's duration, start time and byte totals are captured before the phase changes and
// before `_markDisconnected` resets the stats, because the analytics and the review prompt need
// them.
QCoro::Task<void> VudEdeController::_disconnect() {
  auto life = _lifeToken();
  ++_attempt;
  _clearPendingTransportCanaryOutcome();
  _clearSidecarSession();
  const auto duration = session();
  const std::optional<WallClock::time_point> startedAt = connectedAt;
  const qint64 upBytes = stats.upTotal;
  const qint64 downBytes = stats.downTotal;
  const VudEdePhase before = _phase;
  _setPhase(VudEdePhase::disconnecting);
  bool stopFailed = false;
  try {
    auto stop = _engine.stop();
    co_await stop;
  } catch (...) {
    stopFailed = true;
  }
  if (life.expired()) co_return;
  // When `stop` fails, the tunnel counts as down only if the service reports "stopped" with no
  // active kill switch; otherwise the earlier phase (connected or blocked) is restored and no
  // analytics are sent.
  if (stopFailed) {
    // The tunnel counts as down only when the service plainly says so.
    bool down = false;
    try {
      auto ask = _engine.windowsServiceStatus();
      const WindowsServiceStatus status = co_await ask;
      down = !status.killSwitchActive && status.state == QStringLiteral("stopped");
    } catch (...) {
    }
    if (life.expired()) co_return;
    if (!down) {
      // Assigned directly rather than through `_setPhase`, then announced with `_notify`.
      _phase = before;
      _notify();
      co_return;
    }
  }
  if (life.expired()) co_return;
  _markDisconnected();
  // Truncated to whole seconds for both the analytics and the review prompt.
  const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  Analytics::vpnDisconnect(QStringLiteral("user_tap"), seconds, upBytes, downBytes);
  startDetached(_runDiagnosticSync());
  // Without a recorded start time there is no completed session to offer the review prompt for.
  if (startedAt) {
    auto complete = _reviewPrompt.completeSession(seconds, *startedAt);
    const bool prompt = co_await complete;
    if (life.expired()) co_return;
    if (prompt) _emit(ReviewPromptEvent());
  }
  startDetached(_refreshGeo());
}

QCoro::Task<void> VudEdeController::cancelConnect() {
  // A cancel applies only to a running connect that is not switching and whose pending result is
  // known; `_cancelRequested` makes a second cancel a no-op until this one finishes.
  if (_phase != VudEdePhase::connecting || switching || !_pendingConnect || _cancelRequested) co_return;
  auto life = _lifeToken();
  // Copied first, because the connect's `onSettled` clears `_pendingConnect` once the attempt
  // ends.
  const PendingResult<void> pending = *_pendingConnect;
  _cancelRequested = true;
  cancelledByUser = true;
  ++_attempt;
  _clearPendingTransportCanaryOutcome();
  _clearSidecarSession();
  _setPhase(VudEdePhase::disconnecting);
  // Signalled before the stop, so a pending bundle request throws `ConnectCancelled` and its late
  // answer is never applied.
  _signalCancel();
  try {
    auto stop = _engine.stop();
    co_await stop;
  } catch (...) {
  }
  // Waits for the connect to settle whether or not it failed; only then is the disconnected state
  // set, so the connect's own endings cannot overwrite it.
  auto wait = pending.settledIgnoringFailure().result();
  co_await wait;
  if (life.expired()) co_return;
  _cancelRequested = false;
  if (_disposed) co_return;
  _endDisconnected();
}

// The phase is set directly and the stored connected-at time becomes 0 without waiting; `_notify`
// runs last so observers see every field already cleared.
void VudEdeController::_markDisconnected() {
  _resetSessionStats();
  _phase = VudEdePhase::disconnected;
  connectedAt.reset();
  tunnelGeo.reset();
  _usingSavedRoute = false;
  startDetached(Settings::setVpnConnectedAt(0));
  _notify();
}

// `_disconnect` runs these two follow-ups itself, around the review prompt; the cancel uses this
// method.
void VudEdeController::_endDisconnected() {
  _markDisconnected();
  startDetached(_runDiagnosticSync());
  startDetached(_refreshGeo());
}

// Already connected counts as granted; a busy or disposed controller answers false. Apart from an
// unavailable service, a failure of `prepare` reaches the caller.
QCoro::Task<bool> VudEdeController::requestConnectPermissions() {
  if (_phase == VudEdePhase::connected) co_return true;
  if (_phase == VudEdePhase::connecting || _phase == VudEdePhase::disconnecting || _disposed) co_return false;
  auto life = _lifeToken();
  auto notification = PlatformVpnPermissionGate::requestNotificationIfNeeded();
  co_await notification;
  if (life.expired()) co_return false;
  auto asked = askServiceConsent(_engine);
  const ServiceConsent consent = co_await asked;
  const bool granted = consent.granted;
  const bool consentKind = consent.unavailable;
  if (life.expired() || _disposed) co_return false;
  if (granted) co_return true;
  auto denied = _engine.recordDiagnosticEvent(QStringLiteral("permission_denied"),
                                              consentKind ? kConsentUnavailable : QStringLiteral("prepare"), 0,
                                              std::nullopt);
  co_await denied;
  if (life.expired()) co_return false;
  // The failure reason and the event depend on whether consent was refused or the service was
  // unavailable.
  _failConnect(consentKind ? kConsentUnavailable : QStringLiteral("permission_denied"));
  if (consentKind) {
    _emit(VpnConsentUnavailableEvent());
  } else {
    _emit(VpnPermissionDeniedEvent());
  }
  co_return false;
}

QCoro::Task<bool> VudEdeController::prepareConfig() {
  if (_phase == VudEdePhase::connected) co_return true;
  if (_phase == VudEdePhase::connecting || _phase == VudEdePhase::disconnecting || _disposed) co_return false;
  auto life = _lifeToken();
  // Cleared so that only a status set by this sync counts: success needs a 200 and a stored link.
  _lastSubStatus.reset();
  auto sync = _syncConfig(true);
  co_await sync;
  if (life.expired()) co_return false;
  co_return !_disposed && _lastSubStatus == 200 && !Account::configLink().isEmpty();
}

}  // namespace ostrel::ui
