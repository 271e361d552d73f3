/*
 * Tests the health side of the controller: the runtime sync that takes over a running tunnel, the
 * two-second status tick with its kill-switch and service-unreachable handling, the timers, the
 * health probe and the silent-block recovery. makeHealth() swaps the probes for scripted answers
 * and a fixed network, and connected() puts a controller on kA with the engine already running
 * kA's config. Recoveries are counted through the silent_block analytics event.
 */
#include <gtest/gtest.h>

#include "ui/connection/config_builder.h"
#include "ui/connection/testing/vud_ede_connect_env.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::countEvents;

// A network source that answers with whatever `state` the test set.
class FixedNetwork final : public PhysicalNetworkStateSource {
 public:
  VpnNetworkState state;
  QCoro::Task<VpnNetworkState> read() override {
    VpnNetworkState answer = state;
    co_return answer;
  }
};

class VudEdeHealthTest : public testing::VudEdeConnectEnv {
 protected:
  void SetUp() override {
    VudEdeConnectEnv::SetUp();
    signIn("acc-1", "tok", kA);
    // Saves kA as the active link with kB and kC as the bundle's other links, which the recovery
    // tries in that order.
    awaitTask(Account::saveConfigBundle(kA, {kA, kB, kC}));
  }

  // A controller whose cheap and payload probes answer from scripts; once a
  // script runs out, the cheap probe passes for the links `works` named and
  // the payload probe passes.
  VudEdeController& makeHealth() {
    // A running engine lets the probe's and the recovery's running checks pass.
    engine->running = true;
    VudEdeControllerDeps d = deps();
    d.network = network;
    d.cheapProbe = [this](std::chrono::milliseconds) -> QCoro::Task<bool> {
      ++cheapCalls;
      if (onCheapProbe) onCheapProbe();
      if (!cheapAnswers.empty()) {
        const bool answer = cheapAnswers.front();
        cheapAnswers.pop_front();
        co_return answer;
      }
      // Once the script is used up, the cheap probe passes only when the config last sent to the
      // engine is in `working`.
      const QString running = engine->configsSent.isEmpty() ? QString() : engine->configsSent.last();
      co_return working.contains(running);
    };
    d.payloadProbe = [this](std::chrono::milliseconds) -> QCoro::Task<VpnHealthProbeResult> {
      ++payloadCalls;
      if (!payloadAnswers.empty()) {
        const VpnHealthProbeResult answer = payloadAnswers.front();
        payloadAnswers.pop_front();
        co_return answer;
      }
      // The default payload probe passes, so only a scripted answer makes it fail.
      co_return VpnHealthProbeResult({.ok = true, .kind = "payload", .bytesRead = 65536, .elapsedMs = 40});
    };
    controller = std::make_unique<VudEdeController>(d);
    controller->events().listen(&context, [this](const VudEdeEvent& e) { events << e.eventName(); });
    return *controller;
  }

  // Connected on kA, the service running kA.
  VudEdeController& connected() {
    auto& c = makeHealth();
    c._applyConnected(true);
    // With kA's config first in the log, configsSent.mid(1) in later tests holds only the
    // recovery's reloads.
    engine->configsSent = {buildCoreConfig(kA)};
    works(kA);
    pump();
    // Clears the call log so each test counts only its own engine calls.
    engine->calls.clear();
    return c;
  }

  int recoveries() const { return countEvents(analytics, "silent_block"); }

  std::shared_ptr<FixedNetwork> network = std::make_shared<FixedNetwork>();
  std::deque<bool> cheapAnswers;
  std::deque<VpnHealthProbeResult> payloadAnswers;
  std::function<void()> onCheapProbe;
  int cheapCalls = 0;
  int payloadCalls = 0;
};

// ---- Runtime sync and the status tick ----

TEST_F(VudEdeHealthTest, SyncTakesOverARunningTunnelFromTheStoredTime) {
  struct Case {
    const char* name;
    std::chrono::seconds storedOffset;  // from now
    std::chrono::seconds expectedOffset;
  };
  // A stored start in the past is kept (-90 s); one in the future falls back to now.
  for (const Case& k : {Case{"past", -90s, -90s}, Case{"future", 3600s, 0s}}) {
    SCOPED_TRACE(k.name);
    awaitTask(Settings::setVpnConnectedAt(time.nowMs() + k.storedOffset.count() * 1000));
    auto& c = makeHealth();
    const auto now = time.now();
    awaitTask(c.syncRuntimeStatus());
    pump();
    EXPECT_EQ(c.phase(), VudEdePhase::connected);
    ASSERT_TRUE(c.connectedAt);
    EXPECT_EQ(*c.connectedAt, now + k.expectedOffset);
    EXPECT_EQ(countEvents(analytics, "vpn_connect"), 0) << "taken over, not connected";
    EXPECT_EQ(engine->count("start"), 0);
    // Drops the controller so the next case builds a new one.
    controller.reset();
  }
}

TEST_F(VudEdeHealthTest, KillSwitchBlocksAStoppedTunnelAndItsReleaseDisconnects) {
  auto& c = connected();
  engine->running = false;
  engine->status.killSwitchActive = true;
  awaitTask(c._statusTick());
  pump();
  EXPECT_EQ(c.phase(), VudEdePhase::blocked);
  EXPECT_EQ(analytics.last("vpn_disconnect")["reason"], "engine_stopped");

  for (int tick = 0; tick < 3; ++tick) {
    engine->calls.clear();
    awaitTask(c._statusTick());
    EXPECT_EQ(c.phase(), VudEdePhase::blocked);
    // While blocked, each tick asks only for the status and reads no traffic.
    EXPECT_EQ(engine->count("status"), 1) << "one status call per tick while blocked";
    EXPECT_EQ(engine->count("trafficBytes"), 0);
  }

  engine->status.killSwitchActive = false;
  awaitTask(c._statusTick());
  pump();
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  // Only the stop counts as a disconnect; the later release adds no event.
  EXPECT_EQ(countEvents(analytics, "vpn_disconnect"), 1) << "the session already ended when the tunnel stopped";
}

TEST_F(VudEdeHealthTest, TickDoesNothingWhileBusyOrBetweenPhases) {
  auto& c = makeHealth();
  c._tickBusy = true;
  awaitTask(c._statusTick());
  EXPECT_TRUE(engine->calls.isEmpty()) << "the previous tick still runs";
  // A skipped tick leaves the flag to the tick that set it.
  EXPECT_TRUE(c._tickBusy) << "left to the tick that set it";

  c._tickBusy = false;
  for (auto phase : {VudEdePhase::connecting, VudEdePhase::disconnecting}) {
    c._setPhase(phase);
    awaitTask(c._statusTick());
    awaitTask(c.syncRuntimeStatus());
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_EQ(c.phase(), phase);
  }
}

// A controller that goes while its tick waits for the service: the tick ends
// on the answer without touching the controller (its busy flag included).
TEST_F(VudEdeHealthTest, ControllerGoneWhileTheTickWaitsIsLeftAlone) {
  auto& c = connected();
  PendingResult<void> answer;
  // Holds back the engine's isRunning answer, so the tick is still waiting when the controller is
  // destroyed.
  engine->beforeRunningAnswer = [answer]() -> QCoro::Task<void> {
    auto wait = answer.result();
    co_await wait;
  };
  engine->calls.clear();
  auto tick = PendingResult<void>::fromTask(c._statusTick());
  ASSERT_TRUE(c._tickBusy);
  controller.reset();
  answer.complete();
  auto ended = tick.result();
  awaitTask(std::move(ended));
  pump();
  // After the answer the tick makes no further engine call.
  EXPECT_EQ(engine->calls, QStringList{QStringLiteral("isRunning")});
}

TEST_F(VudEdeHealthTest, FailingStatusCallLeavesThePhaseAndClearsTheBusyFlag) {
  auto& c = connected();
  engine->failRunning = true;
  awaitTask(c._statusTick());
  awaitTask(c.syncRuntimeStatus());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_FALSE(c._tickBusy);
}

TEST_F(VudEdeHealthTest, ServiceOutOfReachOnThreeTicksInARowEndsTheTunnel) {
  // Each letter is one tick: u = the pipe refuses, t = the service answers
  // too late, b = a bad answer, a = it answers (the tunnel still runs).
  struct Case {
    const char* name;
    VudEdePhase from;
    const char* ticks;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"connected, three refusals", VudEdePhase::connected, "uuu", true},
      {"blocked, three refusals", VudEdePhase::blocked, "uuu", true},
      {"two refusals", VudEdePhase::connected, "uu", false},
      {"an answer breaks the row", VudEdePhase::connected, "uuauu", false},
      {"a late answer breaks the row", VudEdePhase::connected, "uutuu", false},
      {"a bad answer breaks the row", VudEdePhase::connected, "uubuu", false},
      {"a busy service never ends it", VudEdePhase::connected, "tttttt", false},
      {"already disconnected", VudEdePhase::disconnected, "uuuuu", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    analytics.events.clear();
    auto& c = connected();
    // A first tick with traffic gives nonzero totals, so a case that ends can show them reset.
    engine->traffic = {.down = 8000, .up = 2000};
    awaitTask(c._statusTick());
    ASSERT_GT(c.stats.downTotal, 0);
    if (k.from != VudEdePhase::connected) {
      c._applyConnected(false);
      if (k.from == VudEdePhase::blocked) c._setPhase(VudEdePhase::blocked);
    }
    analytics.events.clear();
    for (const char* tick = k.ticks; *tick; ++tick) {
      // Every letter but 'a' fails the status call, and the code comes from the letter; only
      // unbroken refusals ('u') count toward ending the tunnel.
      engine->failRunning = *tick != 'a';
      engine->failRunningCode = *tick == 't'   ? QStringLiteral("service_timeout")
                                : *tick == 'b' ? QStringLiteral("service_protocol_error")
                                               : QStringLiteral("service_unavailable");
      awaitTask(c._statusTick());
    }
    pump();
    EXPECT_EQ(c.serviceUnavailable, k.ended);
    if (k.ended) {
      EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
      if (k.from == VudEdePhase::connected) {
        EXPECT_EQ(analytics.last("vpn_disconnect")["reason"], "service_unavailable");
      } else {
        // A blocked tunnel already had its session end when it stopped, so the end adds no
        // disconnect event.
        EXPECT_EQ(countEvents(analytics, "vpn_disconnect"), 0) << "the session ended when the tunnel stopped";
      }
      EXPECT_EQ(c.stats.downTotal, 0) << "the figures stop with the session";
      EXPECT_FALSE(c.connectedAt);
    } else {
      EXPECT_EQ(c.phase(), k.from);
      EXPECT_EQ(countEvents(analytics, "vpn_disconnect"), 0);
    }
    EXPECT_FALSE(c._tickBusy);
    engine->failRunning = false;
    controller.reset();
  }
}

TEST_F(VudEdeHealthTest, ServiceAnsweringAgainAlignsWithoutReconnecting) {
  for (bool tunnelRuns : {false, true}) {
    SCOPED_TRACE(tunnelRuns ? "the service runs a tunnel" : "the tunnel is down");
    auto& c = connected();
    engine->failRunning = true;
    // Three failing ticks in a row mark the service as unavailable.
    for (int tick = 0; tick < 3; ++tick) awaitTask(c._statusTick());
    ASSERT_TRUE(c.serviceUnavailable);
    int notified = 0;
    QObject::connect(&c, &Observable::changed, &context, [&] { ++notified; });
    engine->failRunning = false;
    engine->running = tunnelRuns;
    engine->calls.clear();
    awaitTask(c._statusTick());
    pump();
    EXPECT_FALSE(c.serviceUnavailable);
    EXPECT_GT(notified, 0) << "the screens learn that the service is back";
    // The returning service's running state decides the phase, and nothing is restarted.
    EXPECT_EQ(c.phase(), tunnelRuns ? VudEdePhase::connected : VudEdePhase::disconnected);
    EXPECT_EQ(engine->count("start"), 0) << "no reconnect of its own";
    controller.reset();
  }
}

TEST_F(VudEdeHealthTest, TickReadsCountersAndFallingCountersCountFromZero) {
  auto& c = connected();
  const qint64 lifetime = Settings::blockedBytes.value();
  engine->traffic = {.down = 8000, .up = 2000};
  engine->blocked = 300;
  awaitTask(c._statusTick());
  // The tick's engine calls run in this order.
  EXPECT_EQ(engine->calls, (QStringList{"isRunning", "nativeOwnsAutomaticFailover", "blockedBytes", "trafficBytes"}));
  EXPECT_EQ(c.stats.downTotal, 8000);
  EXPECT_EQ(c.stats.upTotal, 2000);

  time.advance(2s);
  engine->traffic = {.down = 600, .up = 100};  // the core restarted
  engine->blocked = 500;
  awaitTask(c._statusTick());
  pump();
  // The counters fell below the last reading (600 < 8000), so they count from zero: 8000 + 600 and
  // 2000 + 100.
  EXPECT_EQ(c.stats.downTotal, 8600);
  EXPECT_EQ(c.stats.upTotal, 2100);
  // 600 bytes down over the 2 s between ticks gives 300 per second.
  EXPECT_DOUBLE_EQ(c.stats.downRate, 300);
  EXPECT_EQ(Settings::blockedBytes.value(), lifetime + 500) << "300 then the delta of 200";
}

TEST_F(VudEdeHealthTest, TimersRunTheTickEveryTwoSecondsAndTheProbeEveryFifteen) {
  auto& c = connected();
  c.start();
  pump();
  engine->calls.clear();
  time.advance(2s);
  pump();
  EXPECT_EQ(engine->count("isRunning"), 1);
  EXPECT_EQ(engine->count("trafficBytes"), 1);
  EXPECT_EQ(cheapCalls, 0);
  time.advance(13s);
  pump();
  // 15 s after start the first probe runs, next to the ticks that ran every 2 s.
  EXPECT_EQ(cheapCalls, 1);
  c.dispose();
  time.advance(15s);
  pump();
  EXPECT_EQ(cheapCalls, 1) << "no probe after dispose";
}

// ---- The health probe ----

TEST_F(VudEdeHealthTest, CheapProbeFailuresStartTheRecoveryOnlyInARow) {
  struct Case {
    const char* name;
    std::deque<bool> answers;
    int recoveries;
  };
  const std::vector<Case> cases = {
      {"fail then pass", {false, true}, 0},
      {"two failures", {false, false}, 1},
      {"fail, pass, fail", {false, true, false}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    analytics.events.clear();
    auto& c = connected();
    // An attempt at the current time keeps the policy from running the payload probe, so only
    // cheap answers count.
    c._payloadProbePolicy.lastAttempt = time.now();  // no payload probe due
    cheapAnswers = k.answers;
    for (size_t i = 0; i < k.answers.size(); ++i) drive(c._runProbe());
    EXPECT_EQ(recoveries(), k.recoveries);
    EXPECT_FALSE(c.probing);
    controller.reset();
  }
}

TEST_F(VudEdeHealthTest, FailedPayloadProbeStartsTheRecoveryAtOnce) {
  auto& c = connected();
  payloadAnswers = {VpnHealthProbeResult({.ok = false, .kind = "payload", .bytesRead = 10, .failureReason = "digest"})};
  drive(c._runProbe());
  EXPECT_EQ(payloadCalls, 1) << "none ran before, so one is due";
  EXPECT_EQ(recoveries(), 1);
  // kB and kC fail their cheap probes, because only kA works, yet each still reports a probe
  // result.
  EXPECT_EQ(countEvents(analytics, "vpn_probe_result"), 3) << "the payload probe and both candidates' probes";
}

TEST_F(VudEdeHealthTest, PayloadProbeFailingCheaplyCountsAsOneFailure) {
  auto& c = connected();
  payloadAnswers = {VpnHealthProbeResult({.ok = false, .kind = "cheap", .failureReason = "unreachable"})};
  drive(c._runProbe());
  EXPECT_EQ(recoveries(), 0);
  // A failed payload result of the cheap kind counts once toward the row and starts no recovery.
  EXPECT_EQ(c._probeFailures.failures, 1);
}

TEST_F(VudEdeHealthTest, NoPayloadProbeWhileTrafficComesDown) {
  auto& c = connected();
  // 2048 bytes per second down keeps the policy from running the payload probe.
  c.stats.downRate = 2048;
  drive(c._runProbe());
  EXPECT_EQ(cheapCalls, 1);
  EXPECT_EQ(payloadCalls, 0);
}

TEST_F(VudEdeHealthTest, ProbeRunsOnlyWhileConnectedAndNotProbing) {
  auto& c = makeHealth();
  drive(c._runProbe());
  EXPECT_EQ(cheapCalls, 0) << "disconnected";
  c._applyConnected(true);
  c.probing = true;
  drive(c._runProbe());
  EXPECT_EQ(cheapCalls, 0) << "a probe already runs";
}

// ---- The silent-block recovery ----

TEST_F(VudEdeHealthTest, FlowingTrafficRecordsTheBlockAndReloadsNothing) {
  auto& c = connected();
  // 1500 is above the 1024 threshold, so the block is recorded but no link is reloaded.
  c.stats.downRate = 1500;
  drive(c._onSilentBlock());
  EXPECT_EQ(recoveries(), 1);
  EXPECT_EQ(engine->count("reload"), 0);
}

TEST_F(VudEdeHealthTest, WorkingCandidateBecomesActiveAndHoldsItsScope) {
  auto& c = connected();
  working.clear();
  works(kC);  // kB fails, kC works
  drive(c._onSilentBlock());
  // kB is reloaded and fails its probe, then kC is reloaded and passes.
  EXPECT_EQ(engine->configsSent.mid(1), (QStringList{buildCoreConfig(kB), buildCoreConfig(kC)}));
  EXPECT_EQ(Account::configLink(), kC);
  EXPECT_EQ(events, QStringList{"ServerChangedEvent"});
  // One failover event for kA to kB and one for kB to kC.
  EXPECT_EQ(countEvents(analytics, "silent_block_failover"), 2);
  EXPECT_EQ(analytics.last("silent_block_recovered")["ok"], true);

  // A new block on the recovered link's scope within 60 s is held.
  engine->calls.clear();
  time.advance(30s);
  drive(c._onSilentBlock());
  EXPECT_EQ(engine->count("reload"), 0);
  // The held scope ends the recovery before the running check.
  EXPECT_EQ(engine->count("isRunning"), 0);
}

TEST_F(VudEdeHealthTest, EveryCandidateFailingPutsTheActiveLinkBack) {
  auto& c = connected();
  working.clear();
  drive(c._onSilentBlock());
  EXPECT_EQ(engine->configsSent.mid(1),
            (QStringList{buildCoreConfig(kB), buildCoreConfig(kC), buildCoreConfig(kA)}));
  EXPECT_EQ(Account::configLink(), kA);
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);

  // The failed scopes are skipped by the next recovery within 60 s.
  engine->configsSent.clear();
  time.advance(20s);
  drive(c._onSilentBlock());
  // kA's, kB's and kC's scopes all failed within 60 s, so nothing is reloaded, and with no
  // candidate loaded nothing is restored either.
  EXPECT_TRUE(engine->configsSent.isEmpty());
}

TEST_F(VudEdeHealthTest, SlowReloadEndsTheRecoveryAndPutsTheActiveLinkBack) {
  auto& c = connected();
  // The 20 s reload wait runs past the recovery's deadline, so kB's reload times out.
  engine->beforeReload = [this]() -> QCoro::Task<void> {
    auto wait = time.delay(20s);
    co_await wait;
  };
  drive(c._onSilentBlock());
  EXPECT_EQ(engine->configsSent.mid(1), (QStringList{buildCoreConfig(kB), buildCoreConfig(kA)}))
      << "kB timed out, kC was never tried, the active link came back";
  EXPECT_EQ(c._failoverCooldowns.failedScopes.size(), 2) << "the active link's scope and kB's";
  // The timeout ends the loop before the failover event is sent.
  EXPECT_EQ(countEvents(analytics, "silent_block_failover"), 0);
}

TEST_F(VudEdeHealthTest, NoRestoreOnceThePhaseLeftConnected) {
  auto& c = connected();
  working.clear();
  // The phase leaves connected during kB's probe, so the loop ends and the active link is not
  // restored.
  onCheapProbe = [&c] { c._applyConnected(false, "user_tap"); };
  drive(c._onSilentBlock());
  EXPECT_EQ(engine->configsSent.mid(1), QStringList{buildCoreConfig(kB)});
}

TEST_F(VudEdeHealthTest, CooldownScopeJoinsNetworkAndTransportIdentity) {
  auto& c = makeHealth();
  // A wifi network at generation 3 gives every scope below its "wifi:3" prefix.
  network->state = {.generation = 3, .type = "wifi"};
  const VpnProbeIncidentDeadline deadline(time);
  struct Case {
    QString link;
    QString scope;
  };
  for (const Case& k : {
           Case{"vless://id@h:8443?type=xhttp&security=tls&sni=s&host=x&path=/p", "wifi:3|h|8443|xhttp|tls|s|x|/p"},
           Case{"vless://id@h?network=ws&serverName=n", "wifi:3|h|443|ws||n||"},
           Case{"not a link", "wifi:3||443|tcp||||"},
       }) {
    EXPECT_EQ(awaitTask(c._failoverCooldownScope(k.link, deadline)), k.scope) << k.link.toStdString();
  }
}

}  // namespace
}  // namespace ostrel::ui
