// The search for a candidate that carries traffic after a connect's start:
// the walk over the bundle's candidates with a reload for each, the outcome
// reports to the backend, the storing of the winner, and, when every
// candidate failed and all use XHTTP, one redrawn bundle that avoids them.
#include <QSet>

#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/foundation/timeout_exception.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using Kind = ConnectWalkOutcome::Kind;

// Time allowed for the engine to stop before a redraw fetch. A stop that fails or takes longer
// makes _fetchRedrawnXhttpSlice answer nullopt, so the redraw ends as a failure.
constexpr std::chrono::seconds kRedrawStopTimeout{5};

// A failure carries the attempt number reached. A silent outcome carries none; it is returned
// whenever the life token has expired or a session or context check fails.
ConnectWalkOutcome failure(int attempt) { return {.kind = Kind::failure, .attempt = attempt}; }
ConnectWalkOutcome silent() { return {.kind = Kind::silent}; }

// Decides whether the final redraw is allowed: it compares the controller's transport for the link
// with "xhttp".
bool usesXhttp(const QString& link, const VudEdeController& controller) {
  return controller._linkTransport(link) == QStringLiteral("xhttp");
}

// `operation`, failing with a TimeoutException once `limit` has passed.
QCoro::Task<void> withTimeout(TimeSource& time, milliseconds limit, QCoro::Task<void> operation) {
  // The timer and the operation both settle the same PendingResult, and whichever settles it first
  // decides the outcome. If the timer fires first, awaiting the result raises the
  // TimeoutException.
  PendingResult<void> outcome;
  std::unique_ptr<Timer, detail::StopTimerAndDeleteLater> timer(time.createTimer().release());
  QObject::connect(timer.get(), &Timer::timeout, [outcome]() mutable {
    outcome.fail(std::make_exception_ptr(TimeoutException(QStringLiteral("stop timed out"))));
  });
  timer->start(limit, true);
  detail::settleWith<void>(std::move(operation), outcome);
  auto wait = outcome.result();
  co_await wait;
}

// The answer's active link, then its candidates, without empties or repeats.
QStringList redrawnCandidates(const VpnSubscriptionSnapshot& snapshot) {
  // Example: a config of "a" and configs ["b","a","","c"] give ["a","b","c"].
  QStringList out;
  auto add = [&out](const QString& link) {
    if (!link.isEmpty() && !out.contains(link)) out.append(link);
  };
  if (snapshot.config) add(*snapshot.config);
  for (const QString& link : snapshot.configs) add(link);
  return out;
}

}  // namespace

QCoro::Task<ConnectWalkOutcome> VudEdeController::_walkConnectCandidates(
    std::optional<AccountSessionSnapshot> session, qint64 attempt, QString startedLink, QString activeCandidate,
    std::optional<QStringList> bundleCandidates, std::optional<VpnRouteCandidateBundle> routeBundle,
    const VpnProbeIncidentDeadline& budget) {
  // The life token is checked after every await. Once it has expired, the walk returns silent
  // without reporting or storing anything.
  auto life = _lifeToken();
  // Without a session the token is empty, and outcome reports still carry it.
  const QString token = session ? session->token() : QString();
  // Reporting does nothing when no route bundle was passed.
  auto report = [&](const QString& link, bool ok) {
    if (routeBundle) routeBundle->reportOutcome(link, ok, token);
  };
  auto check = [this, session]() { return _ensureConnectSession(session); };
  // The winner becomes the account's active link.
  auto store = [this, session](QString link) -> QCoro::Task<bool> {
    // Without a session, a save always counts as stored. With one, a refused save leads to a
    // session check and answers false, and the caller then returns silent.
    if (!session) {
      auto save = Account::saveConfig(link);
      co_await save;
      co_return true;
    }
    auto save = Account::saveConfigForSession(*session, link);
    if (co_await save) co_return true;
    auto again = _ensureConnectSession(session);
    co_await again;
    co_return false;
  };

  // #1-#2 The candidates, and where the running one stands among them.
  const QStringList candidates = bundleCandidates ? *bundleCandidates : Account::configCandidates();
  QSet<QString> tried;
  int attemptNo = 1;
  // The native fallback may already have moved past the started link. Example: candidates [a,b,c],
  // started a, active c gives position 2 and attemptNo 3, and a and b are marked tried and
  // reported failed. An active link missing from the list throws.
  if (activeCandidate != startedLink) {
    const qsizetype position = candidates.indexOf(activeCandidate);
    if (position < 0) throw std::runtime_error("Native fallback is outside cached bundle");
    attemptNo = static_cast<int>(position) + 1;
    for (qsizetype i = 0; i < position; ++i) {
      tried.insert(candidates[i]);
      report(candidates[i], false);
    }
  }

  // #3-#4 The running candidate.
  auto probe = _probeConnectCandidate(activeCandidate, attemptNo, budget);
  // The running candidate is probed as it is, without a reload.
  bool ok = co_await probe;
  if (life.expired()) co_return silent();
  auto ok1 = check();
  if (!co_await ok1) co_return silent();
  // It is marked tried and reported only after the life and session checks pass.
  tried.insert(activeCandidate);
  report(activeCandidate, ok);
  if (ok) {
    // Storing is skipped when the winner is the link the connect started with.
    if (activeCandidate != startedLink) {
      auto saved = store(activeCandidate);
      if (!co_await saved) co_return silent();
    }
    co_return ConnectWalkOutcome{.kind = Kind::success, .winner = activeCandidate, .attempt = attemptNo};
  }

  // #5 The others, one reload each, while the budget lasts.
  for (const QString& candidate : candidates) {
    if (tried.contains(candidate)) continue;
    // The number is raised before the budget check. Example: after a fails as attempt 1, a spent
    // budget at b ends the walk with failure(2).
    ++attemptNo;
    if (budget.remaining() <= milliseconds(0)) break;
    // A reload that outlasts the budget means no candidate carried traffic in
    // time: the walk ends as failed.
    bool timedOut = false;
    try {
      // Only a TimeoutException is caught around the build and reload. Any other exception from
      // them leaves the walk.
      const QString config = buildCoreConfig(candidate);
      const QStringList fallbacks = buildFallbackCoreConfigs(candidate);
      auto reload = budget.run<std::optional<qint64>>([this, config, fallbacks] {
        return _engine.reloadAcknowledged(config, fallbacks, _diagnosticContextId);
      });
      co_await reload;
    } catch (const TimeoutException&) {
      timedOut = true;
    }
    if (life.expired()) co_return silent();
    // Checked after the life check, so an expired walk stays silent even on a time-out.
    if (timedOut) break;
    auto ok2 = check();
    if (!co_await ok2) co_return silent();
    // A settle wait that outlasts it is not the walk's to end: its time-out
    // goes on to the connect's unexpected-failure ending.
    try {
      auto settle = budget.run<void>([this] { return _settle(); });
      co_await settle;
    } catch (const TimeoutException&) {
      // A settle time-out on an expired walk stays silent; otherwise it is rethrown.
      if (life.expired()) co_return silent();
      throw;
    }
    if (life.expired()) co_return silent();
    auto ok3 = check();
    if (!co_await ok3) co_return silent();
    auto next = _probeConnectCandidate(candidate, attemptNo, budget);
    ok = co_await next;
    if (life.expired()) co_return silent();
    auto ok4 = check();
    if (!co_await ok4) co_return silent();
    tried.insert(candidate);
    report(candidate, ok);
    if (ok) {
      auto saved = store(candidate);
      if (!co_await saved) co_return silent();
      co_return ConnectWalkOutcome{.kind = Kind::success, .winner = candidate, .attempt = attemptNo};
    }
  }

  // #6 Every candidate failed: one redraw when all of them use XHTTP.
  const bool allXhttp = !candidates.isEmpty() && std::all_of(candidates.begin(), candidates.end(),
                                                             [this](const QString& c) { return usesXhttp(c, *this); });
  // A redraw needs a session as well.
  if (!allXhttp || !session) co_return failure(attemptNo);
  ConnectWalkOutcome outcome;
  try {
    auto redraw = _redrawAfterWalk(*session, attempt, activeCandidate, attemptNo);
    outcome = co_await redraw;
  } catch (...) {
    outcome = failure(attemptNo);
  }
  co_return outcome;
}

// Fetches a fresh answer that avoids the active candidate's host, makes one attempt with that
// bundle, and then rechecks the context. A success reports the bundle attempt's own numbering,
// which restarts at 1.
QCoro::Task<ConnectWalkOutcome> VudEdeController::_redrawAfterWalk(AccountSessionSnapshot session, qint64 attempt,
                                                                   QString activeCandidate, int walkAttempt) {
  auto life = _lifeToken();
  auto fetch = _fetchRedrawnXhttpSlice(session, attempt, _linkHost(activeCandidate));
  const std::optional<RedrawnSlice> slice = co_await fetch;
  if (life.expired()) co_return silent();
  if (!slice) co_return failure(walkAttempt);
  auto context = _ensureRedrawContext(session, attempt, slice->syncLease);
  if (!co_await context) co_return failure(walkAttempt);
  auto once = _attemptSubscriptionBundleOnce(slice->snapshot, session, attempt, slice->syncLease);
  const RedrawAttemptOutcome result = co_await once;
  if (life.expired()) co_return silent();
  auto after = _ensureRedrawContext(session, attempt, slice->syncLease);
  // Losing the context after the attempt gives silent, even when the attempt succeeded.
  if (!co_await after) co_return silent();
  if (!result.success) co_return failure(result.attempt);
  co_return ConnectWalkOutcome{.kind = Kind::success, .winner = result.activeCandidate, .attempt = result.attempt};
}

QCoro::Task<bool> VudEdeController::_ensureRedrawContext(std::optional<AccountSessionSnapshot> session,
                                                         qint64 attempt, std::optional<LatestConfigSyncLease> lease) {
  // False when the controller is disposed, a newer attempt has begun, or a given lease is no
  // longer current. Otherwise the session check decides.
  if (_disposed || _attempt != attempt || (lease && !lease->isCurrent())) co_return false;
  auto check = _ensureConnectSession(session);
  co_return co_await check;
}

QCoro::Task<std::optional<RedrawnSlice>> VudEdeController::_fetchRedrawnXhttpSlice(AccountSessionSnapshot session,
                                                                                   qint64 attempt,
                                                                                   QString avoidHost) {
  auto life = _lifeToken();
  // Without a host to avoid there is no redraw.
  if (avoidHost.isEmpty()) co_return std::nullopt;
  auto context = _ensureRedrawContext(session, attempt);
  if (!co_await context) co_return std::nullopt;
  bool stopped = true;
  try {
    // The engine is stopped before the fetch. A stop that fails or outlasts kRedrawStopTimeout
    // ends the redraw.
    auto stop = withTimeout(_time, kRedrawStopTimeout, _engine.stop());
    co_await stop;
  } catch (...) {
    stopped = false;
  }
  if (life.expired() || !stopped) co_return std::nullopt;
  auto context2 = _ensureRedrawContext(session, attempt);
  if (!co_await context2) co_return std::nullopt;
  // The lease begins before the fetch, so a sync started meanwhile makes it stale at the check
  // after the answer.
  const LatestConfigSyncLease lease = _configSync.begin();
  auto fetch = _configSource->fetch(
      session.token(), _requestCountry(),
      {.avoid = avoidHost, .avoidTransport = QStringLiteral("xhttp"), .sweepAllBases = true});
  const VpnSubscriptionSnapshot snapshot = co_await fetch;
  if (life.expired()) co_return std::nullopt;
  // The subscription outcome is recorded only while this session is still the account's current
  // one, and this happens before the context check.
  if (Account::isCurrentSession(session)) _recordSubOutcome(snapshot.status, snapshot.retryAfterSeconds);
  auto context3 = _ensureRedrawContext(session, attempt, lease);
  if (!co_await context3) co_return std::nullopt;
  // Only a 200 answer with a non-empty active config is used.
  if (snapshot.status != 200 || !snapshot.config || snapshot.config->isEmpty()) co_return std::nullopt;
  co_return RedrawnSlice{snapshot, lease};
}

QCoro::Task<RedrawAttemptOutcome> VudEdeController::_attemptSubscriptionBundleOnce(VpnSubscriptionSnapshot snapshot,
                                                                                  AccountSessionSnapshot session,
                                                                                  qint64 attempt,
                                                                                  LatestConfigSyncLease lease) {
  auto life = _lifeToken();
  auto current = [this, session, attempt, lease]() { return _ensureRedrawContext(session, attempt, lease); };
  auto c1 = current();
  if (!co_await c1) co_return RedrawAttemptOutcome{};

  // #2-#3 The answer's candidates and its report channel.
  const QStringList candidates = redrawnCandidates(snapshot);
  // An empty candidate list, like a lost context at the first check, gives a default outcome.
  if (candidates.isEmpty()) co_return RedrawAttemptOutcome{};
  // When no bundle can be made from the snapshot, reports do nothing.
  const std::optional<VpnRouteCandidateBundle> routeBundle =
      VpnRouteCandidateBundle::fromSnapshot(snapshot, _routeOutcomes);
  auto report = [&](const QString& link, bool ok) {
    if (routeBundle) routeBundle->reportOutcome(link, ok, session.token());
  };
  QStringList configs;
  // The configs stay index-parallel to the candidates, which the lookup of the active config and
  // the fallback list both rely on.
  for (const QString& link : candidates) configs.append(buildCoreConfig(link));

  // #4-#6 A budget of its own from the start.
  VpnProbeIncidentDeadline budget(_time);
  // The first config is started, with every other config as its fallbacks.
  const QStringList startFallbacks = configs.mid(1);
  const QString firstConfig = configs.first();
  auto start = budget.run<std::optional<VpnConfigMutationResult>>([this, firstConfig, snapshot, startFallbacks] {
    return _engine.startAcknowledged(firstConfig, snapshot.diagnosticContextId, startFallbacks);
  });
  const std::optional<VpnConfigMutationResult> reply = co_await start;
  if (life.expired()) co_return RedrawAttemptOutcome{};
  std::optional<qint64> generation = reply ? std::optional<qint64>(reply->configGeneration) : std::nullopt;
  auto c2 = current();
  // After the start, a lost context answers with the first candidate and any config generation.
  if (!co_await c2) co_return RedrawAttemptOutcome{.activeCandidate = candidates.first(), .configGeneration = generation};
  qsizetype activeIndex = 0;
  // Example: configs [A,B,C] with the engine running B give activeIndex 1, attempt 2, and A
  // reported failed. An active config outside the list throws.
  if (reply && !reply->activeConfig.isEmpty() && reply->activeConfig != firstConfig) {
    activeIndex = configs.indexOf(reply->activeConfig);
    if (activeIndex < 0) throw std::runtime_error("Native active VPN config is outside redrawn bundle");
  }
  QString active = candidates[activeIndex];

  // #7-#9 Settle and probe the running candidate.
  auto settle = budget.run<void>([this] { return _settle(); });
  // A settle time-out is not caught here and goes to the walk's catch-all.
  co_await settle;
  if (life.expired()) co_return RedrawAttemptOutcome{};
  auto c3 = current();
  if (!co_await c3) co_return RedrawAttemptOutcome{.activeCandidate = active, .configGeneration = generation};
  QSet<QString> tried;
  for (qsizetype i = 0; i < activeIndex; ++i) {
    tried.insert(candidates[i]);
    report(candidates[i], false);
  }
  int attemptNo = static_cast<int>(activeIndex) + 1;
  auto probe = _probeConnectCandidate(active, attemptNo, budget, {.subscriptionSnapshot = snapshot});
  bool ok = co_await probe;
  if (life.expired()) co_return RedrawAttemptOutcome{};
  auto c4 = current();
  if (!co_await c4) {
    co_return RedrawAttemptOutcome{.activeCandidate = active, .attempt = attemptNo, .configGeneration = generation};
  }
  tried.insert(active);
  report(active, ok);

  // #10 The rest of the answer, one reload each.
  for (qsizetype i = 0; !ok && i < candidates.size(); ++i) {
    const QString& candidate = candidates[i];
    if (tried.contains(candidate)) continue;
    if (budget.remaining() <= milliseconds(0)) break;
    // Each reload falls back to every config except the candidate's own.
    QStringList fallbacks = configs;
    fallbacks.removeAt(i);
    // The next number is passed, but attemptNo rises only once the step did not ask to stop.
    auto step = _reloadAndProbeCandidate(candidate, attemptNo + 1, fallbacks, budget, current, snapshot);
    const ReloadProbeOutcome outcome = co_await step;
    if (life.expired()) co_return RedrawAttemptOutcome{};
    // The generation changes only when a reload actually happened.
    if (outcome.reloaded) generation = outcome.configGeneration;
    if (outcome.stop) break;
    ++attemptNo;
    tried.insert(candidate);
    report(candidate, outcome.ok);
    if (outcome.ok) {
      active = candidate;
      ok = true;
    }
  }

  // #11-#12 A winner stores the answer for the session.
  bool success = false;
  if (ok) {
    auto c5 = current();
    if (co_await c5) {
      // The apply step rechecks both the attempt and the lease through this predicate.
      auto apply = _applySuccessfulSubscriptionSnapshot(snapshot, session, active, [this, attempt, lease] {
        return _attempt == attempt && lease.isCurrent();
      });
      success = co_await apply;
    }
  }
  // success stays false without a winner, when the context is lost, or when applying the answer
  // fails.
  co_return RedrawAttemptOutcome{
      .activeCandidate = active, .attempt = attemptNo, .configGeneration = generation, .success = success};
}

}  // namespace ostrel::ui
