/*
 * Tests drive VudEdeController through the test environment's fake clock, engine, geo lookup and
 * analytics. `make()` builds the controller, and `time.advance` runs the delays that `_refreshGeo`
 * awaits. `geo.answers` feeds successive lookup results, while `geo.askedAt` records when each one
 * was asked. Each test calls `_applyConnected`, `_refreshGeo` or `_stageFallback` directly, then
 * checks the phase, stored fields, settings, analytics events and the engine's recorded calls.
 */
#include <gtest/gtest.h>

#include "ui/connection/config_builder.h"
#include "ui/connection/testing/vud_ede_test_env.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::countEvents;
using testing::geoAt;

class VudEdeConnectedTest : public testing::VudEdeTestEnv {
 protected:
  static constexpr char kOther[] = "vless://id@b.example:443?security=reality&pbk=k&sid=1&sni=s.example#B";

  // Signs in with the environment's link and stores a two-link bundle, so the active link has a
  // second link that the fallback staging can draw on.
  void SetUp() override {
    VudEdeTestEnv::SetUp();
    signIn("acc-1", "tok", kLink);
    awaitTask(Account::saveConfigBundle(kLink, {kLink, kOther}));
  }

  // Seconds since the lookup began at which the geo lookup asked.
  QList<qint64> askedAfter(WallClock::time_point start) const {
    // The values are milliseconds from `start`; a lookup asked 4.2 s after `start` shows as 4200.
    QList<qint64> at;
    for (auto t : geo.askedAt) at << std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    return at;
  }
};

TEST_F(VudEdeConnectedTest, ConnectOnceRecordsStoresAndStagesTheFallbacks) {
  auto& c = make();
  geo.answers = {geoAt("203.0.113.9")};
  c._applyConnected(true);
  const auto connectedAt = c.connectedAt;
  ASSERT_TRUE(connectedAt);
  time.advance(3s);
  // The second call finds the phase already connected, so `_applyConnected` returns before its
  // bookkeeping: no second event, store, staging or lookup, and `connectedAt` keeps its first
  // value.
  c._applyConnected(true);
  pump();

  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(c.connectedAt, connectedAt) << "kept";
  EXPECT_EQ(countEvents(analytics, "vpn_connect"), 1);
  // The stored start dates from the first call, which is 3 s before the current time.
  EXPECT_EQ(Settings::vpnConnectedAt(), time.nowMs() - 3000);
  EXPECT_EQ(engine->fallbacksSent.size(), 1);
  EXPECT_EQ(engine->fallbacksSent.value(0), buildFallbackCoreConfigs(kLink));
  EXPECT_EQ(engine->fallbacksSent.value(0).size(), 1);

  time.advance(30s);
  EXPECT_EQ(geo.askedAt.size(), 1) << "one lookup for the one change";
}

TEST_F(VudEdeConnectedTest, DisconnectStoresZeroResetsFiguresAndRecordsTheReason) {
  auto& c = make();
  // Disconnecting from the disconnected phase is no change, so no disconnect event is recorded.
  c._applyConnected(false);
  pump();
  EXPECT_EQ(countEvents(analytics, "vpn_disconnect"), 0) << "was not connected";

  c._applyConnected(true);
  c.stats.record(0, 4000, 1000, time.now());
  c.stats.record(0, 9000, 3000, time.now() + 2s);
  c._probeFailures.record(false);
  c._payloadProbePolicy.lastAttempt = time.now();
  c._failoverCooldowns.markFailed("scope", time.now());
  c.tunnelGeo = geoAt("203.0.113.9");
  c.retryBrake.engaged = true;
  // With 42 s between the connect and the disconnect, the event's duration_s comes out as 42.
  time.advance(42s);
  c._applyConnected(false, "user_tap");
  pump();

  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_FALSE(c.connectedAt);
  EXPECT_FALSE(c.tunnelGeo);
  EXPECT_FALSE(c.retryBrake.engaged);
  EXPECT_EQ(Settings::vpnConnectedAt(), 0);
  EXPECT_EQ(c.stats.downTotal, 0);
  EXPECT_EQ(c._probeFailures.failures, 0);
  EXPECT_FALSE(c._payloadProbePolicy.lastAttempt);
  EXPECT_TRUE(c._failoverCooldowns.failedScopes.isEmpty());
  ASSERT_EQ(countEvents(analytics, "vpn_disconnect"), 1);
  const Json event = analytics.last("vpn_disconnect");
  EXPECT_EQ(event.value("reason", ""), "user_tap");
  EXPECT_EQ(event.value("duration_s", -1), 42);
}

TEST_F(VudEdeConnectedTest, LookupAfterDisconnectWaitsForTheTunnelThenForANewAddress) {
  auto& c = make();
  c._lastTunnelIp = "203.0.113.9";
  // Seven scripted "running" answers outlast the six checks, so the loop ends by its count rather
  // than by a "not running" answer.
  engine->runningScript = {true, true, true, true, true, true, true};  // never reports down
  geo.answers = {std::nullopt, geoAt("203.0.113.9"), geoAt("203.0.113.9"), geoAt("198.51.100.4"),
                 geoAt("192.0.2.1")};
  const auto start = time.now();
  c._refreshGeo();
  time.advance(60s);

  EXPECT_EQ(engine->count("isRunning"), 6);
  // The lookups begin after six checks, 700 ms apart (the last wait included).
  EXPECT_EQ(askedAfter(start), (QList<qint64>{4200, 6200, 8200, 12200}));
  ASSERT_TRUE(c.directGeo);
  EXPECT_EQ(c.directGeo->ip, "198.51.100.4");
  EXPECT_FALSE(c._geoBusy);
}

TEST_F(VudEdeConnectedTest, LookupGivesUpAfterFiveAttemptsAndStopsAtFirstTunnelDown) {
  auto& c = make();
  c._lastTunnelIp = "203.0.113.9";
  // The second check reports "not running", so after one 700 ms wait the lookups begin at 700.
  engine->runningScript = {true, false};
  for (int i = 0; i < 6; ++i) geo.answers.push_back(geoAt("203.0.113.9"));
  const auto start = time.now();
  c._refreshGeo();
  time.advance(60s);

  EXPECT_EQ(engine->count("isRunning"), 2);
  // All five attempts return the previous tunnel address, so no result is kept and the loop ends
  // after the 15 s attempt.
  EXPECT_EQ(askedAfter(start), (QList<qint64>{700, 2700, 4700, 8700, 15700}));
  EXPECT_FALSE(c.directGeo) << "the route never changed";
}

TEST_F(VudEdeConnectedTest, LookupWhileConnectedWaitsThenRetriesUntilTheAddressDiffers) {
  auto& c = make();
  c.directGeo = geoAt("198.51.100.4");
  // Connecting starts the lookup, which waits 1200 ms. At 1200 the answer equals `directGeo`'s
  // address, so the lookup retries at the 2 s offset (3200) and keeps the new address.
  c._applyConnected(true);
  geo.answers = {geoAt("198.51.100.4"), geoAt("203.0.113.9")};
  const auto start = time.now();
  time.advance(30s);

  EXPECT_EQ(askedAfter(start), (QList<qint64>{1200, 3200}));
  ASSERT_TRUE(c.tunnelGeo);
  EXPECT_EQ(c.tunnelGeo->ip, "203.0.113.9");
  EXPECT_EQ(c._lastTunnelIp, "203.0.113.9");
  EXPECT_EQ(c.directGeo->ip, "198.51.100.4");
}

TEST_F(VudEdeConnectedTest, RaisedGenerationDropsTheLateResultAndAQueuedLookupRunsOnceMore) {
  auto& c = make();
  c._applyConnected(true);
  pump();
  geo.answers = {geoAt("203.0.113.9"), geoAt("203.0.113.10")};
  // Both calls only set the single `_geoQueued` flag while the connect's lookup holds `_geoBusy`,
  // so at most one follow-up runs.
  c._refreshGeo(true);  // queued behind the running one
  c._refreshGeo(true);  // still one queued
  ++c._geoGeneration;   // a switch makes the running lookup stale
  time.advance(1200ms);
  // The running lookup took its generation before the increment, so its answer is dropped. Its
  // `finish` then starts the queued lookup, which reads the new generation.
  EXPECT_FALSE(c.tunnelGeo) << "the stale result is dropped";
  EXPECT_TRUE(c._geoBusy) << "the queued lookup runs";
  time.advance(1200ms);
  ASSERT_TRUE(c.tunnelGeo);
  EXPECT_EQ(c.tunnelGeo->ip, "203.0.113.10");
  EXPECT_EQ(geo.askedAt.size(), 2);
  EXPECT_FALSE(c._geoBusy);
  time.advance(30s);
  EXPECT_EQ(geo.askedAt.size(), 2);
}

TEST_F(VudEdeConnectedTest, LookupEndsWithoutResultWhenTheConnectionFlips) {
  auto& c = make();
  c._applyConnected(true);
  geo.answers = {std::nullopt};
  time.advance(1200ms);  // first attempt: no answer
  // The disconnect's own `_refreshGeo` finds `_geoBusy` and returns without queueing. The running
  // lookup wakes at the 2 s offset, sees the phase flipped and breaks, so no second lookup is
  // asked.
  c._applyConnected(false);  // the running lookup sees the flip before its next attempt
  geo.answers = {geoAt("203.0.113.9")};
  time.advance(2s);
  EXPECT_FALSE(c.tunnelGeo);
  EXPECT_FALSE(c.directGeo);
  EXPECT_EQ(geo.askedAt.size(), 1);
}

TEST_F(VudEdeConnectedTest, StagingFailureIsIgnored) {
  auto& c = make();
  // The malformed second link is expected to make staging fail before anything is sent.
  // `_stageFallback` swallows the failure, so `awaitTask` returns normally.
  awaitTask(Account::saveConfigBundle(kLink, {kLink, "vless://id@b.example:x"}));
  awaitTask(c._stageFallback());
  EXPECT_EQ(engine->count("setFallback"), 0);
}

}  // namespace
}  // namespace ostrel::ui
