// The probe side of the health loop: the 15 s health probe and the
// silent-block recovery it starts, which walks the bundle's other links under
// one 15 s budget and keeps the first one that carries traffic.
#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/foundation/timeout_exception.h"
#include "ui/records/share_link.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

using std::chrono::milliseconds;

namespace {

// Above this many bytes per second down, traffic flows: no payload probe and no failover.
constexpr double kFlowingDownRate = 1024;

// Gives true only when the link's "type" parameter is xhttp in any letter case; a link that fails
// to parse gives false.
bool isXhttp(const QString& link) {
  try {
    return ShareLink::parse(link).param({"type"}, QString()).toLower() == QLatin1String("xhttp");
  } catch (...) {
    return false;
  }
}

}  // namespace

QCoro::Task<void> VudEdeController::_runProbe() {
  // In each of these cases the probe returns at once and changes no state.
  if (_serviceOwnsFailover || _phase != VudEdePhase::connected || probing || _disposed) co_return;
  // Once the token expires the controller may be gone, so every expired path returns without
  // calling finish().
  auto life = _lifeToken();
  probing = true;
  _notify();
  // Clears the probing flag and notifies the screens; it runs on every path that ends while the
  // controller still lives.
  auto finish = [this] {
    probing = false;
    _notify();
  };
  try {
    const QString link = Account::configLink();
    auto cheap = _cheapProbe(vpnProbeDeadlineForLink(link));
    bool ok = co_await cheap;
    if (life.expired()) co_return;
    // Once the phase leaves connected during the probe, no failure is counted and no recovery
    // starts.
    if (_phase != VudEdePhase::connected) {
      finish();
      co_return;
    }
    bool silentBlockNow = false;
    // The payload probe runs only after the cheap probe passed, and only when the policy allows it
    // for the current rates.
    if (ok && _payloadProbePolicy.shouldRun(_time.now(), stats.downRate, stats.upRate)) {
      auto payload = _payloadProbe(VpnProbeIncidentDeadline::kProbeCap);
      const VpnHealthProbeResult result = co_await payload;
      if (life.expired()) co_return;
      if (_phase != VudEdePhase::connected) {
        finish();
        co_return;
      }
      _payloadProbePolicy.record(result, _time.now());
      Analytics::vpnProbeResult(VpnProbeResultEvent{
          .attempt = 0,
          .bytesRead = result.bytesRead(),
          .elapsedMs = result.elapsedMs(),
          .engineRunning = true,
          .failureReason = result.failureReason(),
          .ok = result.ok(),
          .probeKind = result.kind(),
          .transport = _linkTransport(link),
          .host = _linkHost(link),
      });
      if (!result.ok()) {
        if (result.kind() == QLatin1String(probe_kind::kPayload)) {
          // The body went wrong through a reachable tunnel: a silent block, no second chance.
          _probeFailures.reset();
          silentBlockNow = true;
        } else {
          // A payload result of any other kind becomes one ordinary failure, counted below like a
          // failed cheap probe.
          ok = false;
        }
      }
    }
    // record(ok) decides when failures in a row call for a recovery; in the tests two in a row do,
    // and a pass in between resets the row.
    if (silentBlockNow || _probeFailures.record(ok)) {
      auto recovery = _onSilentBlock();
      co_await recovery;
      if (life.expired()) co_return;
    }
  } catch (...) {
    if (!life.expired()) finish();
    throw;
  }
  finish();
}

// Builds the cooldown key "type:generation|host|port|transport|security|sni|host header|path", for
// example "wifi:3|h|8443|xhttp|tls|s|x|/p".
QCoro::Task<QString> VudEdeController::_failoverCooldownScope(QString link, const VpnProbeIncidentDeadline& deadline) {
  auto life = _lifeToken();
  QString type = QStringLiteral("unknown");
  qint64 generation = 0;
  try {
    // The network read shares the incident deadline; a failed or timed-out read keeps "unknown"
    // and generation 0.
    auto read = deadline.run<VpnNetworkState>([this] { return _network->read(); });
    const VpnNetworkState state = co_await read;
    if (life.expired()) co_return QString();
    type = state.type;
    // A negative generation is clamped to 0.
    generation = std::max<qint64>(state.generation, 0);
  } catch (...) {
    // An unknown network still names a scope.
  }
  QString host;
  int port = 443;
  QString transport = QStringLiteral("tcp"), security, sni, hostHeader, path;
  try {
    const ShareLink parsed = ShareLink::parse(link);
    host = parsed.host;
    port = parsed.port;
    transport = parsed.param({"type", "network"}, QStringLiteral("tcp"));
    security = parsed.param({"security"}, QString());
    sni = parsed.param({"sni", "serverName"}, QString());
    hostHeader = parsed.param({"host"}, QString());
    path = parsed.param({"path"}, QString());
  } catch (...) {
    transport = QStringLiteral("tcp");
  }
  co_return QStringList{type + ':' + QString::number(generation), host, QString::number(port), transport, security,
                        sni, hostHeader, path}
      .join('|');
}

// Probes a candidate just loaded: settle, check that the engine runs, then the cheap probe and the
// payload probe, all bounded by the shared deadline. Any timeout becomes an incident-deadline
// failure with the maximum elapsed time.
QCoro::Task<VpnHealthProbeResult> VudEdeController::_probeRecovery(const VpnProbeIncidentDeadline& deadline,
                                                                   QString link) {
  auto life = _lifeToken();
  try {
    auto settle = deadline.run<void>([this] { return _settle(); });
    co_await settle;
    // The caller also checks the life token and drops this placeholder result.
    if (life.expired()) co_return VpnHealthProbeResult({.kind = probe_kind::kPayload});
    bool running = false;
    if (_phase == VudEdePhase::connected) {
      auto ask = deadline.run<bool>([this] { return _engine.isRunning(); });
      running = co_await ask;
      if (life.expired()) co_return VpnHealthProbeResult({.kind = probe_kind::kPayload});
    }
    if (_phase != VudEdePhase::connected || !running) {
      co_return VpnHealthProbeResult(
          {.ok = false, .kind = probe_kind::kPayload, .failureReason = probe_reason::kEngineStopped});
    }
    const milliseconds probeDeadline = vpnProbeDeadlineForLink(link);
    auto cheap = deadline.run<bool>([this, probeDeadline] { return _cheapProbe(probeDeadline); });
    // A candidate that fails the cheap probe skips the payload probe.
    if (!co_await cheap) {
      co_return VpnHealthProbeResult({.ok = false, .kind = probe_kind::kCheap, .failureReason = probe_reason::kUnreachable});
    }
    if (life.expired()) co_return VpnHealthProbeResult({.kind = probe_kind::kPayload});
    // The payload probe may use only the deadline's remaining time; with none left, the timeout
    // branch below answers.
    const milliseconds cap = deadline.capped();
    if (cap <= milliseconds(0)) throw TimeoutException(VpnProbeIncidentDeadline::kExpiredMessage);
    auto payload = deadline.run<VpnHealthProbeResult>([this, cap] { return _payloadProbe(cap); });
    co_return co_await payload;
  } catch (const TimeoutException&) {
    co_return VpnHealthProbeResult({.ok = false,
                                    .kind = probe_kind::kCheap,
                                    .elapsedMs = VpnHealthProbeResult::kMaxElapsedMs,
                                    .failureReason = probe_reason::kIncidentDeadline});
  }
}

QCoro::Task<void> VudEdeController::_onSilentBlock() {
  auto life = _lifeToken();
  // One deadline bounds the scope reads, the running check, every reload and every candidate
  // probe.
  const VpnProbeIncidentDeadline deadline(_time);
  const QString link = Account::configLink();
  auto scoping = _failoverCooldownScope(link, deadline);
  const QString scope = co_await scoping;
  if (life.expired()) co_return;
  // A scope that recently recovered is held; the test shows that a block 30 s after a recovery
  // does nothing.
  if (_failoverCooldowns.isRecoveryHeld(scope, _time.now())) co_return;
  try {
    auto ask = deadline.run<bool>([this] { return _engine.isRunning(); });
    const bool running = co_await ask;
    // A stopped engine or a timed-out check ends the recovery before any issue or event is
    // recorded.
    if (life.expired() || !running) co_return;
  } catch (const TimeoutException&) {
    co_return;
  }

  _reviewPrompt.noteIssue();
  Analytics::silentBlock(SilentBlockEvent{
      .downBps = qRound64(stats.downRate),
      .host = _linkHost(link),
      .sessionDownBytes = stats.downTotal,
      .sessionUpBytes = stats.upTotal,
      .upBps = qRound64(stats.upRate),
      .xhttp = isXhttp(link),
  });
  if (stats.downRate > kFlowingDownRate) co_return;  // traffic flows: no failover

  // Marking the active link's scope as failed makes any candidate that shares it get skipped
  // below.
  _failoverCooldowns.markFailed(scope, _time.now());
  QString lastTried = link;
  bool reloadedOther = false;  // the service was sent another link than the active one
  bool recovered = false;
  for (const QString& candidate : Account::fallbackConfigs(link)) {
    // Candidates are tried in the bundle's order until one works, the deadline runs out or the
    // phase leaves connected.
    if (deadline.remaining() <= milliseconds(0) || _phase != VudEdePhase::connected) break;
    auto cscoping = _failoverCooldownScope(candidate, deadline);
    const QString cscope = co_await cscoping;
    if (life.expired()) co_return;
    // Expired entries are pruned before the lookup, so a scope that failed long ago is tried
    // again.
    _failoverCooldowns._prune(_time.now());
    if (_failoverCooldowns.failedScopes.contains(cscope)) continue;

    bool timedOut = false;
    bool failed = false;
    // Set before the reload, so even a candidate whose reload threw leads to restoring the active
    // link afterwards.
    reloadedOther = true;
    try {
      const QString config = buildCoreConfig(candidate);
      const QStringList fallbacks = buildFallbackCoreConfigs(candidate);
      auto reload = deadline.run<std::optional<qint64>>([this, config, fallbacks] {
        return _engine.reloadAcknowledged(config, fallbacks, _diagnosticContextId);
      });
      co_await reload;
    } catch (const TimeoutException&) {
      timedOut = true;
    } catch (...) {
      failed = true;
    }
    if (life.expired()) co_return;
    // A timeout means the deadline is spent, so no further candidate is tried.
    if (timedOut) {
      _failoverCooldowns.markFailed(cscope, _time.now());
      break;
    }
    if (failed) {
      _failoverCooldowns.markFailed(cscope, _time.now());
      // lastTried names the link that the next failover event reports as the one left.
      lastTried = candidate;
      continue;
    }

    Analytics::silentBlockFailover(_linkHost(lastTried), _linkHost(candidate));
    auto probe = _probeRecovery(deadline, candidate);
    const VpnHealthProbeResult result = co_await probe;
    if (life.expired()) co_return;
    _payloadProbePolicy.record(result, _time.now());
    Analytics::vpnProbeResult(VpnProbeResultEvent{
        .attempt = 0,
        .bytesRead = result.bytesRead(),
        .elapsedMs = result.elapsedMs(),
        .engineRunning = result.failureReason() != QLatin1String(probe_reason::kEngineStopped),
        .failureReason = result.failureReason(),
        .ok = result.ok(),
        .probeKind = result.kind(),
        .transport = _linkTransport(candidate),
        .host = _linkHost(candidate),
    });
    Analytics::silentBlockRecovered(result.ok(), _linkHost(candidate));
    // The working candidate holds its scope, becomes the saved active link, refreshes the location
    // in the background and tells listeners the server changed.
    if (result.ok()) {
      _failoverCooldowns.recordRecovery(cscope, _time.now());
      auto save = Account::saveConfig(candidate);
      co_await save;
      if (life.expired()) co_return;
      startDetached(_refreshGeo());
      _emit(ServerChangedEvent());
      recovered = true;
      break;
    }
    _failoverCooldowns.markFailed(cscope, _time.now());
    lastTried = candidate;
  }
  if (recovered) co_return;
  // A second issue is noted only when some candidate failed; a timed-out first reload leaves
  // lastTried on the active link.
  if (lastTried != link) _reviewPrompt.noteIssue();
  // Left on a candidate just found broken, the tunnel would disagree with the
  // account's active link and still look connected: put the active link back.
  if (reloadedOther && _phase == VudEdePhase::connected) {
    // No candidate was saved, so this is still the link the recovery started on.
    const QString active = Account::configLink();
    try {
      // A plain reload outside the deadline, so the restore runs even after the budget ran out.
      auto reload = _engine.reload(buildCoreConfig(active), buildFallbackCoreConfigs(active), _diagnosticContextId);
      co_await reload;
    } catch (...) {
      // The next failed probes start the recovery again.
    }
  }
}

}  // namespace ostrel::ui
