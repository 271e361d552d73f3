// What runs whenever the tunnel comes up or goes down, whoever brought it
// there: the connected state with its bookkeeping, the fallback list handed to
// the service, the public-address lookup and the exit-country fallback notice.
#include <array>

#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/records/exit_locations.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

constexpr std::chrono::milliseconds kGeoAfterConnect{1200};
constexpr int kTunnelDownChecks = 6;
constexpr std::chrono::milliseconds kTunnelDownInterval{700};
// The waits before each lookup attempt, from the start of the lookups.
constexpr std::array<std::chrono::seconds, 5> kGeoAttemptDelays{std::chrono::seconds(0), std::chrono::seconds(2),
                                                                std::chrono::seconds(4), std::chrono::seconds(8),
                                                                std::chrono::seconds(15)};

qint64 epochMs(WallClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

void VudEdeController::_applyConnected(bool connected, const QString& disconnectReason, bool restored) {
  // #1 What the session was before anything changes.
  const bool wasConnected = _phase == VudEdePhase::connected;
  if (!connected) retryBrake = RetryBrakeState{};
  std::optional<qint64> sessionSeconds;
  if (connectedAt) {
    sessionSeconds = std::chrono::duration_cast<std::chrono::seconds>(_time.now() - *connectedAt).count();
  }
  const qint64 upTotal = stats.upTotal;
  const qint64 downTotal = stats.downTotal;

  // #2 The new state.
  _phase = connected ? VudEdePhase::connected : VudEdePhase::disconnected;
  if (connected) {
    if (!connectedAt) connectedAt = _time.now();
    serviceUnavailable = false;  // a tunnel came up: the service answers
  } else {
    connectedAt.reset();
    tunnelGeo.reset();
    _clearSidecarSession();
    _usingSavedRoute = false;
  }
  _notify();

  // #3 The bookkeeping of a change.
  if (connected == wasConnected) return;
  startDetached(_refreshGeo());
  if (connected) {
    startDetached(refreshExitLocations());
    startDetached(Settings::setVpnConnectedAt(epochMs(*connectedAt)));
    if (!restored) Analytics::vpnConnect(protocolLabel(), _linkTransport(), _linkHost());
    startDetached(_stageFallback());
  } else {
    startDetached(Settings::setVpnConnectedAt(0));
    Analytics::vpnDisconnect(disconnectReason, sessionSeconds, upTotal, downTotal);
    _resetSessionStats();
  }
}

QCoro::Task<void> VudEdeController::_stageFallback() {
  try {
    // No sidecar session is ever armed here, so the list is always the
    // active link's fallbacks.
    const QStringList fallbacks = buildFallbackCoreConfigs(Account::configLink());
    auto send = _engine.setFallbacks(fallbacks);
    co_await send;
  } catch (...) {
    // The service keeps the fallback list it had.
  }
}

bool VudEdeController::exitFallbackActive() const {
  const QString chosen = exitCountry();
  return _locationBlock && !chosen.isEmpty() && _locationBlock->requested == chosen &&
         exitLocationActionOf(_locationBlock) == ExitLocationAction::fallback;
}

QString VudEdeController::exitFallbackServed() const {
  if (!exitFallbackActive()) return {};
  return _locationBlock->served.value_or(QString());
}

void VudEdeController::_maybeEmitExitFallbackNotice(bool fromGeo) {
  if (!_exitFallbackNoticePending) return;
  if (!exitFallbackActive()) {
    _exitFallbackNoticePending = false;
    return;
  }
  if (_phase != VudEdePhase::connected || switching) return;  // stays due
  const QString geoCode = tunnelGeo ? normalizeExitCountryCode(tunnelGeo->countryCode) : QString();
  const QString served = _locationBlock->served.value_or(QString());
  if (!fromGeo) {
    if (geoCode.isEmpty()) return;  // waits for the lookup through the tunnel
    if (!served.isEmpty() && geoCode != served) return;
  }
  _exitFallbackNoticePending = false;
  _emit(ExitCountryFallbackEvent(_locationBlock->requested, geoCode.isEmpty() ? served : geoCode,
                                 _locationBlock->reason));
}

QCoro::Task<void> VudEdeController::_refreshGeo(bool queueIfBusy) {
  if (_geoBusy) {
    if (queueIfBusy) _geoQueued = true;
    co_return;
  }
  _geoBusy = true;
  const qint64 generation = _geoGeneration;
  auto life = _lifeToken();
  // After dispose a lookup that was waiting changes nothing.
  auto gone = [&life, this] { return life.expired() || _disposed; };
  // Ends the lookup: frees the slot and runs a queued one.
  auto finish = [this] {
    _geoBusy = false;
    if (_geoQueued) {
      _geoQueued = false;
      startDetached(_refreshGeo());
    }
  };

  try {
    // #1 Let the route settle: after a connect a moment, after a disconnect
    // until the service reports the tunnel down.
    if (_phase == VudEdePhase::connected) {
      auto wait = _time.delay(kGeoAfterConnect);
      co_await wait;
      if (gone()) co_return;
    } else {
      for (int check = 0; check < kTunnelDownChecks; ++check) {
        bool running = false;
        try {
          auto ask = _engine.isRunning();
          running = co_await ask;
        } catch (...) {
          running = false;
        }
        if (gone()) co_return;
        if (!running) break;
        auto wait = _time.delay(kTunnelDownInterval);
        co_await wait;
        if (gone()) co_return;
      }
    }

    // #2 Look up until the address moved away from the one of the other side.
    const bool wasConnected = _phase == VudEdePhase::connected;
    const QString previousIp = wasConnected ? (directGeo ? directGeo->ip : QString()) : _lastTunnelIp;
    std::optional<GeoLocation> result;
    std::chrono::seconds waited{0};
    for (const auto at : kGeoAttemptDelays) {
      if (at > waited) {
        auto wait = _time.delay(at - waited);
        co_await wait;
        if (gone()) co_return;
        waited = at;
      }
      if ((_phase == VudEdePhase::connected) != wasConnected) break;
      auto locate = _locateGeo();
      std::optional<GeoLocation> answer = co_await locate;
      if (gone()) co_return;
      if (!answer) continue;
      if (previousIp.isEmpty() || answer->ip.isEmpty() || answer->ip != previousIp) {
        result = std::move(answer);
        break;
      }
    }

    // #3 Keep it unless a switch made this lookup stale meanwhile.
    if (result && generation == _geoGeneration && (_phase == VudEdePhase::connected) == wasConnected) {
      if (_phase == VudEdePhase::connected) {
        tunnelGeo = result;
        _lastTunnelIp = result->ip;
      } else {
        directGeo = result;
      }
      _notify();
      if (_phase == VudEdePhase::connected) _maybeEmitExitFallbackNotice(true);
    }
  } catch (...) {
    if (!life.expired()) finish();
    throw;
  }
  finish();
}

}  // namespace ostrel::ui
