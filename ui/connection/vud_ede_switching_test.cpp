/*
 * Tests how the controller switches servers and changes the exit country, using the connect
 * environment's fake engine, config source, clock and analytics. Each test starts from
 * connectedWith, which stores a bundle, marks the controller connected on kA and clears the
 * recorded engine calls, sent configs and events, so the assertions see only what the switch or
 * country change did. runSwitch drives switchServer to its end and returns the outcome. Tests call
 * works on the links that should come up, then check the configs sent in order, the stored link,
 * the phase, the events and the analytics.
 */
#include <gtest/gtest.h>

#include "ui/connection/config_builder.h"
#include "ui/connection/testing/vud_ede_connect_env.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::bundleAnswer;
using testing::countEvents;
using testing::geoAt;

class VudEdeSwitchingTest : public testing::VudEdeConnectEnv {
 protected:
  // A second link on the same host as kB, used to show that only one link per host is tried.
  static constexpr char kB2[] = "vless://id@b.example:443?security=reality&pbk=k&sid=2&sni=s.example#B2";

  void SetUp() override {
    VudEdeConnectEnv::SetUp();
    // Signs in with kA as the account's link, so Account::configLink starts at kA in every test.
    signIn("acc-1", "tok", kA);
  }

  // Connected on kA with `bundle` as the account's candidates.
  VudEdeController& connectedWith(const QStringList& bundle) {
    // The bundle is stored before the controller is made, so the switch finds these candidates.
    awaitTask(Account::saveConfigBundle(kA, bundle));
    auto& c = makeConnect();
    // Sets the connected phase directly instead of running a connect through the engine.
    c._applyConnected(true);
    engine->configsSent = {buildCoreConfig(kA)};
    // Lets work started by the connected state finish before the recordings are cleared, so the
    // assertions count only the switch.
    pump();
    engine->calls.clear();
    engine->configsSent.clear();
    events.clear();
    return c;
  }

  ServerSwitchOutcome runSwitch(VudEdeController& c) {
    std::optional<ServerSwitchOutcome> outcome;
    // The outcome stays empty if switchServer never finishes; the EXPECT then fails, and value_or
    // answers ignored.
    auto run = [&]() -> QCoro::Task<void> { outcome = co_await c.switchServer(); };
    drive(run());
    EXPECT_TRUE(outcome);
    return outcome.value_or(ServerSwitchOutcome::ignored);
  }
};

// A switch 10 s after the previous one is ignored, and a fourth switch within 180 s answers
// limitReached and logs server_switch_limit_reached once. In both cases the engine is not called,
// the phase stays connected and the link stays kA.
TEST_F(VudEdeSwitchingTest, CooldownAndLimitAnswerWithoutChangingAnything) {
  struct Case {
    const char* name;
    QList<std::chrono::seconds> earlierSwitches;  // ago
    ServerSwitchOutcome outcome;
  };
  for (const Case& k : {Case{"10 s after the previous", {10s}, ServerSwitchOutcome::ignored},
                        Case{"fourth within 180 s", {170s, 100s, 30s}, ServerSwitchOutcome::limitReached}}) {
    SCOPED_TRACE(k.name);
    auto& c = connectedWith({kA, kB});
    works(kB);
    // Seeds the switch history at now minus each age; for example, 170 s, 100 s and 30 s ago puts
    // three switches inside the 180 s window.
    for (auto ago : k.earlierSwitches) c._switchPolicy.switchTimes.append(time.now() - ago);
    EXPECT_EQ(runSwitch(c), k.outcome);
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_EQ(c.phase(), VudEdePhase::connected);
    EXPECT_EQ(Account::configLink(), kA);
    EXPECT_EQ(countEvents(analytics, "server_switch_limit_reached"),
              k.outcome == ServerSwitchOutcome::limitReached ? 1 : 0);
    // Drops the controller so the next case's makeConnect builds a fresh one.
    controller.reset();
  }
}

// kB does not come up and kC does, so kB is sent first and then kC. The switch ends on kC, the
// switching flag is cleared, one ServerChangedEvent is emitted and the result source is "bundle".
TEST_F(VudEdeSwitchingTest, SwitchMovesToTheNextWorkingServer) {
  auto& c = connectedWith({kA, kB, kC});
  works(kC);
  EXPECT_EQ(runSwitch(c), ServerSwitchOutcome::switched);
  EXPECT_EQ(engine->configsSent, (QStringList{buildCoreConfig(kB), buildCoreConfig(kC)}));
  EXPECT_EQ(Account::configLink(), kC);
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_FALSE(c.switching);
  EXPECT_EQ(events, QStringList{"ServerChangedEvent"});
  EXPECT_EQ(analytics.last("server_switch_result")["source"], "bundle");
}

// kB and kB2 share a host, so only kB is tried. The refetch has no queued answer, and restoring kA
// works, so the outcome is stayed.
TEST_F(VudEdeSwitchingTest, OneLinkPerHostAndAWorkingRestoreStays) {
  auto& c = connectedWith({kA, kB, kB2});
  works(kA);  // only the previous server comes back
  EXPECT_EQ(runSwitch(c), ServerSwitchOutcome::stayed);
  EXPECT_EQ(engine->configsSent, (QStringList{buildCoreConfig(kB), buildCoreConfig(kA)}))
      << "one link of b.example; the refetch had no answer; then the restore";
  EXPECT_EQ(events, QStringList{"ServerSwitchStayedEvent"});
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(Account::configLink(), kA);
}

// No link is marked working and there is nothing to restore. The switch fails, stops the tunnel
// once, disconnects with server_switch_failed, emits a network error and refreshes recovery once.
TEST_F(VudEdeSwitchingTest, NothingWorkingAndNoRestoreStopsTheTunnel) {
  auto& c = connectedWith({kA, kB});
  EXPECT_EQ(runSwitch(c), ServerSwitchOutcome::failed);
  pump();
  EXPECT_EQ(engine->count("stop"), 1);
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_FALSE(c.switching);
  EXPECT_EQ(analytics.last("vpn_disconnect")["reason"], "server_switch_failed");
  EXPECT_EQ(events, QStringList{"ConnectErrorEvent:network"});
  EXPECT_EQ(recovery.refreshed, 1);
}

// b.example was abandoned 100 s ago, so the cached kB is skipped. The refetch asks to avoid the
// current host, returns kB, and kB is then tried and kept.
TEST_F(VudEdeSwitchingTest, AbandonedHostIsSkippedFromCacheButTriedFromARefetch) {
  auto& c = connectedWith({kA, kB});
  c._switchPolicy.rememberAbandoned("b.example", time.now() - 100s);
  source->answers = {bundleAnswer(kB, {kB})};
  works(kB);
  EXPECT_EQ(runSwitch(c), ServerSwitchOutcome::switched);
  ASSERT_EQ(source->requests.size(), 1);
  EXPECT_EQ(source->requests[0].options.avoid, "a.example");
  EXPECT_EQ(engine->configsSent, QStringList{buildCoreConfig(kB)}) << "nothing cached was tried";
  EXPECT_EQ(Account::configLink(), kB);
  EXPECT_EQ(analytics.last("server_switch_result")["source"], "refetch");
}

TEST_F(VudEdeSwitchingTest, DisposeDuringASwitchAnswersIgnored) {
  auto& c = connectedWith({kA, kB});
  works(kB);
  // Disposes the controller in the middle of the reload, which must make the switch answer ignored
  // and emit nothing.
  engine->beforeReload = [this]() -> QCoro::Task<void> {
    controller->dispose();
    co_return;
  };
  EXPECT_EQ(runSwitch(c), ServerSwitchOutcome::ignored);
  EXPECT_TRUE(events.isEmpty());
  EXPECT_FALSE(c.switching);
}

TEST_F(VudEdeSwitchingTest, SessionChangeDuringASwitchStopsTheTunnelAndAnswersIgnored) {
  auto& c = connectedWith({kA, kB});
  works(kB);
  engine->beforeReload = [this]() -> QCoro::Task<void> {
    // Clears itself so the login runs once, then signs in another account with kC while the reload
    // is pending.
    engine->beforeReload = nullptr;
    auto other = Account::login("acc-2", kC, false, 3, "pro", "email", "tok-2");
    co_await other;
  };
  EXPECT_EQ(runSwitch(c), ServerSwitchOutcome::ignored);
  EXPECT_FALSE(events.contains("ServerChangedEvent"));
  EXPECT_FALSE(events.contains("ServerSwitchStayedEvent"));
  EXPECT_GE(engine->count("stop"), 1);
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_FALSE(c.switching);
  EXPECT_EQ(analytics.last("vpn_connect_failed")["reason"], "session_changed");
  EXPECT_EQ(countEvents(analytics, "server_switch_result"), 0);
  EXPECT_EQ(Account::configLink(), kC) << "the new session's link stays";
}

// ---- Exit country ----

TEST_F(VudEdeSwitchingTest, CountryWhoseServerIsUnchangedKeepsTheTunnelAndGeo) {
  auto& c = connectedWith({kA, kB});
  // Sets a known geo so the test can check that an unchanged server keeps it.
  c.tunnelGeo = geoAt("203.0.113.9");
  source->answers = {bundleAnswer(kA, {kA, kB})};
  // The country is passed in lowercase; the setting stores it as "FR".
  drive(c.selectExitCountry("fr"));
  EXPECT_EQ(Settings::exitCountry.value(), "FR");
  EXPECT_EQ(source->requests.size(), 1);
  EXPECT_EQ(engine->count("reload"), 0);
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_TRUE(c.tunnelGeo);
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(VudEdeSwitchingTest, CountryWhileDisconnectedIsOnlyStoredAndEndsAPause) {
  awaitTask(Account::saveConfigBundle(kA, {kA, kB}));
  auto& c = makeConnect();
  // A pause that would last another hour; choosing a country ends it.
  c._countryPausedUntil = time.now() + 1h;
  drive(c.selectExitCountry("DE"));
  EXPECT_EQ(Settings::exitCountry.value(), "DE");
  EXPECT_FALSE(c._countryPausedUntil);
  EXPECT_TRUE(source->requests.isEmpty());
  EXPECT_TRUE(engine->configsSent.isEmpty());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
}

// The refetch brings only kC, which does not come up. The test expects kC to be sent, then kA as
// the restore, and the controller still ends disconnected with exit_country_failed.
TEST_F(VudEdeSwitchingTest, CountryChangeFindingNothingEndsDisconnected) {
  auto& c = connectedWith({kA, kB});
  source->answers = {bundleAnswer(kC, {kC})};
  drive(c.selectExitCountry("FR"));
  pump();
  EXPECT_EQ(engine->configsSent, (QStringList{buildCoreConfig(kC), buildCoreConfig(kA)}));
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(analytics.last("vpn_disconnect")["reason"], "exit_country_failed");
  EXPECT_EQ(Settings::exitCountry.value(), "FR") << "the choice stays";
}

TEST_F(VudEdeSwitchingTest, CountryChangeToAnotherServerEmitsTheChange) {
  auto& c = connectedWith({kA, kB});
  source->answers = {bundleAnswer(kC, {kC})};
  works(kC);
  drive(c.selectExitCountry("FR"));
  EXPECT_EQ(Account::configLink(), kC);
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(events, QStringList{"ServerChangedEvent"});
}

}  // namespace
}  // namespace ostrel::ui
