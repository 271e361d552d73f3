// The status side of the health loop: the 2 s tick and the on-demand runtime
// sync, which bring the phase in line with what the service says, take over a
// tunnel left running by an earlier UI, follow the kill switch, and read the
// traffic counters. Pipe failures are swallowed: the next tick tries again,
// except that a service out of reach on three ticks in a row ends the tunnel
// as the controller sees it (nothing protects the traffic without it).
#include <QDateTime>
#include <memory>

#include "ui/connection/vud_ede_controller.h"
#include "ui/desktop/windows_service_protocol.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

namespace {

// Clears the tick's busy flag however the tick ends, unless the controller
// that holds the flag went while the tick waited.
struct BusyFlag {
  bool& flag;
  std::weak_ptr<void> life;
  BusyFlag(bool& f, std::weak_ptr<void> l) : flag(f), life(std::move(l)) { flag = true; }
  ~BusyFlag() {
    if (!life.expired()) flag = false;
  }
};

bool transitional(VudEdePhase phase) {
  return phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting;
}

// Ticks in a row without a service before its tunnel is taken for stopped: a
// restart of the service stays below it.
constexpr int kUnreachableTicks = 3;

}  // namespace

QCoro::Task<void> VudEdeController::_statusTick() {
  if (transitional(_phase) || _tickBusy || _disposed) co_return;
  auto life = _lifeToken();
  BusyFlag busy(_tickBusy, life);
  bool running = false;
  try {
    auto ask = _runtimeState->isRunning();
    running = co_await ask;
    if (life.expired()) co_return;
    _noteServiceAnswered();
    if (running != (_phase == VudEdePhase::connected)) {
      auto collect = _collectQuickToggles();
      const auto event = co_await collect;
      if (life.expired()) co_return;
      std::optional<qint64> start;
      if (running) {
        auto started = _sessionStartedAtMs();
        start = co_await started;
      }
      if (life.expired() || _disposed || transitional(_phase)) co_return;
      _applyRuntimeState(running, event, start);
    }
    auto protection = _syncWindowsProtection(running);
    co_await protection;
    if (life.expired()) co_return;
  } catch (const PlatformException& e) {
    // Only a pipe that nobody serves counts; a busy service that answers late
    // or wrongly still runs its tunnel.
    if (life.expired()) co_return;
    if (e.code() == QLatin1String(kServiceUnavailable)) {
      _noteServiceUnreachable();
    } else {
      _unreachableTicks = 0;
    }
    co_return;
  } catch (...) {
    if (!life.expired()) _unreachableTicks = 0;
    co_return;  // the phase stays as it was; the next tick asks again
  }
  if (!running) co_return;
  // Each step on its own: one that fails does not keep the others from running.
  try {
    auto native = _syncNativeActive();
    co_await native;
  } catch (...) {
  }
  if (life.expired()) co_return;
  try {
    auto brake = _syncRetryBrake();
    co_await brake;
  } catch (...) {
  }
  if (life.expired()) co_return;
  try {
    auto poll = _pollStats();
    co_await poll;
  } catch (...) {
  }
}

QCoro::Task<void> VudEdeController::syncRuntimeStatus() {
  if (transitional(_phase) || _disposed) co_return;
  auto life = _lifeToken();
  try {
    auto ask = _runtimeState->isRunning();
    const bool running = co_await ask;
    if (life.expired()) co_return;
    _noteServiceAnswered();
    auto collect = _collectQuickToggles();
    const auto event = co_await collect;
    if (life.expired()) co_return;
    std::optional<qint64> start;
    if (running && _phase != VudEdePhase::connected) {
      auto started = _sessionStartedAtMs();
      start = co_await started;
    }
    if (life.expired() || _disposed || transitional(_phase)) co_return;
    const bool connected = _phase == VudEdePhase::connected;
    if (running != connected) _applyRuntimeState(running, event, start);
    // Neither side connected: the direct location still wants knowing.
    if (!running && !connected) startDetached(_refreshGeo());
    auto protection = _syncWindowsProtection(running);
    co_await protection;
  } catch (...) {
    // Never fails: the status tick repeats the alignment.
  }
}

void VudEdeController::_noteServiceAnswered() {
  _unreachableTicks = 0;
  if (!serviceUnavailable) return;
  serviceUnavailable = false;
  _notify();
}

void VudEdeController::_noteServiceUnreachable() {
  if (_phase != VudEdePhase::connected && _phase != VudEdePhase::blocked) {
    _unreachableTicks = 0;
    return;
  }
  if (++_unreachableTicks < kUnreachableTicks) return;
  _unreachableTicks = 0;
  serviceUnavailable = true;
  _applyConnected(false, QStringLiteral("service_unavailable"));
}

void VudEdeController::_applyRuntimeState(bool running, std::optional<VpnQuickToggleEvent> event,
                                          std::optional<qint64> start) {
  if (running) {
    std::optional<qint64> sessionStart = start;
    if (!sessionStart && event && event->action == VpnQuickToggleEvent::Action::start) sessionStart = event->atMs;
    _restoreConnectedRuntime(sessionStart);
    return;
  }
  const QString reason = (!event || event->action == VpnQuickToggleEvent::Action::start)
                             ? QStringLiteral("engine_stopped")
                             : QStringLiteral("user_") + event->origin;
  _applyConnected(false, reason);
}

void VudEdeController::_restoreConnectedRuntime(std::optional<qint64> sessionStartMs) {
  const qint64 ms = sessionStartMs.value_or(Settings::vpnConnectedAt());
  if (ms > 0) {
    const WallClock::time_point at{std::chrono::milliseconds(ms)};
    const auto now = _time.now();
    connectedAt = at > now ? now : at;
  }
  _applyConnected(true, QStringLiteral("state_change"), true);
}

QCoro::Task<void> VudEdeController::_syncWindowsProtection(bool running) {
  if (running) co_return;
  auto life = _lifeToken();
  auto ask = _runtimeState->status();
  const WindowsServiceStatus status = co_await ask;
  if (life.expired() || _disposed) co_return;
  if (status.killSwitchActive) {
    _setPhase(VudEdePhase::blocked);
  } else if (_phase == VudEdePhase::blocked) {
    _applyConnected(false, QStringLiteral("protection_released"));
  }
}

QCoro::Task<void> VudEdeController::_pollStats() {
  auto life = _lifeToken();
  auto readBlocked = _traffic->blockedBytes();
  const qint64 blocked = co_await readBlocked;
  if (life.expired()) co_return;
  auto readTraffic = _traffic->trafficBytes();
  const VpnTrafficBytes traffic = co_await readTraffic;
  if (life.expired()) co_return;
  const VpnTrafficUpdate update = stats.record(blocked, traffic.down, traffic.up, _time.now());
  if (update.blockedDelta > 0) startDetached(Settings::addBlockedBytes(update.blockedDelta));
  _notify();
}

// ---- Paths of a service that owns failover; this service never does ----

QCoro::Task<std::optional<VpnQuickToggleEvent>> VudEdeController::_collectQuickToggles() {
  auto take = VpnEngine::takeQuickToggleEvents();
  const QList<VpnQuickToggleEvent> events = co_await take;
  for (const auto& e : events) {
    Analytics::log(QStringLiteral("vpn_quick_toggle"),
                   Json{{"action", e.action == VpnQuickToggleEvent::Action::start ? "start" : "stop"},
                        {"origin", e.origin.toStdString()}});
  }
  if (events.isEmpty()) co_return std::nullopt;
  co_return events.last();
}

QCoro::Task<std::optional<qint64>> VudEdeController::_sessionStartedAtMs() {
  try {
    auto ask = VpnEngine::sessionStartedAtMs();
    const std::optional<qint64> start = co_await ask;
    co_return start;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<void> VudEdeController::_syncNativeActive() {
  // The service never owns failover here, so there is nothing to adopt.
  auto owns = _engine.nativeOwnsAutomaticFailover();
  if (!co_await owns) co_return;
}

QCoro::Task<void> VudEdeController::_syncRetryBrake() {
  if (!_serviceOwnsFailover) co_return;
  auto read = _engine.retryBrakeState();
  const RetryBrakeState state = co_await read;
  const bool changed = state.engaged != retryBrake.engaged;
  retryBrake = state;
  if (changed && _phase == VudEdePhase::connected) _notify();
}

}  // namespace ostrel::ui
