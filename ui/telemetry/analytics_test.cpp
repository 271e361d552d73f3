/*
 * Tests the analytics event helpers by recording what they log in a RecordingSink and comparing
 * the JSON properties. A connect or disconnect gets its network either from a stub service pipe
 * that answers networkState or from a FakeNetwork installed with setNetworkSource. FakeNetwork can
 * hold each read on a PendingResult, which lets a test control the order in which reads finish.
 * Each test starts with the analytics reset and the sink attached, and detaches the sink and the
 * network source at the end.
 */
#include "ui/telemetry/analytics.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/engine/vpn_engine.h"
#include "ui/engine/windows_service.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/settings/app_config.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::RecordingSink;

// A network that answers what the test sets; a read may be held until released.
class FakeNetwork : public PhysicalNetworkStateSource {
 public:
  VpnNetworkState state;
  std::deque<PendingResult<void>> holds;  // one per read, in order; none: answer at once

  // Each read takes the next hold, if any, and waits for it to complete. The state is read only
  // after the wait, so a change made while the read was held is what gets reported.
  QCoro::Task<VpnNetworkState> read() override {
    if (!holds.empty()) {
      PendingResult<void> hold = holds.front();
      holds.pop_front();
      auto wait = hold.result();
      co_await wait;
    }
    VpnNetworkState answer = state;  // QCoro would move from the member itself
    co_return answer;
  }
};

class AnalyticsTest : public testing::QtAppTest {
 protected:
  static void SetUpTestSuite() {
    testing::QtAppTest::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    // Each test starts from reset analytics state with this fixture's sink attached.
    Analytics::_resetForTests();
    Analytics::attachTestSink(&sink);
  }
  void TearDown() override {
    // The sink and a test's local FakeNetwork are destroyed with the test, so their pointers must
    // not stay installed.
    Analytics::attachTestSink(nullptr);
    Analytics::setNetworkSource(nullptr);
  }

  // The service answers networkState with this network until the server goes.
  static std::unique_ptr<testing::StubPipeServer> serviceOnNetwork(const char* type, int generation) {
    // The server listens on the service's pipe path and replies with one JSON line carrying the
    // given type and generation.
    auto server = std::make_unique<testing::StubPipeServer>(windowsServicePipePath());
    server->serve(testing::StubPipeServer::replying(
        QByteArray("{\"ok\":true,\"result\":{\"type\":\"") + type + "\",\"generation\":" +
        QByteArray::number(generation) + "}}\n"));
    return server;
  }

  RecordingSink sink;
};

TEST_F(AnalyticsTest, NetworkChangedComparesTheNetworksOfConnectAndDisconnect) {
  struct Case {
    const char* connectType;
    int connectGeneration;
    const char* disconnectType;
    int disconnectGeneration;
    bool changed;
  };
  // A change in generation alone (3 to 5) or in type alone (wifi to ethernet) counts as changed.
  const Case cases[] = {
      {"wifi", 3, "wifi", 5, true},
      {"wifi", 4, "ethernet", 4, true},
      {"wifi", 4, "wifi", 4, false},
      {"none", 4, "wifi", 4, false},  // an unknown type never counts as a change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connectType) + " " + std::to_string(c.connectGeneration) + " -> " +
                 c.disconnectType + " " + std::to_string(c.disconnectGeneration));
    {
      // Each server lives only for its block, so the connect and the disconnect see different
      // networks.
      auto service = serviceOnNetwork(c.connectType, c.connectGeneration);
      awaitTask(Analytics::vpnConnect("vless", "xhttp", ""));
    }
    {
      auto service = serviceOnNetwork(c.disconnectType, c.disconnectGeneration);
      awaitTask(Analytics::vpnDisconnect("user_tap", 12, 100, 200));
    }
    EXPECT_EQ(sink.last("vpn_disconnect")["network_changed"], c.changed);
  }
  // The last case's "none" is logged as "unknown", keeping its generation 4.
  EXPECT_EQ(sink.last("vpn_connect").dump(),
            R"({"proto":"vless","transport":"xhttp","network_type":"unknown","network_generation":4})");
  // The disconnect carries both its own network and the network remembered from the connect.
  EXPECT_EQ(sink.last("vpn_disconnect").dump(),
            R"({"reason":"user_tap","duration_s":12,"up_bytes":100,"down_bytes":200,"network_type":"wifi",)"
            R"("network_generation":4,"network_start_type":"unknown","network_start_generation":4,)"
            R"("network_changed":false})");
}

TEST_F(AnalyticsTest, DisconnectWithoutConnectReportsAnUnknownStart) {
  FakeNetwork network;
  network.state = {7, "wifi"};
  Analytics::setNetworkSource(&network);
  awaitTask(Analytics::vpnDisconnect("error", std::nullopt, 0, 0));
  // No connect came first, so the start is reported as unknown with generation -1, and not as
  // changed.
  const Json& event = sink.last("vpn_disconnect");
  EXPECT_FALSE(event.contains("duration_s"));
  EXPECT_EQ(event["network_start_type"], "unknown");
  EXPECT_EQ(event["network_start_generation"], -1);
  EXPECT_EQ(event["network_changed"], false);

  // A connect's network is forgotten by the disconnect that reports it.
  awaitTask(Analytics::vpnConnect("vless", "", ""));
  awaitTask(Analytics::vpnDisconnect("a", std::nullopt, 0, 0));
  // The second disconnect finds no start, because the first disconnect took the connect's network.
  awaitTask(Analytics::vpnDisconnect("b", std::nullopt, 0, 0));
  EXPECT_EQ(sink.last("vpn_disconnect")["network_start_generation"], -1);
}

TEST_F(AnalyticsTest, ConnectAndDisconnectAreLoggedInCallOrder) {
  FakeNetwork network;
  network.state = {1, "wifi"};
  PendingResult<void> slowRead;
  network.holds.push_back(slowRead);  // the connect's read waits; the disconnect's would not
  Analytics::setNetworkSource(&network);

  auto connect = Analytics::vpnConnect("vless", "", "");
  auto disconnect = Analytics::vpnDisconnect("user_tap", 3, 0, 0);
  // Both tasks have started, but the connect's read is still held. The state changes to ethernet
  // before the hold is released, so the delayed read reports ethernet.
  network.state = {2, "ethernet"};
  slowRead.complete();
  awaitTask(std::move(connect));
  awaitTask(std::move(disconnect));

  // The disconnect is logged after the connect even though its own read was never held, and its
  // start is the connect's ethernet network.
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].first, "vpn_connect");
  EXPECT_EQ(sink.events[1].first, "vpn_disconnect");
  EXPECT_EQ(sink.events[1].second["network_start_type"], "ethernet");
}

TEST_F(AnalyticsTest, ProbeResultClampsAndMapsUnknownReasons) {
  FakeNetwork network;
  network.state = {9, "wifi"};
  Analytics::setNetworkSource(&network);

  VpnProbeResultEvent probe;
  probe.attempt = 2;
  // Values over the limits are cut in the log: bytes_read to 131072 and elapsed_ms to 10000. The
  // unlisted reason "dns" becomes "other".
  probe.bytesRead = 200000;
  probe.elapsedMs = 25000;
  probe.engineRunning = true;
  probe.failureReason = "dns";
  probe.probeKind = "payload";
  probe.transport = "xhttp";
  awaitTask(Analytics::vpnProbeResult(probe));
  EXPECT_EQ(sink.last("vpn_probe_result").dump(),
            R"({"ok":false,"engine_running":true,"attempt":2,"transport":"xhttp","probe_kind":"payload",)"
            R"("bytes_read":131072,"elapsed_ms":10000,"failure_reason":"other","network_type":"wifi",)"
            R"("network_generation":9})");

  probe.failureReason = "digest_mismatch";
  probe.probeKind = "tcp";
  // A negative byte count becomes 0, deadline_ms is cut from 90000 to 60000, and probe_round is
  // cut from 12 to 8. With a round elapsed time given, elapsed_ms reports that 45000, and
  // probe_kind does not appear for "tcp".
  probe.bytesRead = -4;
  probe.deadlineMs = 90000;
  probe.probeRound = 12;
  probe.roundElapsedMs = 45000;
  probe.experimentId = "exp_1";
  awaitTask(Analytics::vpnProbeResult(probe));
  EXPECT_EQ(sink.last("vpn_probe_result").dump(),
            R"({"ok":false,"engine_running":true,"attempt":2,"transport":"xhttp","bytes_read":0,)"
            R"("elapsed_ms":45000,"failure_reason":"digest_mismatch","deadline_ms":60000,"probe_round":8,)"
            R"("experiment_id":"exp_1","network_type":"wifi","network_generation":9})");
}

TEST_F(AnalyticsTest, RetryBrakeEventsClampAndNameTheStage) {
  FakeNetwork network;
  // The default network state is logged as unknown with generation -1.
  Analytics::setNetworkSource(&network);

  RetryBrakeOffEvent off;
  off.reason = "recovered";
  off.level = 5000;
  // Ten days of engagement is reported as 604800000 ms, and level 5000 as 1000.
  off.engagedMs = 10LL * 24 * 3600 * 1000;
  off.neighborProbes = 7;
  awaitTask(Analytics::retryBrakeOff(off));
  EXPECT_EQ(sink.last("retry_brake_off")["engaged_ms"], 604800000);
  EXPECT_EQ(sink.last("retry_brake_off")["level"], 1000);

  // A stage other than "on" is logged as retry_brake_step, with the 4000000 ms pause cut to
  // 1800000.
  awaitTask(Analytics::retryBrakeOn("x", 3, 4000000, true, "b", "r1"));
  EXPECT_EQ(sink.events.back().first, "retry_brake_step");
  EXPECT_EQ(sink.events.back().second.dump(),
            R"({"level":3,"pause_ms":1800000,"enforced":true,"variant":"b","rollout_id":"r1",)"
            R"("network_type":"unknown","network_generation":-1})");
  // A negative level is logged as 0.
  awaitTask(Analytics::retryBrakeOn("on", -2, 10, false, "", ""));
  EXPECT_EQ(sink.events.back().first, "retry_brake_on");
  EXPECT_EQ(sink.events.back().second["level"], 0);
}

TEST_F(AnalyticsTest, OptionalPropertiesAppearOnlyWhenGiven) {
  FakeNetwork network;
  Analytics::setNetworkSource(&network);
  // Empty strings leave their properties out of the event.
  awaitTask(Analytics::vpnConnectFailed("timeout", "", ""));
  EXPECT_EQ(sink.last("vpn_connect_failed").dump(),
            R"({"reason":"timeout","network_type":"unknown","network_generation":-1})");
  // The requested location is upper-cased, and an empty served location becomes "unknown".
  awaitTask(Analytics::locationFallback("busy", "de", ""));
  EXPECT_EQ(sink.last("location_fallback").dump(), R"({"requested":"DE","served":"unknown","reason":"busy"})");
  awaitTask(Analytics::pushOpen("tap", ""));
  EXPECT_EQ(sink.last("push_open").dump(), R"({"stage":"tap"})");
  // A true vpn flag is logged as the string "1".
  awaitTask(Analytics::checkupRun("menu", "manual", true));
  EXPECT_EQ(sink.last("checkup_run").dump(), R"({"trigger":"manual","source":"menu","vpn":"1"})");

  // The app version is read from AppConfig when the event is logged.
  AppConfig::appVersion = "1.4.2";
  awaitTask(Analytics::reviewPromptRequested(false));
  EXPECT_EQ(sink.last("review_prompt_requested").dump(),
            R"({"source":"automatic","available":false,"app_version":"1.4.2"})");
}

TEST_F(AnalyticsTest, WithoutTheTestSinkNothingIsHandedOn) {
  // Only the (false, false) call answers true, and no hosted sink exists in this test.
  EXPECT_FALSE(usesFirebase(false, true));
  EXPECT_TRUE(usesFirebase(false, false));
  EXPECT_FALSE(Analytics::_firebase);

  // With no test sink attached, none of these calls reaches the recording sink.
  Analytics::attachTestSink(nullptr);
  awaitTask(Analytics::appOpen());
  awaitTask(Analytics::identify("user-1"));
  awaitTask(Analytics::reset());
  awaitTask(Analytics::init());
  awaitTask(Analytics::initialized());
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(sink.userIds.empty());

  Analytics::attachTestSink(&sink);
  // An empty id is not passed on; reset passes none.
  awaitTask(Analytics::identify(""));
  awaitTask(Analytics::identify("user-1"));
  awaitTask(Analytics::reset());
  EXPECT_EQ(sink.userIds, (std::vector<std::optional<QString>>{QString("user-1"), std::nullopt}));
}

}  // namespace
}  // namespace ostrel::ui
