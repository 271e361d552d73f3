// Whether a started tunnel carries traffic: the probe of one candidate in
// rounds, and the reload and probe of one candidate that the connect walk and
// the server switch share. Every probe round lives within the attempt's budget.
#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/foundation/timeout_exception.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

using std::chrono::milliseconds;

// Passes the controller's injected time source as the delay, so under virtual time the settle only
// moves when the clock is advanced.
QCoro::Task<void> VudEdeController::_settle() {
  return waitForVpnEngineSettle(EnginePlatform::other, [this](milliseconds d) { return _time.delay(d); });
}

void VudEdeController::_clearPendingTransportCanaryOutcome() {
  // The engine starts no transport canary on this platform, so no outcome is
  // ever pending and no durability check ever armed.
}

// Runs up to retries()+1 rounds, taking the policy and context id from the snapshot when one is
// given and from the controller otherwise. It stops at the first success, after the last round, or
// when the shared budget is spent. Between rounds it pauses for the policy's gap. With no policy
// it runs a single round with the link's own deadline and no gap. The diagnostic event is recorded
// once, after all rounds, and reports only the final result.
QCoro::Task<bool> VudEdeController::_probeConnectCandidate(QString link, int attempt,
                                                           const VpnProbeIncidentDeadline& budget,
                                                           CandidateProbeOptions options) {
  // After every await, an expired token means the controller is gone: the coroutine returns false
  // without touching members.
  auto life = _lifeToken();
  const std::optional<ProbePolicy> policy =
      options.subscriptionSnapshot ? options.subscriptionSnapshot->probePolicy : _probePolicy;
  const std::optional<QString> contextId =
      options.subscriptionSnapshot ? options.subscriptionSnapshot->diagnosticContextId : _diagnosticContextId;
  const int rounds = policy ? policy->retries() + 1 : 1;
  const milliseconds roundDeadline = policy ? policy->deadline() : vpnProbeDeadlineForLink(link);
  const QString host = options.host.value_or(_linkHost(link));
  const QString transport = options.transport.value_or(_linkTransport(link));
  const milliseconds gap = policy ? policy->retryGap() : milliseconds(0);

  bool ok = false;
  for (int round = 1; round <= rounds; ++round) {
    auto probe = _runConnectProbeRound(link, attempt, roundDeadline, host, budget, policy, options.recordTelemetry,
                                       round, transport);
    ok = co_await probe;
    if (life.expired()) co_return false;
    // Breaking before the pause keeps a useless wait from following the last round or a success.
    if (ok || round == rounds) break;
    if (budget.remaining() <= milliseconds(0)) break;
    if (gap > milliseconds(0)) {
      // The pause is capped by what remains. For example, with a 500 ms gap and 200 ms left it
      // waits 200 ms, and then the check below ends the loop.
      auto pause = _time.delay(std::min(gap, budget.remaining()));
      co_await pause;
      if (life.expired()) co_return false;
      if (budget.remaining() <= milliseconds(0)) break;
    }
  }
  if (options.recordTelemetry) {
    auto record = _engine.recordDiagnosticEvent(
        ok ? QStringLiteral("candidate_probe_ok") : QStringLiteral("candidate_probe_failed"),
        ok ? QStringLiteral("active_probe") : QStringLiteral("data_plane_probe"), attempt, contextId);
    co_await record;
  }
  co_return ok;
}

// One round runs three steps: is the engine running, then a cheap reachability probe, then a
// payload probe whose deadline is cut to the budget. A failing step fills result with its kind and
// reason and skips the rest. A TimeoutException from any step becomes an incident-deadline
// failure. Every round's result is fed to the payload probe policy, and telemetry is sent only
// when record is set.
QCoro::Task<bool> VudEdeController::_runConnectProbeRound(QString link, int attempt, milliseconds roundDeadline,
                                                          QString host, const VpnProbeIncidentDeadline& budget,
                                                          std::optional<ProbePolicy> policy, bool record, int round,
                                                          QString transport) {
  auto life = _lifeToken();
  const auto started = _time.now();
  bool running = false;
  std::optional<VpnHealthProbeResult> result;
  try {
    auto ask = budget.run<bool>([this] { return _engine.isRunning(); });
    running = co_await ask;
    if (life.expired()) co_return false;
    if (!running) {
      result = VpnHealthProbeResult({.ok = false, .kind = probe_kind::kPayload, .failureReason = probe_reason::kEngineStopped});
    } else {
      auto cheap = budget.run<bool>([this, roundDeadline] { return _cheapProbe(roundDeadline); });
      const bool reachable = co_await cheap;
      if (life.expired()) co_return false;
      if (!reachable) {
        result = VpnHealthProbeResult({.ok = false, .kind = probe_kind::kCheap, .failureReason = probe_reason::kUnreachable});
      } else {
        const milliseconds capped = budget.capped();
        // A budget spent between steps takes the same path as a step that timed out, rather than
        // starting a payload probe with no time.
        if (capped <= milliseconds(0)) throw TimeoutException(QStringLiteral("incident"));
        auto payload = budget.run<VpnHealthProbeResult>([this, capped] { return _payloadProbe(capped); });
        result = co_await payload;
        if (life.expired()) co_return false;
      }
    }
  } catch (const TimeoutException&) {
    result = VpnHealthProbeResult({.ok = false, .kind = probe_kind::kCheap, .elapsedMs = 10000,
                                   .failureReason = probe_reason::kIncidentDeadline});
  }
  if (life.expired()) co_return false;
  const qint64 roundElapsedMs = std::chrono::duration_cast<milliseconds>(_time.now() - started).count();
  // Recorded whether or not telemetry is on, so the policy sees every round.
  _payloadProbePolicy.record(*result, _time.now());
  // A stopped engine never counts as success, whatever the result says.
  const bool ok = running && result->ok();
  if (record) {
    Analytics::vpnProbeResult(VpnProbeResultEvent{
        .attempt = attempt,
        .bytesRead = result->bytesRead(),
        .elapsedMs = result->elapsedMs(),
        .engineRunning = running,
        .failureReason = result->failureReason(),
        .ok = ok,
        .probeKind = result->kind(),
        .transport = transport.isEmpty() ? _linkTransport(link) : transport,
        .host = host.isEmpty() ? _linkHost(link) : host,
        .deadlineMs = roundDeadline.count(),
        .probeRound = round,
        .roundElapsedMs = roundElapsedMs,
        .experimentId = policy ? policy->experimentId() : QString(),
        .variant = policy ? policy->variant() : QString(),
    });
  }
  co_return ok;
}

// Builds the link's config, then reloads the engine with it and the fallbacks, waiting for an
// acknowledged generation within the budget. Afterwards it settles, probes, and asks stillCurrent
// after each of those waits. A timeout during the reload gives a stop with the generation and
// reloaded left at their defaults. Every later exit reports reloaded with the generation, because
// by then the engine already carries this config.
QCoro::Task<ReloadProbeOutcome> VudEdeController::_reloadAndProbeCandidate(
    QString link, int attempt, QStringList fallbacks, const VpnProbeIncidentDeadline& budget,
    std::function<QCoro::Task<bool>()> stillCurrent, std::optional<VpnSubscriptionSnapshot> subscriptionSnapshot) {
  auto life = _lifeToken();
  std::optional<qint64> generation;
  try {
    const QString config = buildCoreConfig(link);
    const std::optional<QString> contextId = _diagnosticContextId;
    auto reload = budget.run<std::optional<qint64>>([this, config, fallbacks, contextId] {
      return _engine.reloadAcknowledged(config, fallbacks, contextId);
    });
    generation = co_await reload;
  } catch (const TimeoutException&) {
    co_return ReloadProbeOutcome{.stop = true};
  }
  // This one outcome is shared by every exit after a successful reload.
  const ReloadProbeOutcome stopped{.configGeneration = generation, .reloaded = true, .stop = true};
  if (life.expired()) co_return stopped;
  auto current = stillCurrent();
  // Asked after the reload, after the settle and after the probe, so a newer attempt or session
  // change during any wait drops this candidate.
  if (!co_await current) co_return stopped;
  // A timeout here is not caught in this function; it propagates to the caller.
  auto settle = budget.run<void>([this] { return _settle(); });
  co_await settle;
  if (life.expired()) co_return stopped;
  auto current2 = stillCurrent();
  if (!co_await current2) co_return stopped;
  auto probe = _probeConnectCandidate(link, attempt, budget, {.subscriptionSnapshot = subscriptionSnapshot});
  const bool ok = co_await probe;
  if (life.expired()) co_return stopped;
  auto current3 = stillCurrent();
  if (!co_await current3) co_return stopped;
  co_return ReloadProbeOutcome{.configGeneration = generation, .ok = ok, .reloaded = true, .stop = false};
}

}  // namespace ostrel::ui
