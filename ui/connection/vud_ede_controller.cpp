// The controller's construction, getters and the small steps every other
// operation uses: notify, phase, events, messages, exit locations, link facts.
#include "ui/connection/vud_ede_controller.h"

#include <exception>

#include "ui/api/api_client.h"
#include "ui/foundation/debug_log.h"
#include "ui/records/share_link.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

// Returns `given` when it is set. Otherwise it calls `make`, so a default collaborator is only
// built when none was injected.
template <class T, class Make>
std::shared_ptr<T> orMake(std::shared_ptr<T> given, Make make) {
  return given ? std::move(given) : make();
}

}  // namespace

// Each collaborator left empty in `deps` takes its production form. The lambdas for `_traffic`,
// `_runtimeState` and `_subRetryScheduler` read `_engine` or `_time`. Members initialize in
// declaration order, so these rely on `_engine` and `_time` being declared before the members
// built from them. Without an injected `random`, each of the three users calls `seededGenerator()`
// on its own.
VudEdeController::VudEdeController(VudEdeControllerDeps deps, QObject* parent)
    : Observable(parent),
      _payloadProbePolicy(deps.random ? *deps.random : seededGenerator()),
      _subRetryBackoff(deps.random ? *deps.random : seededGenerator()),
      _time(deps.time ? *deps.time : TimeSource::system()),
      _random(deps.random ? *deps.random : seededGenerator()),
      _engine(deps.engine ? *deps.engine : VpnEngineSeam::current()),
      _locateGeo(deps.locateGeo ? std::move(deps.locateGeo) : [] { return GeoIp::locate(true); }),
      _onConnectedWithLastGoodConfig(deps.onConnectedWithLastGoodConfig
                                         ? std::move(deps.onConnectedWithLastGoodConfig)
                                         : [] { Analytics::connectedWithLastGoodConfig(); }),
      _traffic(orMake(std::move(deps.traffic), [this] { return std::make_shared<EngineVpnTrafficSource>(_engine); })),
      _configSource(orMake(std::move(deps.configSource), [] { return std::make_shared<ApiVpnConfigSource>(); })),
      _runtimeState(orMake(std::move(deps.runtimeState),
                           [this] { return std::make_shared<EngineVpnRuntimeStateSource>(_engine); })),
      _routeOutcomes(deps.routeOutcomes ? *deps.routeOutcomes : ApiVpnRouteOutcomeReporter::shared()),
      _network(orMake(std::move(deps.network), [] { return std::make_shared<EnginePhysicalNetworkStateSource>(); })),
      _subRetryScheduler(orMake(std::move(deps.subRetryScheduler),
                                [this] { return std::make_shared<TimerSubscriptionRetryScheduler>(_time); })),
      _messageCenter(deps.messageCenter ? *deps.messageCenter : MessageCenter::shared()),
      _reviewPrompt(deps.reviewPrompt ? *deps.reviewPrompt : ReviewPrompt::shared()),
      _deepLinks(deps.deepLinks ? *deps.deepLinks : PendingDeepLinks::current()),
      _recovery(deps.recovery ? *deps.recovery : RecoveryRefresher::current()),
      _cheapProbe(deps.cheapProbe ? std::move(deps.cheapProbe)
                                  : std::function<QCoro::Task<bool>(std::chrono::milliseconds)>(
                                        [](std::chrono::milliseconds t) { return ApiClient::probe(t); })),
      _payloadProbe(deps.payloadProbe
                        ? std::move(deps.payloadProbe)
                        : std::function<QCoro::Task<VpnHealthProbeResult>(std::chrono::milliseconds)>(
                              [](std::chrono::milliseconds t) { return ApiClient::probeWithPayload(t); })),
      _exitLocations(std::make_unique<ExitLocationsStore>(
          _time, deps.exitLocationsFetcher ? std::move(deps.exitLocationsFetcher) : ExitLocationsStore::defaultFetcher(),
          _random)) {}

// Skips `dispose` when it already ran, so an explicit dispose is not repeated.
VudEdeController::~VudEdeController() {
  if (!_disposed) dispose();
}

// The task is moved into an immediately invoked coroutine lambda, so it lives in that lambda's
// frame. The caller neither awaits it nor sees its failures. Errors derived from std::exception
// are logged with their `what()` text; any other failure is dropped silently.
void VudEdeController::startDetached(QCoro::Task<void> task) {
  // The task runs on; its failure ends in the debug log, never in the caller.
  [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await running;
    } catch (const std::exception& e) {
      debugLog(QStringLiteral("controller"), QString::fromUtf8(e.what()));
    } catch (...) {
    }
  }(std::move(task));
}

// ---- Getters ----

std::chrono::milliseconds VudEdeController::session() const {
  if (!connectedAt) return std::chrono::milliseconds(0);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(_time.now() - *connectedAt);
  // Clamps at zero, so a `connectedAt` later than the clock (for example 5 s ahead) yields 0
  // rather than -5000 ms.
  return std::max(elapsed, std::chrono::milliseconds(0));
}

QString VudEdeController::exitCountry() const { return Settings::exitCountry.value(); }

QString VudEdeController::effectiveExitCountry() const {
  const QString chosen = exitCountry();
  if (chosen.isEmpty()) return {};
  // A pause that is still running hides the chosen country. Once `now` reaches
  // `_countryPausedUntil`, the country applies again.
  if (_countryPausedUntil && _time.now() < *_countryPausedUntil) return {};
  // Only a block for the same country with reason `disabled` suppresses it. A block for another
  // country, or one with a different reason, leaves the chosen code in effect.
  if (_locationBlock && _locationBlock->requested == chosen &&
      _locationBlock->reason == ExitLocationReason::disabled) {
    return {};
  }
  return chosen;
}

// The saved-route flag only counts while connected; `_applyConnected(false)` also clears it.
bool VudEdeController::usingSavedRoute() const { return _phase == VudEdePhase::connected && _usingSavedRoute; }

bool VudEdeController::locationPickerAvailable() const {
  return _exitLocations->locations.value().pickerAvailable() && Settings::locationPickerAllowed.value();
}

bool VudEdeController::serverSwitchCoolingDown() const { return _switchPolicy.coolingDown(_time.now()); }

bool VudEdeController::retryBrakeActive() const { return _phase == VudEdePhase::connected && retryBrake.engaged; }

QString VudEdeController::protocolLabel() const {
  try {
    const ShareLink link = ShareLink::parse(Account::configLink());
    const QString security = link.param({"security"}, QString());
    // A link with no `security` parameter is labelled as TLS. Any value other than reality is
    // upper-cased, so "xtls" becomes "VLESS · XTLS".
    if (security.isEmpty()) return QStringLiteral("VLESS · TLS");
    if (security == QLatin1String("reality")) return QStringLiteral("VLESS · Reality");
    return QStringLiteral("VLESS · ") + security.toUpper();
  } catch (...) {
    return QStringLiteral("VLESS");
  }
}

QString VudEdeController::_linkHost(std::optional<QString> link) const {
  try {
    return ShareLink::parse(link ? *link : Account::configLink()).host;
  } catch (...) {
    return {};
  }
}

QString VudEdeController::_linkTransport(std::optional<QString> link) const {
  try {
    const ShareLink parsed = ShareLink::parse(link ? *link : Account::configLink());
    // The compare is case-insensitive, so "XHTTP" also yields "xhttp". Every other type, a missing
    // one, or a parse failure falls through to "tcp".
    if (parsed.param({"type"}, QString()).toLower() == QLatin1String("xhttp")) return QStringLiteral("xhttp");
  } catch (...) {
  }
  return QStringLiteral("tcp");
}

// No sidecar session is ever armed on this platform.
void VudEdeController::_clearSidecarSession() {}

// ---- Notify, phase, events ----

void VudEdeController::_notify() {
  // After dispose no `changed` signal is sent, so views hear nothing from a disposed controller.
  if (!_disposed) emit changed();
}

void VudEdeController::_setPhase(VudEdePhase phase) {
  // An unexpected transition is only logged; the new phase is still applied and notified.
  if (!isPhaseTransition(_phase, phase)) {
    debugLog(QStringLiteral("controller"),
             QStringLiteral("unexpected phase change %1 -> %2").arg(phaseName(_phase), phaseName(phase)));
  }
  _phase = phase;
  _notify();
}

void VudEdeController::_emit(const VudEdeEvent& event) {
  // Connect failures get special handling. While a cancel is requested they are dropped entirely.
  // Otherwise, outside the connected phase, views are notified before the event is queued.
  if (connectFailureOf(event)) {
    // A cancelled connect ends without a message.
    if (_cancelRequested) return;
    if (_phase != VudEdePhase::connected) _notify();
  }
  // Events raised after dispose are discarded.
  if (!_disposed) _events.add(event);
}

// Clears the traffic figures, probe failure count, payload probe timing and failover cooldowns
// together; `_applyConnected` calls this on each disconnect.
void VudEdeController::_resetSessionStats() {
  stats.reset();
  _probeFailures.reset();
  _payloadProbePolicy.reset();
  _failoverCooldowns.clear();
}

// ---- Messages, exit locations, retry brake ----

QCoro::Task<void> VudEdeController::loadMessages() {
  // The life token is taken before the fetch. If the controller is destroyed or disposed while
  // waiting, the fetched messages are discarded.
  auto life = _lifeToken();
  auto fetch = _messageCenter.fetch();
  QList<AppMessage> fetched = co_await fetch;
  if (life.expired() || _disposed) co_return;
  messages = fetched;
  _notify();
  // The popup is picked from the messages just stored, after views were notified of them.
  if (auto popup = _messageCenter.pickPopup(messages)) _emit(OfferPopupEvent(*popup));
}

QCoro::Task<void> VudEdeController::refreshExitLocations() {
  auto life = _lifeToken();
  auto refresh = _exitLocations->refresh(Account::token(), exitCountry());
  co_await refresh;
  // Only destruction is checked here; after dispose, `_notify` itself sends nothing.
  if (life.expired()) co_return;
  _notify();
}

QCoro::Task<void> VudEdeController::retryNow() {
  // Does nothing unless connected with the brake engaged.
  if (!retryBrakeActive()) co_return;
  // The level is recorded before the reset below clears it.
  Analytics::retryBrakeTryNow(retryBrake.level);
  retryBrake = RetryBrakeState{};
  _notify();
  // The engine's answer is awaited but not used.
  auto ask = _engine.isPrepared();
  co_await ask;
}

}  // namespace ostrel::ui
