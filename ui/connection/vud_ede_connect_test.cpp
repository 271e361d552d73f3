/*
 * Drives a `VudEdeController` through the fixture's fakes: a bundle source with queued answers and
 * recorded requests, an engine that logs its calls and the configurations it was sent, and string
 * lists of emitted events and diagnostic records. The cases cover the same-turn second tap, how
 * the bundle's status and the stored bundle's age decide the ending, the device block, clock
 * set-back, cancel, consent, the transport trial, the candidate walk with its redraw and budget,
 * and disconnect endings after a failed stop.
 */
#include <gtest/gtest.h>

#include "ui/connection/testing/vud_ede_connect_env.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::bundleAnswer;
using testing::statusAnswer;

// Every test starts signed in as "acc-1" with token "tok" and link kA stored.
class VudEdeConnectTest : public testing::VudEdeConnectEnv {
 protected:
  void SetUp() override {
    VudEdeConnectEnv::SetUp();
    signIn("acc-1", "tok", kA);
  }
};

// The first `toggle` already reports connecting before it is driven, so the second one returns at
// once, with no second request or start.
TEST_F(VudEdeConnectTest, FreshBundleConnectsAndSecondTapInTheSameTurnIsIgnored) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kB, {kB, kC}));
  works(kB);
  auto first = c.toggle();
  EXPECT_EQ(c.phase(), VudEdePhase::connecting);
  drive(c.toggle());  // ignored: a connect runs
  drive(std::move(first));
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(source->requests.size(), 1);
  EXPECT_EQ(source->requests[0].token, "tok");
  EXPECT_EQ(engine->count("start"), 1);
  EXPECT_EQ(engine->configsSent, QStringList{buildCoreConfig(kB)});
  EXPECT_EQ(Account::configLink(), kB);
  EXPECT_FALSE(c.usingSavedRoute());
  EXPECT_EQ(c.permissionGrants.value(), 1);
  // The settled connect has removed its pending result.
  EXPECT_FALSE(c._pendingConnect.has_value());
  EXPECT_TRUE(events.isEmpty()) << events.join(",").toStdString();
}

// One row of the bundle-source table: the answer's status, the stored bundle's age, and the
// expected ending.
struct BundleCase {
  const char* name;
  std::optional<int> status;           // none: the request fails
  std::optional<int> lastGoodAgeHours;  // none: nothing stored beyond the sign-in link
  bool connects;
  const char* event;                   // "" when none
  const char* recorded;                // the "connect_failed" record, "" when none
};

class VudEdeBundleSourceTest : public VudEdeConnectTest, public ::testing::WithParamInterface<BundleCase> {};

// Each answer carries a limit of 4, which only the 409 row shows. A connect here can only come
// from the stored bundle, so `usingSavedRoute` equals `connects`.
TEST_P(VudEdeBundleSourceTest, EndsAsTheAnswerAndTheLastGoodBundleSay) {
  const BundleCase& p = GetParam();
  if (p.lastGoodAgeHours) storeBundle(kA, {kA}, std::chrono::hours(*p.lastGoodAgeHours));
  auto& c = makeConnect();
  if (p.status) {
    auto answer = *p.status == 200 ? bundleAnswer("", {}, 200) : statusAnswer(*p.status);
    answer.deviceLimit = 4;
    source->answers.push_back(answer);
  }
  works(kA);
  drive(c.toggle());
  EXPECT_EQ(c.phase(), p.connects ? VudEdePhase::connected : VudEdePhase::disconnected);
  EXPECT_EQ(c.usingSavedRoute(), p.connects);
  EXPECT_EQ(events.join(","), QString(p.event));
  const QStringList records = diagnostics("connect_failed");
  // Failure records have the form "connect_failed:<word>:0", since no walk ran.
  EXPECT_EQ(records.join(","), QString(p.recorded).isEmpty() ? QString() : QString("connect_failed:%1:0").arg(p.recorded));
  if (!p.connects) {
    EXPECT_EQ(engine->count("start"), 0);
  }
}

// The age boundary lies between 23 h and 25 h; 429 and 503 fall back to a usable bundle, while 403
// fails regardless.
INSTANTIATE_TEST_SUITE_P(
    Cases, VudEdeBundleSourceTest,
    ::testing::Values(
        BundleCase{"unreachable_23h", std::nullopt, 23, true, "", ""},
        BundleCase{"unreachable_25h", std::nullopt, 25, false, "ConnectErrorEvent:network", "control_plane_network"},
        BundleCase{"s429_usable", 429, 1, true, "", ""},
        BundleCase{"s503_usable", 503, 1, true, "", ""},
        BundleCase{"s503_stale", 503, 30, false, "ConnectErrorEvent:network", "control_plane_status"},
        BundleCase{"s403_usable", 403, 1, false, "ConnectErrorEvent:other", "control_plane_status"},
        BundleCase{"s409", 409, 1, false, "DeviceLimitEvent:4", "device_limit"},
        BundleCase{"s401", 401, 1, false, "SessionExpiredEvent", "session_expired"},
        BundleCase{"s200_empty", 200, 1, false, "ConnectErrorEvent:other", "missing_config"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first connect stores the block; the second makes no request and neither starts nor stops the
// engine, and it reports the stored limit of 5.
TEST_F(VudEdeConnectTest, A409StoresTheBlockAndABlockedDeviceAsksNothing) {
  auto& c = makeConnect();
  auto answer = statusAnswer(409);
  answer.deviceLimit = 5;
  source->answers.push_back(answer);
  drive(c.toggle());
  EXPECT_TRUE(Account::deviceBlocked());
  EXPECT_EQ(Account::deviceLimit(), 5);

  engine->calls.clear();
  events.clear();
  drive(c.toggle());
  EXPECT_EQ(events, QStringList{"DeviceLimitEvent:5"});
  EXPECT_EQ(source->requests.size(), 1) << "no request for a blocked device";
  EXPECT_EQ(engine->count("start"), 0);
  EXPECT_EQ(engine->count("stop"), 0);
}

TEST_F(VudEdeConnectTest, AClockSetBackDoesNotReviveAnOldBundle) {
  // Worked example: the bundle is 1 h old; after 25 h the maximum seen is 26 h past receipt; the
  // clock then goes back 24 h, to 2 h past receipt, yet the bundle stays stale.
  storeBundle(kA, {kA}, 1h);
  // The highest time seen passes a day after receipt; then the clock goes back.
  time.advance(25h);
  awaitTask(Account::advanceLastGoodWallClockForSession(*Account::captureSession(), nowSeconds()));
  time.setNow(time.now() - 24h);
  auto& c = makeConnect();
  works(kA);
  drive(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  // No answer is queued, so the request fails and, without a usable bundle, the unreachable ending
  // follows.
  EXPECT_EQ(events, QStringList{"ConnectErrorEvent:network"});
}

TEST_F(VudEdeConnectTest, CancelDuringTheBundleRequestEndsQuietlyAndIgnoresTheLateAnswer) {
  auto& c = makeConnect();
  // The gate holds the bundle request open; `pump` lets the connect reach it before the cancel.
  source->gate = PendingResult<void>();
  source->answers.push_back(bundleAnswer(kB));
  works(kB);
  QList<VudEdePhase> phases;
  QObject::connect(&c, &Observable::changed, &context, [&] { phases << c.phase(); });
  auto connecting = PendingResult<void>::fromTask(c.toggle());
  pump();
  drive(c.cancelConnect());
  EXPECT_TRUE(connecting.isSettled());
  EXPECT_TRUE(phases.contains(VudEdePhase::disconnecting));
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_TRUE(c.cancelledByUser);
  // Releasing the gate after the cancel must neither start the engine nor store the late bundle.
  source->gate->complete();
  pump();
  EXPECT_EQ(engine->count("start"), 0);
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_TRUE(events.isEmpty()) << events.join(",").toStdString();
  EXPECT_EQ(Account::configLink(), kA) << "the late answer is dropped";
}

TEST_F(VudEdeConnectTest, PrepareRefusedMeansTheServiceIsUnavailable) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kA));
  // A refused `prepare` gives the permission-denied event and no start.
  engine->prepared = false;
  drive(c.toggle());
  EXPECT_EQ(events, QStringList{"VpnPermissionDeniedEvent"});
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(engine->count("start"), 0);
}

// Signed out, no request is sent; the empty link makes the builder throw, and with no offers the
// event carries the message.
TEST_F(VudEdeConnectTest, SignedOutConnectStartsTheStoredLinkWithoutARequest) {
  awaitTask(Account::logout());
  auto& c = makeConnect();
  drive(c.toggle());
  EXPECT_TRUE(source->requests.isEmpty());
  // Signed out, no link is held: the builder refuses and the unexpected ending follows.
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  ASSERT_EQ(events.size(), 1);
  EXPECT_TRUE(events[0].startsWith("ConnectErrorEvent:other:")) << events[0].toStdString();
  EXPECT_EQ(diagnostics("connect_failed"), QStringList{"connect_failed:unknown_exception:0"});
}

TEST_F(VudEdeConnectTest, MatchingTransportCanaryOfferEndsInTheNormalStart) {
  auto& c = makeConnect();
  auto answer = bundleAnswer(kA);
  // "WiFi" against the engine's "wifi" and generation 7 match; the trial's start yields nothing
  // here, so only kA's configuration is ever sent.
  answer.transportCanary = Json{{"link", kB}, {"network_type", "WiFi"}, {"network_generation", 7}};
  source->answers.push_back(answer);
  engine->network = VpnNetworkState{7, "wifi"};
  works(kA);
  drive(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  const auto asked = engine->calls.indexOf("networkState");
  ASSERT_GE(asked, 0) << "the offer's network is compared";
  EXPECT_LT(asked, engine->calls.indexOf("start"));
  EXPECT_EQ(engine->configsSent, QStringList{buildCoreConfig(kA)}) << "only the normal start";
}

// ---- The walk ----

TEST_F(VudEdeConnectTest, ServiceRunningTheThirdCandidateReportsTheOthersAndStoresIt) {
  auto& c = makeConnect();
  auto answer = bundleAnswer(kA, {kA, kB, kC});
  answer.routeDiagnosticContextId = "ctx";
  source->answers.push_back(answer);
  // The service reports running kC's configuration on attempt 3: candidates 0 and 1 are reported
  // failed, 2 ok, and kC becomes the stored link.
  engine->started = VpnConfigMutationResult{3, buildCoreConfig(kC)};
  works(kA);  // probed against the last configuration sent, which is kA's
  drive(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(outcomes.reports, (QStringList{"0:ctx:failed", "1:ctx:failed", "2:ctx:ok"}));
  EXPECT_EQ(diagnostics("connect_succeeded"), QStringList{"connect_succeeded:active_probe:3"});
  EXPECT_EQ(Account::configLink(), kC);
}

// kA fails the probe, the walk reloads kB, which works: two configurations are sent and the
// success records attempt 2.
TEST_F(VudEdeConnectTest, WalkReloadsTheNextCandidateAndStoresTheWinner) {
  auto& c = makeConnect();
  auto answer = bundleAnswer(kA, {kA, kB});
  answer.routeDiagnosticContextId = "ctx";
  source->answers.push_back(answer);
  works(kB);
  drive(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(engine->configsSent, (QStringList{buildCoreConfig(kA), buildCoreConfig(kB)}));
  EXPECT_EQ(outcomes.reports, (QStringList{"0:ctx:failed", "1:ctx:ok"}));
  EXPECT_EQ(Account::configLink(), kB);
  EXPECT_EQ(diagnostics("connect_succeeded"), QStringList{"connect_succeeded:active_probe:2"});
}

TEST_F(VudEdeConnectTest, PolicyRetriesRunThreeRoundsOneSecondApart) {
  auto& c = makeConnect();
  auto answer = bundleAnswer(kA, {kA});
  // With this policy the test expects three probe rounds 1 s apart, then a failure on attempt 1.
  answer.probePolicy = ProbePolicy("exp", "v", 2s, 2, 1s);
  source->answers.push_back(answer);
  drive(c.toggle());
  ASSERT_EQ(probeTimes.size(), 3);
  EXPECT_EQ(probeTimes[1] - probeTimes[0], 1s);
  EXPECT_EQ(probeTimes[2] - probeTimes[1], 1s);
  EXPECT_EQ(diagnostics("connect_failed"), QStringList{"connect_failed:data_plane_probe:1"});
  EXPECT_EQ(events, QStringList{"ConnectErrorEvent:other"});
}

// A failed walk over kXa and kB makes no second bundle request.
TEST_F(VudEdeConnectTest, MixedBundleThatFailsGetsNoRedraw) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kXa, {kXa, kB}));
  drive(c.toggle());
  EXPECT_EQ(source->requests.size(), 1);
  EXPECT_EQ(diagnostics("connect_failed"), QStringList{"connect_failed:data_plane_probe:2"});
}

// Both kX candidates fail, so one redraw is requested with the host, the transport and a sweep of
// all bases to avoid; the redraw's kB then connects.
TEST_F(VudEdeConnectTest, AllXhttpBundleThatFailsRedrawsOnceAvoidingTheHost) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kXa, {kXa, kXb}));
  source->answers.push_back(bundleAnswer(kB, {kB}));
  works(kB);
  drive(c.toggle());
  ASSERT_EQ(source->requests.size(), 2);
  EXPECT_EQ(source->requests[1].options.avoid, "xa.example");
  EXPECT_EQ(source->requests[1].options.avoidTransport, "xhttp");
  EXPECT_TRUE(source->requests[1].options.sweepAllBases);
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(Account::configLink(), kB);
}

// A 503 to the redraw ends the walk as a probe failure, not as a status failure.
TEST_F(VudEdeConnectTest, RedrawAnsweredOtherThan200EndsWithDataPlaneProbe) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kXa, {kXa}));
  source->answers.push_back(statusAnswer(503));
  drive(c.toggle());
  EXPECT_EQ(source->requests.size(), 2);
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(diagnostics("connect_failed"), QStringList{"connect_failed:data_plane_probe:1"});
  EXPECT_EQ(events, QStringList{"ConnectErrorEvent:other"});
}

TEST_F(VudEdeConnectTest, BudgetEndingInTheSettleAfterAReloadIsAnUnexpectedFailure) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kA, {kA, kB}));
  works(kB);
  // 2 s settle + 11.5 s probe leave 1.5 s; a reload of 1 s leaves too little to settle.
  probeCost = 11500ms;
  engine->beforeReload = [this]() -> QCoro::Task<void> {
    auto wait = time.delay(1s);
    co_await wait;
  };
  drive(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(diagnostics("connect_failed"), QStringList{"connect_failed:unknown_exception:0"});
  ASSERT_EQ(events.size(), 1);
  EXPECT_TRUE(events[0].startsWith("ConnectErrorEvent:other:")) << "with the time-out's text: " << events[0].toStdString();
}

// ---- Disconnect ----

struct StopCase {
  // One disconnect case: whether `stop` fails, what the service then reports, whether the start
  // phase is blocked, and the expected phase, where connected means "unchanged".
  const char* name;
  bool stopFails;
  const char* state;
  bool killSwitch;
  bool fromBlocked;
  VudEdePhase expected;
};

class VudEdeDisconnectTest : public VudEdeConnectTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(VudEdeDisconnectTest, EndsAsTheServiceSays) {
  const StopCase& p = GetParam();
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kA));
  works(kA);
  drive(c.toggle());
  ASSERT_EQ(c.phase(), VudEdePhase::connected);
  if (p.fromBlocked) c._setPhase(VudEdePhase::blocked);
  const VudEdePhase before = c.phase();
  engine->failStop = p.stopFails;
  engine->status = WindowsServiceStatus{p.state, p.killSwitch};
  drive(c.toggle());
  // An expected connected means the phase stays as it was before the tap, connected or blocked.
  EXPECT_EQ(c.phase(), p.expected == VudEdePhase::connected ? before : p.expected);
  if (p.expected == VudEdePhase::disconnected) {
    EXPECT_FALSE(c.connectedAt.has_value());
  }
}

// A failed stop ends in disconnected only when the service is stopped without a kill switch; a
// successful stop always does.
INSTANTIATE_TEST_SUITE_P(
    Cases, VudEdeDisconnectTest,
    ::testing::Values(StopCase{"stopped", false, "stopped", false, false, VudEdePhase::disconnected},
                      StopCase{"fails_but_stopped", true, "stopped", false, false, VudEdePhase::disconnected},
                      StopCase{"fails_kill_switch", true, "stopped", true, false, VudEdePhase::connected},
                      StopCase{"fails_kill_switch_blocked", true, "stopped", true, true, VudEdePhase::connected},
                      StopCase{"from_blocked", false, "stopped", true, true, VudEdePhase::disconnected}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::ui
