/*
 * Tests the re-run policy and the offline debounce as plain values, then the controller with a
 * fake runner, a scripted network-state queue and a hand-driven event stream, all on virtual time.
 * The fixture records each runner call as a `FakeRun` for the test to finish. It also records the
 * analytics calls. The last test swaps in the production network reader and analytics against a
 * stub pipe service and a recording sink.
 */
#include "ui/checkup/checkup_controller.h"

#include <gtest/gtest.h>

#include <deque>

#include "ui/telemetry/analytics.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/engine/windows_service.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::awaitTask;

// The table shows a manual run is refused within 3 s of a finish. A network change waits at least
// 2 s and until 10 s after the last finish: 4 s after it gives 6 s, and 8 s or 9 s gives 2 s. A
// VPN change right at the finish waits 10 s. A refresh is refused until 120 s have passed.
TEST(CheckupRerunPolicyTest, DelaysByTriggerAndTimeSinceTheLastFinish) {
  const CheckupRerunPolicy policy;
  const WallClock::time_point finish(1'000'000s);
  using T = CheckupRerunTrigger;
  const struct {
    T trigger;
    std::optional<milliseconds> since;  // none: no run has finished
    std::optional<milliseconds> delay;  // none: skipped
  } cases[] = {
      {T::manual, std::nullopt, 0ms},         {T::manual, 2s, std::nullopt},       {T::manual, 3s, 0ms},
      {T::networkChange, std::nullopt, 2s},   {T::networkChange, 4s, 6s},          {T::networkChange, 9s, 2s},
      {T::networkChange, 8s, 2s},             {T::vpnChange, 30s, 2s},             {T::vpnChange, 0ms, 10s},
      {T::refresh, std::nullopt, 0ms},        {T::refresh, 120s, 0ms},             {T::refresh, 119s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wireText(c.trigger).toStdString() + " after " + (c.since ? std::to_string(c.since->count()) : "none"));
    const auto last = c.since ? std::optional(finish) : std::nullopt;
    // The last finish is at `finish`, and "now" is `since` later; with no finish, now is `finish`
    // itself.
    EXPECT_EQ(policy.delay(c.trigger, last, finish + c.since.value_or(0ms)), c.delay);
  }
  EXPECT_EQ(CheckupRerunPolicy{}, (CheckupRerunPolicy{1ms, 1ms, 1ms, 1ms}));
  EXPECT_EQ(wireText(T::networkChange), "network_change");

  // Offline needs 3 s of unreachability counted from the first unreachable moment. `recheckIn`
  // gives the time left (2 s at 1 s in) and nothing once the threshold has passed or the network
  // is reachable again.
  OfflineDebounce debounce;
  debounce.update(finish, false);
  debounce.update(finish + 1s, false);  // the first moment stays
  EXPECT_EQ(debounce.recheckIn(finish + 1s), 2s);
  EXPECT_FALSE(debounce.isOffline(finish + 2999ms));
  EXPECT_TRUE(debounce.isOffline(finish + 3s));
  EXPECT_EQ(debounce.recheckIn(finish + 3s), std::nullopt);
  debounce.update(finish + 4s, true);
  EXPECT_FALSE(debounce.isOffline(finish + 10s));
  EXPECT_EQ(debounce.recheckIn(finish + 10s), std::nullopt);
}

// A runner the test finishes by hand.
struct FakeRun {
  CheckupContext context;
  CheckupResultCallback onResult;
  PendingResult<CheckupReport> outcome;
};

class FakeEvents : public CheckupNetworkEventStream {};

class CheckupControllerTest : public testing::QtAppTest {
 protected:
  CheckupControllerTest() {
    CheckupController::Inputs inputs;
    inputs.time = &time;
    // Each call records a `FakeRun` and waits on its `outcome`, which `finishRun` completes or the
    // test fails.
    inputs.runner = [this](CheckupContext context, CheckupResultCallback onResult) -> QCoro::Task<CheckupReport> {
      runs.push_back(std::make_shared<FakeRun>(FakeRun{std::move(context), std::move(onResult), {}}));
      auto wait = runs.back()->outcome.result();
      CheckupReport report = co_await wait;
      co_return report;
    };
    // States are served in order, and the last one repeats; an empty queue gives a default state.
    inputs.networkState = [this]() -> QCoro::Task<VpnNetworkState> {
      ++reads;
      if (states.empty()) co_return VpnNetworkState{};
      VpnNetworkState next = states.front();
      if (states.size() > 1) states.pop_front();
      co_return next;
    };
    // `stream` stays null unless a test sets it, so `attach` falls back to polling.
    inputs.events = [this] { return stream; };
    inputs.runEvent = [this](const QString& trigger, const QString& source, bool vpn) {
      runEvents.push_back({trigger, source, vpn ? "1" : "0"});
    };
    inputs.resultEvent = [this](const TextMap& properties) { resultEvents.push_back(properties); };
    controller = std::make_unique<CheckupController>(std::move(inputs));
  }

  CheckupReport reportOf(std::vector<CheckResult> results, CheckDuration duration = 1s) {
    return CheckupReport::summarize(std::move(results), duration, time.now(), false);
  }
  void finishRun(std::size_t index, CheckupReport report) { runs.at(index)->outcome.complete(std::move(report)); }
  static CheckResult ok(CheckId id) { return CheckResult(id, CheckStatus::ok, CheckReason::networkWired); }

  VirtualTime time;
  std::vector<std::shared_ptr<FakeRun>> runs;
  std::deque<VpnNetworkState> states;
  int reads = 0;
  std::shared_ptr<CheckupNetworkEventStream> stream;
  std::vector<std::vector<QString>> runEvents;
  std::vector<TextMap> resultEvents;
  std::unique_ptr<CheckupController> controller;
};

TEST_F(CheckupControllerTest, PollsRecordThePathThenAskForRunsOnChange) {
  // Generation 3 of type `wifi`; the first reading happens during `attach`.
  states = {{3, "wifi"}};
  controller->attach();
  EXPECT_TRUE(controller->isPolling());
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(runs.empty());  // the first answer only records the path key

  states = {{4, "ethernet"}};
  time.advance(3s);
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(runs.empty());
  // Polls tick at 3 s, 6 s and so on. The change read at 3 s waits 2 s because no run has finished
  // yet.
  time.advance(2s);  // a network change with no earlier run waits 2 s
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runEvents.back(), (std::vector<QString>{"network_change", "auto", "0"}));
  finishRun(0, reportOf({ok(CheckId::network)}));

  // An unreachable service changes nothing, and the polls go on (the
  // in-flight mark is cleared on that way out too).
  states = {{-1, "unknown"}};
  // The tick at 6 s reads generation -1, which is dropped without marking the network offline.
  time.advance(1s);
  EXPECT_EQ(reads, 3);
  time.advance(3s);
  EXPECT_EQ(reads, 4);
  EXPECT_FALSE(controller->offline.value());
  EXPECT_EQ(runs.size(), 1u);

  controller->detach();
  EXPECT_FALSE(controller->isPolling());
  time.advance(30s);
  EXPECT_EQ(reads, 4);
}

TEST_F(CheckupControllerTest, OfflineIsDebouncedAndTheSummaryFollowsTheNetworkKey) {
  int offlineChanges = 0;
  QObject context;
  controller->offline.listen(&context, [&](bool) { ++offlineChanges; });
  // Unreachable at time zero: offline becomes due at 3 s, and the recheck armed 50 ms later turns
  // the flag on between 3040 ms and 3050 ms.
  controller->pathChanged("unknown|1", std::nullopt, false);
  time.advance(3040ms);
  EXPECT_FALSE(controller->offline.value());
  time.advance(10ms);
  EXPECT_TRUE(controller->offline.value());
  controller->pathChanged("wifi|3", QString("wifi|3"), true);
  EXPECT_FALSE(controller->offline.value());
  // The two changes counted are turning offline and turning back.
  EXPECT_EQ(offlineChanges, 2);

  // A summary made on wifi|3.
  controller->trigger(CheckupRerunTrigger::manual, "onboarding");
  ASSERT_EQ(runs.size(), 1u);
  finishRun(0, reportOf({ok(CheckId::network)}));
  EXPECT_TRUE(controller->summaryCurrent.value());
  int currentChanges = 0;
  controller->summaryCurrent.listen(&context, [&](bool) { ++currentChanges; });
  controller->pathChanged("ethernet|4", QString("ethernet|4"), true);
  EXPECT_FALSE(controller->summaryCurrent.value());
  controller->pathChanged("wifi|3", QString("wifi|3"), true);
  EXPECT_TRUE(controller->summaryCurrent.value());
  EXPECT_EQ(currentChanges, 2);
}

// Counts how often `running` changes, expected four times over two runs.
TEST_F(CheckupControllerTest, RunsPublishResultsAndReplayOneNetworkChange) {
  int runningChanges = 0;
  QObject context;
  controller->running.listen(&context, [&](bool) { ++runningChanges; });
  controller->trigger(CheckupRerunTrigger::manual, "onboarding");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(controller->running.value());
  EXPECT_EQ(runEvents.back(), (std::vector<QString>{"manual", "onboarding", "0"}));
  EXPECT_FALSE(runs[0]->context.vpnConnected);

  const CheckResult dns(CheckId::dns, CheckStatus::ok, CheckReason::dnsConsistent);
  const CheckResult wifi(CheckId::wifi, CheckStatus::risk, CheckReason::wifiOpen);
  runs[0]->onResult(dns);
  runs[0]->onResult(dns);  // a check is listed once
  EXPECT_EQ(controller->found.value(), std::vector{dns});

  // The network change is remembered for replay, and the manual request during the run is dropped.
  controller->trigger(CheckupRerunTrigger::networkChange, "auto");
  controller->trigger(CheckupRerunTrigger::manual, "onboarding");  // lost
  EXPECT_EQ(runs.size(), 1u);

  const auto report = reportOf({ok(CheckId::network), wifi, dns}, milliseconds(8500) + 900us);
  finishRun(0, report);
  EXPECT_FALSE(controller->running.value());
  EXPECT_EQ(controller->report.value(), report);
  ASSERT_TRUE(controller->summary.value());
  // `dns` came first as a partial result, and the others follow in the report's order.
  EXPECT_EQ(controller->found.value(), (std::vector{dns, ok(CheckId::network), wifi}));
  EXPECT_EQ(resultEvents.back(), controller->summary.value()->analyticsParameters(8500, "onboarding"));
  EXPECT_EQ(resultEvents.back().value("duration_ms"), "8500");

  // The remembered network change, replayed with "auto": 10 s after the finish.
  EXPECT_EQ(runs.size(), 1u);
  // The replay is a network change made at the finish, so the policy delays it 10 s.
  time.advance(9999ms);
  EXPECT_EQ(runs.size(), 1u);
  time.advance(1ms);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runEvents.back(), (std::vector<QString>{"network_change", "auto", "0"}));
  EXPECT_TRUE(controller->found.value().empty());
  runs[0]->onResult(wifi);  // a late result of the first run
  EXPECT_TRUE(controller->found.value().empty());
  // A failing runner still finishes the run, with an empty report whose overall status is unknown.
  runs[1]->outcome.fail(std::make_exception_ptr(std::runtime_error("runner broke")));
  EXPECT_EQ(controller->report.value()->overall(), CheckStatus::unknown);
  EXPECT_TRUE(controller->report.value()->results().empty());
  EXPECT_EQ(runningChanges, 4);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_TRUE(controller->runCompletion().isSettled());
}

TEST_F(CheckupControllerTest, DelayedRunsAreReplacedByPositiveDelaysAndKeptBySkips) {
  // The first request waits 2 s. The second, 1 s later, replaces it and fires at 3 s rather than 2
  // s.
  controller->trigger(CheckupRerunTrigger::networkChange, "auto");  // in 2 s
  time.advance(1s);
  controller->trigger(CheckupRerunTrigger::networkChange, "auto");  // replaced: 2 s from now
  time.advance(1500ms);
  EXPECT_TRUE(runs.empty());
  time.advance(500ms);
  ASSERT_EQ(runs.size(), 1u);
  finishRun(0, reportOf({}));

  // The VPN change comes right at the finish, so it waits 10 s. The manual request 1 s later is
  // refused by the policy and leaves that pending run in place.
  controller->trigger(CheckupRerunTrigger::vpnChange, "auto");  // 10 s after the finish
  time.advance(1s);
  controller->trigger(CheckupRerunTrigger::manual, "onboarding");  // skipped: the pending run stays
  time.advance(8999ms);
  EXPECT_EQ(runs.size(), 1u);
  time.advance(1ms);
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(CheckupControllerTest, EventsDriveThePathUntilTheStreamEnds) {
  auto events = std::make_shared<FakeEvents>();
  stream = events;
  controller->attach();
  EXPECT_TRUE(controller->isSubscribed());
  EXPECT_FALSE(controller->isPolling());
  // The first event only records the path key `a`; the change to `b` asks for a run 2 s later.
  emit events->event(CheckupNetworkEvent{"a", QString("net-a"), true});
  emit events->event(CheckupNetworkEvent{"b", QString("net-b"), true});
  time.advance(2s);
  ASSERT_EQ(runs.size(), 1u);  // the change from a to b
  finishRun(0, reportOf({}));
  EXPECT_EQ(reads, 0);

  // The stream ends: polling takes over, and its first observation forgets
  // what the events said (no change, no run; the summary counts as current).
  states = {{3, "wifi"}};
  // Polling reads `wifi|3` at once. The switch of source forgets the event keys, so no run starts,
  // and with no summary key the summary counts as current.
  emit events->ended();
  EXPECT_FALSE(controller->isSubscribed());
  EXPECT_TRUE(controller->isPolling());
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(controller->summaryCurrent.value());
  // Sixty seconds of the same repeated state start no run.
  time.advance(60s);
  EXPECT_EQ(runs.size(), 1u);

  // A failing stream after a fresh attach, and the last holder's detach.
  controller->detach();
  auto second = std::make_shared<FakeEvents>();
  stream = second;
  // Two attaches and one detach leave one holder, so the subscription stays.
  controller->attach();
  controller->attach();
  controller->detach();
  EXPECT_TRUE(controller->isSubscribed());
  emit second->event(CheckupNetworkEvent{"x", std::nullopt, true});
  // These events carry no network key, yet the change from `x` to `y` still asks for a run in 2 s.
  emit second->event(CheckupNetworkEvent{"y", std::nullopt, true});  // a delayed run in 2 s
  controller->detach();
  EXPECT_FALSE(controller->isSubscribed());
  EXPECT_FALSE(controller->isPolling());
  emit second->event(CheckupNetworkEvent{"z", std::nullopt, true});  // nobody listens
  time.advance(2s);
  EXPECT_EQ(runs.size(), 2u);  // the delayed run outlived the watch
  finishRun(1, reportOf({}));

  auto third = std::make_shared<FakeEvents>();
  stream = third;
  controller->attach();
  // A failing stream falls back to polling while a holder remains.
  emit third->failed("gone");
  EXPECT_TRUE(controller->isPolling());
  controller->detach();
}

TEST_F(CheckupControllerTest, TheProductionReadersAndAnalyticsHook) {
  testing::useTemporaryOstrelRoot();
  testing::StubPipeServer service(windowsServicePipePath());
  // The stub replies to the production network-state read with a `wifi` state at generation 3.
  service.serve(testing::StubPipeServer::replying(R"({"ok":true,"result":{"type":"wifi","generation":3}})" "\n"));
  testing::RecordingSink sink;
  Analytics::_resetForTests();
  Analytics::attachTestSink(&sink);

  CheckupController::Inputs inputs;
  inputs.time = &time;
  inputs.runner = [](CheckupContext, CheckupResultCallback) -> QCoro::Task<CheckupReport> {
    co_return CheckupReport::summarize({}, 8500ms + 900us, WallClock::time_point(), false);
  };
  CheckupController live(std::move(inputs));
  live.attach();
  // Waits until the first poll has reached the stub service.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !service.requests().isEmpty(); }));
  live.trigger(CheckupRerunTrigger::manual, "onboarding");
  ASSERT_TRUE(testing::runLoopUntil([&] { return live.report.value().has_value(); }));
  live.detach();
  Analytics::attachTestSink(nullptr);

  // The sink shows the production hook passing trigger and source in their proper fields, and
  // `vpn` as "0" from the default VPN reader.
  EXPECT_EQ(sink.last("checkup_run"), (Json{{"trigger", "manual"}, {"source", "onboarding"}, {"vpn", "0"}}));
  EXPECT_EQ(sink.last("checkup_result")["duration_ms"], "8500");
  EXPECT_EQ(sink.last("checkup_result")["vpn"], "0");
}

}  // namespace
}  // namespace ostrel::ui
