/*
 * Implements the process-wide checkup controller. Missing inputs are filled with live defaults.
 * While at least one holder is attached, it watches the network either through a native event
 * stream or, when no stream exists or the stream stops, through a polling timer. Each observation
 * updates the path and network keys, the debounced `offline` flag, and may request a
 * `networkChange` run. The re-run policy decides whether a run starts now, later or not at all. A
 * run publishes partial results and, on finish, the report, summary and analytics, then replays
 * one change trigger remembered meanwhile. A shared `_life` token lets coroutines see that the
 * controller is gone, and `_pollGeneration` discards answers from stale polls.
 */
#include "ui/checkup/checkup_controller.h"

#include <algorithm>

#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

namespace {

using std::chrono::milliseconds;

// The function-local static holds the lazily created shared controller; `resetSharedForTests`
// replaces it, which destroys the previous one.
std::unique_ptr<CheckupController>& sharedSlot() {
  static std::unique_ptr<CheckupController> slot;
  return slot;
}

// Clears a flag on every way out of a scope.
class ClearOnExit {
 public:
  explicit ClearOnExit(bool& flag, std::weak_ptr<int> life) : _flag(flag), _life(std::move(life)) {}
  ~ClearOnExit() {
    if (!_life.expired()) _flag = false;
  }

 private:
  bool& _flag;
  std::weak_ptr<int> _life;
};

// Each input left empty gets its live counterpart. With no `vpnConnected` reader, the VPN always
// counts as disconnected.
CheckupController::Inputs withDefaults(CheckupController::Inputs inputs) {
  if (!inputs.runner) inputs.runner = &NetworkCheckup::perform;
  if (!inputs.networkState) inputs.networkState = [] { return VpnEngine::networkState(); };
  if (!inputs.events) inputs.events = [] { return MethodChannelCheckupPlatform().networkChanges(); };
  if (!inputs.runEvent) {
    // `Analytics::checkupRun` takes the source before the trigger, so the two arguments are
    // swapped here.
    inputs.runEvent = [](const QString& trigger, const QString& source, bool vpn) {
      (void)Analytics::checkupRun(source, trigger, vpn);
    };
  }
  if (!inputs.resultEvent) {
    inputs.resultEvent = [](const TextMap& properties) { (void)Analytics::checkupResult(properties.toJson()); };
  }
  if (!inputs.time) inputs.time = &TimeSource::system();
  if (!inputs.vpnConnected) inputs.vpnConnected = [] { return false; };
  return inputs;
}

}  // namespace

// `_time` binds to `*_inputs.time` only after `withDefaults` has filled it, which works because
// `_inputs` is declared before `_time`. The completion starts settled, so `runCompletion()` is
// settled before any run.
CheckupController::CheckupController(Inputs inputs) : _inputs(withDefaults(std::move(inputs))), _time(*_inputs.time) {
  _completion.complete();
}

CheckupController::~CheckupController() { cancelSubscription(); }

// The first call creates the controller with all-default inputs.
CheckupController& CheckupController::shared() {
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<CheckupController>();
  return *slot;
}

void CheckupController::resetSharedForTests(Inputs inputs) { sharedSlot() = std::make_unique<CheckupController>(std::move(inputs)); }

// Reference-counted: only the first holder starts a watch, and later attaches just count. A
// throwing or null event source both fall back to polling.
void CheckupController::attach() {
  if (++_holders > 1) return;
  _lastVpn = _inputs.vpnConnected();
  std::shared_ptr<CheckupNetworkEventStream> stream;
  try {
    stream = _inputs.events();
  } catch (...) {
    stream = nullptr;  // a failure counts as no stream
  }
  if (!stream) {
    startPoll();
    return;
  }
  _stream = stream;
  // Every connection uses `_connections` as its context, so they end with the controller and can
  // be cut in one `disconnect`.
  QObject::connect(stream.get(), &CheckupNetworkEventStream::event, &_connections,
                   [this](const CheckupNetworkEvent& event) { onNetworkEvent(event); });
  QObject::connect(stream.get(), &CheckupNetworkEventStream::failed, &_connections,
                   [this](const QString&) { eventsUnavailable(); });
  QObject::connect(stream.get(), &CheckupNetworkEventStream::ended, &_connections, [this] { eventsUnavailable(); });
}

// A detach with no holders is ignored; the last holder's detach stops watching.
void CheckupController::detach() {
  if (_holders == 0) return;
  if (--_holders == 0) stopWatching();
}

void CheckupController::stopWatching() {
  // A delayed run and the offline re-check stay armed.
  cancelSubscription();
  // Destroying the timer stops the ticks, and bumping the generation makes a poll still awaiting
  // its reading drop the answer.
  _pollTimer.reset();
  ++_pollGeneration;
}

// Only this controller's connections are cut. The stream is kept in `_retiredStream` because this
// can run from inside the stream's own `failed` or `ended` signal. It stays there until the next
// cancellation replaces it.
void CheckupController::cancelSubscription() {
  if (!_stream) return;
  QObject::disconnect(_stream.get(), nullptr, &_connections, nullptr);
  _retiredStream = std::move(_stream);
  _stream = nullptr;
}

void CheckupController::eventsUnavailable() {
  // A second `failed` or `ended` after the subscription is gone does nothing, and polling starts
  // only if someone still holds the controller.
  if (!_stream) return;
  cancelSubscription();
  if (_holders > 0) startPoll();
}

// A new timer replaces any earlier one, and the generation bump invalidates polls of the old one.
// The first reading happens at once, then one every `pollPeriod` (3000 ms by default).
void CheckupController::startPoll() {
  _pollTimer = _time.createTimer();
  ++_pollGeneration;
  QObject::connect(_pollTimer.get(), &Timer::timeout, &_connections, [this] { (void)pollOnce(); });
  _pollTimer->start(_inputs.pollPeriod);
  (void)pollOnce();
}

QCoro::Task<void> CheckupController::pollOnce() {
  // A tick that arrives while a reading is still awaited is skipped rather than queued.
  if (_pollInFlight) co_return;
  _pollInFlight = true;
  const std::weak_ptr<int> life = _life;
  // Cleared on every way out, also for an unreachable service, so that one
  // such answer never blocks the polls after it.
  ClearOnExit clear(_pollInFlight, life);
  // The generation is captured before the wait, so an answer counts only if the same poll timer is
  // still running when it arrives.
  const int generation = _pollGeneration;
  VpnNetworkState state;
  try {
    auto reading = _inputs.networkState();
    state = co_await reading;
  } catch (...) {
    co_return;  // the next poll tries again
  }
  // Once the controller is gone, no member may be touched.
  if (life.expired()) co_return;
  // Answers with a negative generation change neither path nor offline state.
  if (generation != _pollGeneration || !_pollTimer || state.generation < 0) co_return;
  // Type `wifi` at generation 3 gives the key `wifi|3`. A type of `unknown` counts as unreachable
  // and carries no network key, so it leaves the current network key as it was.
  const bool reachable = state.type != QLatin1String("unknown");
  const QString pathKey = state.type + QLatin1Char('|') + QString::number(state.generation);
  notePath(pathKey, PathSource::poll, reachable ? std::optional(pathKey) : std::nullopt, reachable);
}

void CheckupController::onNetworkEvent(const CheckupNetworkEvent& event) {
  notePath(event.pathKey, PathSource::events, event.networkKey, event.reachable);
}

// Event keys and poll keys have different shapes (`a` against `wifi|3`), so a switch of source
// forgets every key. The first observation from the new source is then only recorded and starts no
// run, and with no summary key the summary counts as current.
void CheckupController::notePath(const QString& pathKey, PathSource source,
                                 const std::optional<QString>& networkKey, bool reachable) {
  if (_lastSource && *_lastSource != source) {
    // Keys of the two sources do not compare.
    _lastPathKey.reset();
    _currentNetworkKey.reset();
    _runNetworkKey.reset();
    _summaryNetworkKey.reset();
    reevaluateSummaryCurrent();
  }
  _lastSource = source;
  pathChanged(pathKey, networkKey, reachable);
}

// Reachability is noted first. A missing network key keeps the previous one. The first path key is
// only recorded, and each later different key asks for a `networkChange` run with the source
// `auto`.
void CheckupController::pathChanged(const QString& pathKey, const std::optional<QString>& networkKey, bool reachable) {
  noteReachability(reachable);
  if (networkKey) {
    _currentNetworkKey = networkKey;
    reevaluateSummaryCurrent();
  }
  const auto previous = _lastPathKey;
  _lastPathKey = pathKey;
  if (previous && *previous != pathKey) trigger(CheckupRerunTrigger::networkChange, QStringLiteral("auto"));
}

// Every observation drops the pending recheck. When the debounce says offline may begin after
// `left`, a recheck is armed 50 ms past that moment so it lands beyond the threshold. For example,
// after 3 s of unreachability it fires at 3050 ms.
void CheckupController::noteReachability(bool reachable) {
  const auto now = _time.now();
  _debounce.update(now, reachable);
  _recheckTimer.reset();
  offline.setValue(_debounce.isOffline(now));
  if (const auto left = _debounce.recheckIn(now)) {
    _recheckTimer = _time.createTimer();
    QObject::connect(_recheckTimer.get(), &Timer::timeout, &_connections,
                     [this] { offline.setValue(_debounce.isOffline(_time.now())); });
    _recheckTimer->start(*left + milliseconds(50), /*singleShot=*/true);
  }
}

// The summary counts as current unless both keys are known and differ, so having no summary or no
// current network key means current.
void CheckupController::reevaluateSummaryCurrent() {
  summaryCurrent.setValue(!_summaryNetworkKey || !_currentNetworkKey || *_summaryNetworkKey == *_currentNetworkKey);
}

void CheckupController::trigger(CheckupRerunTrigger trigger, const QString& source) {
  // During a run, one network or VPN change is remembered, the latest winning, and manual or
  // refresh requests are dropped.
  if (running.value()) {
    if (trigger == CheckupRerunTrigger::networkChange || trigger == CheckupRerunTrigger::vpnChange) {
      _remembered = trigger;
    }
    return;
  }
  const auto delay = _inputs.policy.delay(trigger, _lastFinish, _time.now());
  if (!delay) return;  // a pending delayed run stays
  // A zero delay cancels any pending delayed run and starts now. A positive delay replaces the
  // pending timer, since resetting the pointer destroys the old one.
  if (*delay == milliseconds(0)) {
    _delayedRun.reset();
    (void)run(trigger, source);
    return;
  }
  _delayedRun = _time.createTimer();
  QObject::connect(_delayedRun.get(), &Timer::timeout, &_connections, [this, trigger, source] {
    // The timer is released and deleted later, not destroyed, because this lambda runs inside that
    // timer's own `timeout` signal.
    if (_delayedRun) _delayedRun.release()->deleteLater();  // inside its own signal
    (void)run(trigger, source);
  });
  _delayedRun->start(*delay, /*singleShot=*/true);
}

// A second start while running returns at once. The run number stamps result callbacks so that
// late results of earlier runs are ignored. The network key at the start is what the finished
// summary will be tied to.
QCoro::Task<void> CheckupController::run(CheckupRerunTrigger trigger, QString source) {
  if (running.value()) co_return;
  const std::weak_ptr<int> life = _life;
  const int number = ++_runNumber;
  _runNetworkKey = _currentNetworkKey;
  _completion = PendingResult<void>();
  // A local copy is kept because `finish` can start a replayed run that replaces `_completion`;
  // completing the copy settles this run's result only.
  PendingResult<void> completion = _completion;
  const bool vpn = _inputs.vpnConnected();
  _lastVpn = vpn;
  found.setValue({});
  running.setValue(true);
  _inputs.runEvent(wireText(trigger), source, vpn);

  // The config is built fresh for each run, so it reads the deployment overrides in force at that
  // moment.
  const CheckupContext context{vpn, CheckupConfig(), std::nullopt};
  std::optional<CheckupReport> finished;
  try {
    auto runningTask = _inputs.runner(context, [this, life, number](const CheckResult& result) {
      if (!life.expired()) noteFound(result, number);
    });
    // A runner failure leaves `finished` empty, which becomes an empty report with zero duration
    // below.
    finished = co_await runningTask;
  } catch (...) {
    finished.reset();
  }
  if (life.expired()) co_return;
  if (!finished) finished = CheckupReport::summarize({}, CheckDuration(0), _time.now(), vpn);
  finish(*finished, source);
  completion.complete();
}

// Results of a stale run, or results arriving after the finish, are dropped, and a check id
// already listed is not added again.
void CheckupController::noteFound(const CheckResult& result, int runNumber) {
  if (runNumber != _runNumber || !running.value()) return;
  const auto& known = found.value();
  if (std::any_of(known.begin(), known.end(), [&](const CheckResult& r) { return r.id() == result.id(); })) return;
  auto next = known;
  next.push_back(result);
  found.setValue(std::move(next));
}

void CheckupController::finish(const CheckupReport& finished, const QString& source) {
  const CheckupSummary digest(finished);
  // The checks in the order their results arrived, then the report's others,
  // each as the report has it.
  std::vector<CheckId> order;
  // For example, with `found` as [dns] and report results [network, wifi, dns], the order is [dns,
  // network, wifi]. A found check missing from the report is left out.
  for (const auto& result : found.value()) order.push_back(result.id());
  for (const auto& result : finished.results()) {
    if (std::find(order.begin(), order.end(), result.id()) == order.end()) order.push_back(result.id());
  }
  std::vector<CheckResult> final;
  for (const CheckId id : order) {
    if (auto result = finished.resultFor(id)) final.push_back(*result);
  }

  // Report and summary are published before `running` turns false, and `_lastFinish` is set before
  // the replay so the policy measures from this finish.
  report.setValue(finished);
  summary.setValue(digest);
  _summaryNetworkKey = _runNetworkKey;
  reevaluateSummaryCurrent();
  _lastFinish = _time.now();
  found.announce(std::move(final));
  running.setValue(false);

  // The duration is truncated to whole milliseconds: 8500.9 ms gives 8500.
  const auto durationMs = std::chrono::duration_cast<milliseconds>(finished.duration()).count();
  _inputs.resultEvent(digest.analyticsParameters(durationMs, source));

  // The replay comes after `running` is false; otherwise `trigger` would only remember it again.
  if (const auto remembered = _remembered) {
    _remembered.reset();
    trigger(*remembered, QStringLiteral("auto"));
  }
}

}  // namespace ostrel::ui
