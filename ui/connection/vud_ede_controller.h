// The one connection controller of the running UI: it owns the connection
// phase, the session's bookkeeping, five periodic timers and a broadcast
// stream of one-off events. Views listen to `changed` (the notify step) and to
// `events()`. Everything runs on the UI's event loop; long operations carry the
// `_attempt` token and re-check it, disposal and the account session after
// every wait, so an overtaken operation ends without changing state.
//
// The connect, health-loop, switching and configuration-sync sequences are
// members of this class too, in files of their own beside this one.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "ui/account/account.h"
#include "ui/account/sign_in_seams.h"
#include "ui/api/api_backoff.h"
#include "ui/api/vpn_health_probe.h"
#include "ui/connection/exit_locations_store.h"
#include "ui/connection/geo_ip.h"
#include "ui/connection/latest_config_sync.h"
#include "ui/connection/pending_deep_links.h"
#include "ui/connection/server_switch_policy.h"
#include "ui/connection/subscription_retry.h"
#include "ui/connection/vpn_config_source.h"
#include "ui/connection/vpn_failover_cooldowns.h"
#include "ui/connection/vpn_payload_probe_policy.h"
#include "ui/connection/vpn_probe_incident_deadline.h"
#include "ui/connection/vpn_probe_policy.h"
#include "ui/connection/vpn_route_outcome.h"
#include "ui/connection/vpn_traffic_stats.h"
#include "ui/connection/vud_ede_events.h"
#include "ui/engine/vpn_engine.h"
#include "ui/engine/vpn_engine_seam.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/time_source.h"
#include "ui/messages/message_center.h"
#include "ui/messages/review_prompt.h"
#include "ui/records/probe_policy.h"

namespace ostrel::ui {

// The marker failure of an operation that the cancel signal overtook.
class ConnectCancelled : public std::runtime_error {
 public:
  ConnectCancelled() : std::runtime_error("connect cancelled") {}
};

// The wait after a start or reload of the tunnel before it is probed: none on
// Android, else 2 s through `delay`.
enum class EnginePlatform { other, android };
QCoro::Task<void> waitForVpnEngineSettle(EnginePlatform platform = EnginePlatform::other,
                                         std::function<QCoro::Task<void>(std::chrono::milliseconds)> delay = {});

// The controller's collaborators; every one left empty takes its production form.
struct VudEdeControllerDeps {
  TimeSource* time = nullptr;         // clock, delays and timers
  std::optional<ApiRandom> random;    // jitter
  VpnEngineSeam* engine = nullptr;    // VpnEngineSeam::current()
  // The public-address lookup on a fresh connection (GeoIp::locate(true)).
  std::function<QCoro::Task<std::optional<GeoLocation>>()> locateGeo;
  // Records that a connect used the last good configuration.
  std::function<void()> onConnectedWithLastGoodConfig;
  std::shared_ptr<VpnTrafficSource> traffic;             // EngineVpnTrafficSource
  std::shared_ptr<VpnConfigSource> configSource;         // ApiVpnConfigSource
  std::shared_ptr<VpnRuntimeStateSource> runtimeState;   // EngineVpnRuntimeStateSource
  VpnRouteOutcomeReporter* routeOutcomes = nullptr;      // ApiVpnRouteOutcomeReporter
  std::shared_ptr<PhysicalNetworkStateSource> network;   // EnginePhysicalNetworkStateSource
  std::shared_ptr<SubscriptionRetryScheduler> subRetryScheduler;  // TimerSubscriptionRetryScheduler
  ExitLocationsStore::Fetcher exitLocationsFetcher;      // ExitLocationsStore::defaultFetcher()
  MessageCenter* messageCenter = nullptr;                // MessageCenter::shared()
  ReviewPrompt* reviewPrompt = nullptr;                  // ReviewPrompt::shared()
  PendingDeepLinks* deepLinks = nullptr;                 // PendingDeepLinks::current()
  RecoveryRefresher* recovery = nullptr;                 // RecoveryRefresher::current()
  // The tunnel probes (ApiClient::probe and ApiClient::probeWithPayload).
  std::function<QCoro::Task<bool>(std::chrono::milliseconds)> cheapProbe;
  std::function<QCoro::Task<VpnHealthProbeResult>(std::chrono::milliseconds)> payloadProbe;
};

// What the user's server switch came to (the home screen's switch control reads it).
enum class ServerSwitchOutcome { ignored, limitReached, switched, stayed, failed };

// The link a switch left running, with the service's configuration generation
// after its reload (none when nothing was reloaded).
struct SwitchResult {
  std::optional<qint64> configGeneration;
  QString link;
};

// The named options of a switch's candidate walk.
struct SwitchWalkOptions {
  std::optional<QStringList> pool = std::nullopt;  // the fresh bundle's links
  std::optional<VpnSubscriptionSnapshot> snapshot = std::nullopt;
  std::optional<LatestConfigSyncLease> syncLease = std::nullopt;
};

// What one candidate's reload and probe came to.
struct ReloadProbeOutcome {
  std::optional<qint64> configGeneration{};  // the service's generation after the reload
  bool ok = false;                         // the candidate carried traffic
  bool reloaded = false;                   // the reload went through
  bool stop = false;                       // the caller must stop walking
};

// A fresh bundle that avoids a failed host and transport, with the lease taken
// before it was asked for.
struct RedrawnSlice {
  VpnSubscriptionSnapshot snapshot;
  LatestConfigSyncLease syncLease;
};

// What one attempt with a redrawn bundle came to.
struct RedrawAttemptOutcome {
  QString activeCandidate;  // "" when nothing was started
  int attempt = 0;
  std::optional<qint64> configGeneration;
  bool success = false;  // a candidate carried traffic and the bundle was stored
};

// How the probing after a connect's start ended.
struct ConnectWalkOutcome {
  enum class Kind { success, failure, silent };
  Kind kind = Kind::failure;
  QString winner{};
  int attempt = 0;
};

// The named options of one candidate's probe.
struct CandidateProbeOptions {
  std::optional<QString> host = std::nullopt;
  bool recordTelemetry = true;
  std::optional<VpnSubscriptionSnapshot> subscriptionSnapshot = std::nullopt;
  std::optional<QString> transport = std::nullopt;
};

class VudEdeController : public Observable {
  Q_OBJECT

 public:
  explicit VudEdeController(VudEdeControllerDeps deps = {}, QObject* parent = nullptr);
  ~VudEdeController() override;

  // ---- Observable surface (home screen, desktop shell) ----

  VudEdePhase phase() const { return _phase; }
  // The broadcast stream; a listener added now receives no earlier event.
  EventStream<VudEdeEvent>& events() { return _events; }
  bool switching = false;        // a server switch or exit-country change runs
  bool probing = false;          // the periodic health probe runs
  bool cancelledByUser = false;  // the last connect was cancelled by the user
  // The service stopped answering while a tunnel was up, so the tunnel was
  // taken for stopped; cleared once the service answers again.
  bool serviceUnavailable = false;
  std::optional<WallClock::time_point> connectedAt;
  std::optional<GeoLocation> directGeo;
  std::optional<GeoLocation> tunnelGeo;
  VpnTrafficStats stats;
  ExitLocationsStore& exitLocations() { return *_exitLocations; }
  QList<AppMessage> messages;
  RetryBrakeState retryBrake;
  ObservableValue<int> permissionGrants{0};

  // Time since `connectedAt`; zero when none.
  std::chrono::milliseconds session() const;
  // The chosen exit country ("" = automatic).
  QString exitCountry() const;
  // "" when automatic, while country requests pause, or when the chosen
  // country's location block says `disabled`; else the chosen code.
  QString effectiveExitCountry() const;
  bool exitFallbackActive() const;
  QString exitFallbackServed() const;
  bool usingSavedRoute() const;
  bool locationPickerAvailable() const;
  bool serverSwitchCoolingDown() const;
  bool retryBrakeActive() const;
  // "VLESS · TLS", "VLESS · Reality", "VLESS · " and the security in upper
  // case, or "VLESS" for a link that does not parse.
  QString protocolLabel() const;

  // Connects when disconnected, disconnects when connected or blocked;
  // nothing while connecting or disconnecting.
  QCoro::Task<void> toggle();
  // Aborts the running connect; ends once the tunnel is stopped.
  QCoro::Task<void> cancelConnect();
  // `prepare` ahead of a connect (onboarding).
  QCoro::Task<bool> requestConnectPermissions();
  // A forced configuration sync ahead of a connect (onboarding).
  QCoro::Task<bool> prepareConfig();

  // Another server while connected (the switch control).
  QCoro::Task<ServerSwitchOutcome> switchServer();
  // The exit country ("" = automatic): stored, and while connected the tunnel
  // moves to a server of that country.
  QCoro::Task<void> selectExitCountry(QString code);

  QCoro::Task<void> loadMessages();
  QCoro::Task<void> refreshExitLocations();
  QCoro::Task<void> retryNow();

  // ---- Lifecycle ----

  // Arms the five timers and starts the first syncs; call once.
  void start();
  // Stops everything; terminal.
  void dispose();
  QCoro::Task<void> refreshOnResume();
  void setAppForeground(bool foreground);

  // ---- The timers' work (the health loop and the configuration sync) ----

  QCoro::Task<void> syncRuntimeStatus();
  QCoro::Task<void> _statusTick();
  QCoro::Task<void> _runProbe();

  // ---- Health loop: runtime sync and the silent-block recovery ----

  void _applyRuntimeState(bool running, std::optional<VpnQuickToggleEvent> event, std::optional<qint64> start);
  void _restoreConnectedRuntime(std::optional<qint64> sessionStartMs);
  QCoro::Task<void> _syncWindowsProtection(bool running);
  QCoro::Task<void> _pollStats();
  // What a status call came to: an answer, or the service out of reach.
  void _noteServiceAnswered();
  void _noteServiceUnreachable();
  QCoro::Task<void> _onSilentBlock();
  QCoro::Task<VpnHealthProbeResult> _probeRecovery(const VpnProbeIncidentDeadline& deadline, QString link);
  QCoro::Task<QString> _failoverCooldownScope(QString link, const VpnProbeIncidentDeadline& deadline);
  // Dormant: the service reports no quick toggles, no session start, and never owns failover.
  QCoro::Task<std::optional<VpnQuickToggleEvent>> _collectQuickToggles();
  QCoro::Task<std::optional<qint64>> _sessionStartedAtMs();
  QCoro::Task<void> _syncNativeActive();
  QCoro::Task<void> _syncRetryBrake();
  QCoro::Task<void> _syncConfig(bool force = false);
  void _runScheduledSubRetry();
  // The diagnostic sync, which has nothing to send on this platform.
  QCoro::Task<void> _runDiagnosticSync();

  // Push registration (the push service answers no token in this build).
  QCoro::Task<void> _registerPushToken();
  void _listenPushTokenRefresh();

  // ---- Configuration sync ----

  QCoro::Task<void> _syncConfigOnce(bool force);
  // Applies a 200 answer for `session`; false when any part of it was not
  // applied because the session or `stillCurrent` no longer held.
  QCoro::Task<bool> _applySuccessfulSubscriptionSnapshot(VpnSubscriptionSnapshot snapshot,
                                                         AccountSessionSnapshot session,
                                                         std::optional<QString> activeConfig = std::nullopt,
                                                         std::function<bool()> stillCurrent = {});
  void _applyExitLocation(const std::optional<SubLocation>& block);
  void _recordSubOutcome(int status, qint64 retryAfterSeconds);
  QString _requestCountry() const;
  bool _countryPaused() const;
  bool _subBackoffActive() const;

  // ---- Server switching and exit country change ----

  QCoro::Task<std::optional<SwitchResult>> _switchToCandidates(QStringList candidates, AccountSessionSnapshot session,
                                                               qint64 attempt, SwitchWalkOptions options = {});
  QCoro::Task<std::optional<SwitchResult>> _switchViaRefetch(AccountSessionSnapshot session, qint64 attempt,
                                                             QString host, QString activeLink);
  QCoro::Task<std::optional<SwitchResult>> _switchViaCountryRefetch(AccountSessionSnapshot session, qint64 attempt,
                                                                    QString activeLink);
  QCoro::Task<void> _reconnectForExitCountry();
  QCoro::Task<bool> _restoreAfterFailedSwitch(QString link, AccountSessionSnapshot session, qint64 attempt);
  void _completeSwitch(bool keepGeo = false);
  QCoro::Task<void> _markConnectionEstablished(std::optional<qint64> configGeneration);
  // The ending of a switch or country change that left nothing working: the
  // tunnel stopped, `reason` recorded, the recovery link refreshed.
  QCoro::Task<void> _endFailedSwitch(QString reason);

  // ---- Candidate probing, walk and redraw ----

  QCoro::Task<bool> _probeConnectCandidate(QString link, int attempt, const VpnProbeIncidentDeadline& budget,
                                           CandidateProbeOptions options = {});
  QCoro::Task<bool> _runConnectProbeRound(QString link, int attempt, std::chrono::milliseconds roundDeadline,
                                          QString host, const VpnProbeIncidentDeadline& budget,
                                          std::optional<ProbePolicy> policy, bool record, int round,
                                          QString transport);
  QCoro::Task<ReloadProbeOutcome> _reloadAndProbeCandidate(
      QString link, int attempt, QStringList fallbacks, const VpnProbeIncidentDeadline& budget,
      std::function<QCoro::Task<bool>()> stillCurrent,
      std::optional<VpnSubscriptionSnapshot> subscriptionSnapshot = std::nullopt);
  QCoro::Task<bool> _ensureRedrawContext(std::optional<AccountSessionSnapshot> session, qint64 attempt,
                                         std::optional<LatestConfigSyncLease> lease = std::nullopt);
  QCoro::Task<std::optional<RedrawnSlice>> _fetchRedrawnXhttpSlice(AccountSessionSnapshot session, qint64 attempt,
                                                                   QString avoidHost);
  QCoro::Task<RedrawAttemptOutcome> _attemptSubscriptionBundleOnce(VpnSubscriptionSnapshot snapshot,
                                                                   AccountSessionSnapshot session, qint64 attempt,
                                                                   LatestConfigSyncLease lease);
  QCoro::Task<bool> _transportCanaryNetworkMatches(Json offer);
  // Before a connect's normal start: the trial a fresh bundle offers, which
  // this platform never starts.
  QCoro::Task<void> _tryTransportCanary(Json offer, QString activeLink,
                                        std::optional<AccountSessionSnapshot> session);
  // Drops the pending transport canary outcome; none is ever pending here.
  void _clearPendingTransportCanaryOutcome();

  // ---- The steps every sequence uses ----

  void _notify();
  void _setPhase(VudEdePhase phase);
  void _emit(const VudEdeEvent& event);
  void _resetSessionStats();
  // Host of `link` (default: the active link); "" when it has none or does not parse.
  QString _linkHost(std::optional<QString> link = std::nullopt) const;
  // "xhttp" for a link whose `type` is xhttp, else "tcp".
  QString _linkTransport(std::optional<QString> link = std::nullopt) const;
  void _clearSidecarSession();

  // Guards and endings of a connect.
  QCoro::Task<bool> _ensureConnectSession(std::optional<AccountSessionSnapshot> session);
  // `operation`'s outcome unless the cancel signal comes first (ConnectCancelled).
  template <class T>
  QCoro::Task<T> _unlessCancelled(QCoro::Task<T> operation);
  void _failConnect(const QString& reason);
  QCoro::Task<void> _recordConnectFailed(QString reason, int attempt = 0);
  // A new cancel signal for the connect that begins now.
  void _armCancelSignal();
  // Completes the running connect's cancel signal.
  void _signalCancel();

  // Connected state, fallback staging and the geo lookup.
  void _applyConnected(bool connected, const QString& disconnectReason = QStringLiteral("state_change"),
                       bool restored = false);
  QCoro::Task<void> _stageFallback();
  QCoro::Task<void> _refreshGeo(bool queueIfBusy = false);
  void _maybeEmitExitFallbackNotice(bool fromGeo = false);

  // ---- Internal state (read by the sequences and by tests) ----

  qint64 _attempt = 0;
  std::optional<PendingResult<void>> _pendingConnect;  // the running connect, for cancelConnect
  bool _cancelRequested = false;
  std::optional<PendingResult<void>> _cancelSignal;
  bool _usingSavedRoute = false;
  std::optional<QString> _diagnosticContextId;
  std::optional<ProbePolicy> _probePolicy;
  VpnProbePolicy _probeFailures{2};
  VpnPayloadProbePolicy _payloadProbePolicy;
  VpnFailoverCooldowns _failoverCooldowns{std::chrono::seconds(60)};
  ServerSwitchPolicy _switchPolicy;
  LatestConfigSync _configSync;
  std::optional<PendingResult<void>> _syncInFlight;  // the running configuration sync
  SubscriptionRetryBackoff _subRetryBackoff;
  std::optional<WallClock::time_point> _subBackoffUntil;
  std::optional<WallClock::time_point> _lastSubOutcomeAt;
  std::optional<int> _lastSubStatus;
  std::optional<SubLocation> _locationBlock;
  bool _exitFallbackNoticePending = false;
  std::optional<WallClock::time_point> _countryPausedUntil;
  bool _geoBusy = false;
  bool _geoQueued = false;
  qint64 _geoGeneration = 0;
  QString _lastTunnelIp;
  bool _foreground = true;
  bool _tickBusy = false;
  int _unreachableTicks = 0;  // status ticks in a row that found no service, while up or blocked
  bool _serviceOwnsFailover = false;
  bool _disposed = false;
  bool _started = false;
  std::optional<QMetaObject::Connection> _pushTokenSubscription;

  // Collaborators.
  TimeSource& _time;
  ApiRandom _random;
  VpnEngineSeam& _engine;
  std::function<QCoro::Task<std::optional<GeoLocation>>()> _locateGeo;
  std::function<void()> _onConnectedWithLastGoodConfig;
  std::shared_ptr<VpnTrafficSource> _traffic;
  std::shared_ptr<VpnConfigSource> _configSource;
  std::shared_ptr<VpnRuntimeStateSource> _runtimeState;
  VpnRouteOutcomeReporter& _routeOutcomes;
  std::shared_ptr<PhysicalNetworkStateSource> _network;
  std::shared_ptr<SubscriptionRetryScheduler> _subRetryScheduler;
  MessageCenter& _messageCenter;
  ReviewPrompt& _reviewPrompt;
  PendingDeepLinks& _deepLinks;
  RecoveryRefresher& _recovery;  // the recovery-bot link, refreshed after a failed switch
  std::function<QCoro::Task<bool>(std::chrono::milliseconds)> _cheapProbe;
  std::function<QCoro::Task<VpnHealthProbeResult>(std::chrono::milliseconds)> _payloadProbe;

  // The five periodic timers, in the order `start` arms them.
  std::unique_ptr<Timer> _statusTimer;      // 2 s
  std::unique_ptr<Timer> _clockTimer;       // 1 s
  std::unique_ptr<Timer> _syncTimer;        // 1800 s
  std::unique_ptr<Timer> _probeTimer;       // 15 s
  std::unique_ptr<Timer> _diagnosticTimer;  // 60 s

  // Expires with the controller, so a wait that ends after it touches nothing.
  std::weak_ptr<void> _lifeToken() const { return _life; }

 private:
  void startDetached(QCoro::Task<void> task);
  // The sequences behind `toggle`.
  QCoro::Task<void> _toggle();
  QCoro::Task<void> _connect();
  QCoro::Task<void> _disconnect();
  // The probe and walk after a connect's start (`bundleCandidates` none: the
  // account's candidates serve).
  QCoro::Task<ConnectWalkOutcome> _walkConnectCandidates(std::optional<AccountSessionSnapshot> session,
                                                         qint64 attempt, QString startedLink,
                                                         QString activeCandidate,
                                                         std::optional<QStringList> bundleCandidates,
                                                         std::optional<VpnRouteCandidateBundle> routeBundle,
                                                         const VpnProbeIncidentDeadline& budget);
  QCoro::Task<ConnectWalkOutcome> _redrawAfterWalk(AccountSessionSnapshot session, qint64 attempt,
                                                   QString activeCandidate, int walkAttempt);
  // The settle wait on this controller's clock.
  QCoro::Task<void> _settle();
  // The session figures and the disconnected phase, stored and told.
  void _markDisconnected();
  // The common tail of a cancel: the tunnel down, the state cleared.
  void _endDisconnected();

  VudEdePhase _phase = VudEdePhase::disconnected;
  EventStream<VudEdeEvent> _events;
  std::unique_ptr<ExitLocationsStore> _exitLocations;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

template <class T>
QCoro::Task<T> VudEdeController::_unlessCancelled(QCoro::Task<T> operation) {
  if (!_cancelSignal) co_return co_await operation;
  // The first of the operation's outcome and the cancel signal settles it.
  PendingResult<T> first;
  PendingResult<void> cancel = *_cancelSignal;
  cancel.onSettled([first]() mutable { first.fail(std::make_exception_ptr(ConnectCancelled())); });
  auto relay = [](QCoro::Task<T> op, PendingResult<T> out) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await op;
        out.complete();
      } else {
        out.complete(co_await op);
      }
    } catch (...) {
      out.fail(std::current_exception());
    }
  };
  relay(std::move(operation), first);
  auto wait = first.result();
  co_return co_await wait;
}

}  // namespace ostrel::ui
