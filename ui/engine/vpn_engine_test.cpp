/*
 * Drives VpnEngine against a stub pipe server that listens on the service pipe path, and checks
 * both the exact request lines sent and how each reply shape is read back. A server lives only for
 * its scope, so code outside that scope finds no service; this is how the missing-service cases
 * arise. Pure helpers such as payload building and normalisation are called directly, with no pipe
 * involved. The test with no server proves that the constant-answer operations never reach for the
 * pipe.
 */
#include "ui/engine/vpn_engine.h"

#include <gtest/gtest.h>
#include <memory>

#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;

class VpnEngineTest : public testing::QtAppTest {
 protected:
  // Runs once for the whole suite, with the base Qt application setup first.
  static void SetUpTestSuite() {
    testing::QtAppTest::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }

  // A service that answers every call with `reply` (one line).
  static std::unique_ptr<StubPipeServer> service(const QByteArray& reply) {
    // Each reply is one line ending in a newline, as are the recorded requests the tests compare
    // against.
    auto server = std::make_unique<StubPipeServer>(windowsServicePipePath());
    server->serve(StubPipeServer::replying(reply + "\n"));
    return server;
  }
  // Wraps `result` in the success envelope {"ok":true,"result":…}.
  static std::unique_ptr<StubPipeServer> answering(const QByteArray& result) {
    return service("{\"ok\":true,\"result\":" + result + "}");
  }

  // With nothing recorded this returns a null Json, so a test fails on the comparison instead of
  // calling last() on an empty list.
  static Json lastRequest(StubPipeServer& server) {
    const QList<QByteArray> requests = server.requests();
    if (requests.isEmpty()) return Json();
    return Json::parse(requests.last().toStdString());
  }
};

// The comparison is byte for byte: params appear in the order config, fallbacks,
// connectRequestRecorded. The config is embedded as a JSON string. There is no fallback key
// because the list is empty, and no diagnosticContextId because the id is none.
TEST_F(VpnEngineTest, StartSendsTheConfigurationPayloadExactly) {
  auto server = answering("{\"configGeneration\":1,\"activeConfig\":\"{\\\"log\\\":{}}\"}");
  const auto result = awaitTask(VpnEngine::startAcknowledged("{\"log\":{}}", std::nullopt, {}));
  EXPECT_EQ(server->requests(),
            QList<QByteArray>{"{\"method\":\"start\",\"params\":{\"config\":\"{\\\"log\\\":{}}\",\"fallbacks\":[],"
                              "\"connectRequestRecorded\":true}}\n"});
  EXPECT_EQ(result, (VpnConfigMutationResult{1, "{\"log\":{}}"}));
}

TEST_F(VpnEngineTest, ConfigurationPayloadKeepsOnlyAWellFormedDiagnosticId) {
  // "  abcdefghij  " trims to ten allowed characters, inside the 8 to 64 range, so it is kept.
  // "fallback" carries the first entry, "f1".
  EXPECT_EQ(VpnEngine::_configPayload("c", {"f1", "f2"}, QString("  abcdefghij  ")).dump(),
            R"({"config":"c","fallbacks":["f1","f2"],"fallback":"f1","diagnosticContextId":"abcdefghij"})");
  // Refused ids: none, 3 characters (too short), 65 (too long), a '.', an empty string, and an
  // inner space that trimming cannot remove.
  const std::optional<QString> refused[] = {std::nullopt, "abc", QString(65, 'a'), "abcd.efghij", "", "abcdefg h"};
  for (const auto& id : refused) {
    EXPECT_EQ(VpnEngine::normalizeDiagnosticContextId(id), std::nullopt) << id.value_or("<none>").toStdString();
  }
  // "a_b-c123" is exactly 8 characters, the lower bound; 64 'Z's is the upper bound.
  EXPECT_EQ(VpnEngine::normalizeDiagnosticContextId("a_b-c123"), "a_b-c123");
  EXPECT_EQ(VpnEngine::normalizeDiagnosticContextId(QString(64, 'Z')), QString(64, 'Z'));

  // The reload request has the same params as start but without connectRequestRecorded.
  auto server = answering("{\"configGeneration\":2}");
  awaitTask(VpnEngine::reload("c", {"f"}, QString("ctx-12345")));
  EXPECT_EQ(lastRequest(*server).dump(),
            R"({"method":"reload","params":{"config":"c","fallbacks":["f"],"fallback":"f","diagnosticContextId":"ctx-12345"}})");
}

TEST_F(VpnEngineTest, AcknowledgementNeedsAPositiveGeneration) {
  struct Case {
    QByteArray result;
    std::optional<VpnConfigMutationResult> expected;
  };
  // 0 and -4 fail the positivity test. The string "3" is not parsed as a number. 2.9 truncates to
  // 2 and passes. Results that are not objects give none.
  const Case cases[] = {
      {"{\"configGeneration\":0,\"activeConfig\":\"x\"}", std::nullopt},
      {"{\"configGeneration\":-4}", std::nullopt},
      {"{\"configGeneration\":\"3\"}", std::nullopt},
      {"{\"configGeneration\":3}", VpnConfigMutationResult{3, ""}},
      {"{\"configGeneration\":2.9,\"activeConfig\":\"a\"}", VpnConfigMutationResult{2, "a"}},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.toStdString());
    auto server = answering(c.result);
    EXPECT_EQ(awaitTask(VpnEngine::startAcknowledged("c", std::nullopt, {})), c.expected);
    // reloadAcknowledged reads the same generation, so its expected value is taken from the start
    // case.
    EXPECT_EQ(awaitTask(VpnEngine::reloadAcknowledged("c", {})),
              c.expected ? std::optional<qint64>(c.expected->configGeneration) : std::nullopt);
    // The last request is the reload, which never carries connectRequestRecorded.
    EXPECT_FALSE(lastRequest(*server)["params"].contains("connectRequestRecorded"));
  }
}

TEST_F(VpnEngineTest, NetworkStateNeverFails) {
  // No server exists yet, so the failed connection yields (-1, "unknown") instead of throwing.
  EXPECT_EQ(awaitTask(VpnEngine::networkState()), (VpnNetworkState{-1, "unknown"}));  // no service

  struct Case {
    QByteArray reply;
    VpnNetworkState expected;
  };
  // " WiFi " is trimmed and lowered to wifi. "none" becomes unknown, but its generation is kept.
  // -3.7 comes back as -3. A missing generation reads -1. A null or array result, an error
  // envelope and an unparsable line all fall back to (-1, "unknown").
  const Case cases[] = {
      {"{\"ok\":true,\"result\":{\"type\":\" WiFi \",\"generation\":7}}", {7, "wifi"}},
      {"{\"ok\":true,\"result\":{\"type\":\"none\",\"generation\":2}}", {2, "unknown"}},
      {"{\"ok\":true,\"result\":{\"type\":\"ethernet\",\"generation\":-3.7}}", {-3, "ethernet"}},
      {"{\"ok\":true,\"result\":{\"type\":\"cellular\"}}", {-1, "cellular"}},
      {"{\"ok\":true,\"result\":null}", {-1, "unknown"}},
      {"{\"ok\":true,\"result\":[1]}", {-1, "unknown"}},
      {"{\"ok\":false,\"code\":\"unknown_method\"}", {-1, "unknown"}},
      {"garbage", {-1, "unknown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    auto server = service(c.reply);
    EXPECT_EQ(awaitTask(VpnEngine::networkState()), c.expected);
  }
}

TEST_F(VpnEngineTest, NetworkNormalisation) {
  EXPECT_EQ(VpnEngine::normalizeNetworkType(" Ethernet\t"), "ethernet");
  EXPECT_EQ(VpnEngine::normalizeNetworkType("VPN"), "vpn");
  EXPECT_EQ(VpnEngine::normalizeNetworkType("other"), "other");
  EXPECT_EQ(VpnEngine::normalizeNetworkType("none"), "unknown");
  EXPECT_EQ(VpnEngine::normalizeNetworkType(5), "unknown");
  EXPECT_EQ(VpnEngine::normalizeNetworkType(nullptr), "unknown");

  // -5 clamps to 0, 2^40 and 1e300 clamp to 2147483647, the string "12" is not a number and reads
  // 0, 7.9 truncates to 7, and null reads 0.
  EXPECT_EQ(VpnEngine::normalizeNetworkGeneration(-5), 0);
  EXPECT_EQ(VpnEngine::normalizeNetworkGeneration(Json(1LL << 40)), 2147483647);
  EXPECT_EQ(VpnEngine::normalizeNetworkGeneration("12"), 0);
  EXPECT_EQ(VpnEngine::normalizeNetworkGeneration(7.9), 7);
  EXPECT_EQ(VpnEngine::normalizeNetworkGeneration(Json::parse("1e300")), 2147483647);
  EXPECT_EQ(VpnEngine::normalizeNetworkGeneration(nullptr), 0);
}

// Only the missing service reads as false. A true result is true, and the request has empty
// params. A null result is false. Any other error code, here bad_request, is thrown with that
// code.
TEST_F(VpnEngineTest, PrepareTreatsOnlyAMissingServiceAsNo) {
  EXPECT_FALSE(awaitTask(VpnEngine::prepare()));  // no service
  {
    auto server = answering("true");
    EXPECT_TRUE(awaitTask(VpnEngine::prepare()));
    EXPECT_EQ(server->requests(), QList<QByteArray>{"{\"method\":\"prepare\",\"params\":{}}\n"});
  }
  {
    auto server = answering("null");
    EXPECT_FALSE(awaitTask(VpnEngine::prepare()));
  }
  auto server = service("{\"ok\":false,\"code\":\"bad_request\",\"message\":\"x\"}");
  try {
    awaitTask(VpnEngine::prepare());
    FAIL() << "expected a failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "bad_request");
  }
}

TEST_F(VpnEngineTest, PlainAnswersReadNoneAsTheirDefault) {
  {
    auto server = answering("null");
    EXPECT_FALSE(awaitTask(VpnEngine::isRunning()));
    EXPECT_EQ(awaitTask(VpnEngine::blockedBytes()), 0);
    EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), "");
    EXPECT_EQ(awaitTask(VpnEngine::trafficBytes()), (VpnTrafficBytes{0, 0}));
  }
  {
    // The unknown "extra" key is ignored, and the missing "down" reads 0, giving {down 0, up 5}.
    auto server = answering("{\"up\":5,\"extra\":1}");
    EXPECT_EQ(awaitTask(VpnEngine::trafficBytes()), (VpnTrafficBytes{0, 5}));
  }
  {
    // 1.5 is not an integer, so the whole read fails instead of truncating.
    auto server = answering("{\"up\":1.5,\"down\":2}");
    EXPECT_THROW(awaitTask(VpnEngine::trafficBytes()), MethodResultTypeError);
  }
  {
    // A string where a bool is expected fails with MethodResultTypeError instead of reading false.
    auto server = answering("\"yes\"");
    EXPECT_THROW(awaitTask(VpnEngine::isRunning()), MethodResultTypeError);
  }
  try {
    // stop has no default for a missing service, so service_unavailable reaches the caller.
    awaitTask(VpnEngine::stop());  // no service: failures pass on
    FAIL() << "expected a failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "service_unavailable");
  }
}

TEST_F(VpnEngineTest, StatusView) {
  struct Case {
    QByteArray result;
    WindowsServiceStatus expected;
  };
  // The state must be one of the lowercase words: "Running" and "paused" read unknown. The string
  // "true" is not a bool, so the kill switch stays false. The extra "lastError" is ignored. A
  // non-object result gives the defaults.
  const Case cases[] = {
      {"{\"state\":\"Running\"}", {"unknown", false}},
      {"{\"state\":\"running\",\"killSwitchActive\":true,\"lastError\":\"x\"}", {"running", true}},
      {"{\"state\":\"stopped\",\"killSwitchActive\":\"true\"}", {"stopped", false}},
      {"{\"state\":\"paused\"}", {"unknown", false}},
      {"5", {"unknown", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.toStdString());
    auto server = answering(c.result);
    EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), c.expected);
  }
}

// The single "config" key, set to the first entry, is sent only when the list is non-empty; the
// empty call sends just the two empty lists.
TEST_F(VpnEngineTest, FallbacksAreSentAsConfigsAndFallbacks) {
  auto server = answering("true");
  awaitTask(VpnEngine::setFallbacks({"a", "b"}));
  EXPECT_EQ(lastRequest(*server).dump(),
            R"({"method":"setFallback","params":{"configs":["a","b"],"fallbacks":["a","b"],"config":"a"}})");
  awaitTask(VpnEngine::setFallbacks({}));
  EXPECT_EQ(lastRequest(*server).dump(), R"({"method":"setFallback","params":{"configs":[],"fallbacks":[]}})");
}

// No server is created in this test, so any operation that used the pipe would fail or fall back;
// each one must answer its constant instead. persistState is the exception: the channel refuses it
// locally with MissingPluginException.
TEST_F(VpnEngineTest, OperationsWithoutAServiceSideAnswerConstants) {
  // No service is listening: none of these may reach for it.
  EXPECT_FALSE(awaitTask(VpnEngine::sidecarReady()));
  EXPECT_FALSE(awaitTask(VpnEngine::isPrepared()));
  EXPECT_FALSE(awaitTask(VpnEngine::nativeOwnsAutomaticFailover()));
  EXPECT_FALSE(awaitTask(VpnEngine::confirmTransportCanaryProbe(3)));
  EXPECT_EQ(awaitTask(VpnEngine::startTransportCanary("c", "ctx", Json::object(), "n", {})), std::nullopt);
  EXPECT_EQ(awaitTask(VpnEngine::transportCanaryState(1)), std::nullopt);
  EXPECT_EQ(awaitTask(VpnEngine::dropTransportCanary(1)), std::nullopt);
  EXPECT_EQ(awaitTask(VpnEngine::sessionStartedAtMs()), std::nullopt);
  EXPECT_TRUE(awaitTask(VpnEngine::takeQuickToggleEvents()).isEmpty());
  const RetryBrakeState brake = awaitTask(VpnEngine::retryBrakeState());
  EXPECT_TRUE(brake.journalId.isEmpty());
  EXPECT_FALSE(brake.engaged);
  EXPECT_EQ(brake.level, 0);
  EXPECT_TRUE(brake.transitions.isEmpty());
  EXPECT_TRUE(awaitTask(VpnEngine::nativeFailoverEvents(0)).isEmpty());
  awaitTask(VpnEngine::resetRetryBrake());
  awaitTask(VpnEngine::setAccountId("acc"));
  awaitTask(VpnEngine::recordDiagnosticEvent("connect_failed", "timeout"));
  awaitTask(VpnDiagnosticSync::runNow());
  EXPECT_EQ(awaitTask(EnginePhysicalNetworkStateSource().read()), (VpnNetworkState{-1, "unknown"}));

  EXPECT_THROW(awaitTask(VpnEngine::persistState("c", {})), MissingPluginException);
}

TEST_F(VpnEngineTest, FailoverEventRecordsAreReadLeniently) {
  // A sequence of 0, a string sequence and a non-object record each give none.
  EXPECT_EQ(NativeFailoverEvent::fromMap(Json{{"sequence", 0}}), std::nullopt);
  EXPECT_EQ(NativeFailoverEvent::fromMap(Json{{"sequence", "4"}}), std::nullopt);
  EXPECT_EQ(NativeFailoverEvent::fromMap(Json::array()), std::nullopt);

  // 4.7 truncates to sequence 4. The number 7 becomes the text "7". "Payload" does not match
  // "payload", so probeKind reads "". "dns" reads as "other". 200000 clamps to 131072, -5 to 0,
  // and 2.9 truncates to 2. A missing toHost stays none.
  const auto event = NativeFailoverEvent::fromMap(Json::parse(R"({
      "sequence": 4.7, "phase": "switching", "fromHost": "a.example", "toTransport": 7,
      "probeKind": "Payload", "probeFailure": "dns", "probeBytesRead": 200000,
      "probeElapsedMs": -5, "raceCandidates": 2.9, "raceOrdinal": 2})"));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->sequence, 4);
  EXPECT_EQ(event->phase, "switching");
  EXPECT_EQ(event->fromHost, "a.example");
  EXPECT_EQ(event->toHost, std::nullopt);
  EXPECT_EQ(event->toTransport, "7");
  EXPECT_EQ(event->probeKind, "");
  EXPECT_EQ(event->probeFailure, "other");
  EXPECT_EQ(event->probeBytesRead, 131072);
  EXPECT_EQ(event->probeElapsedMs, 0);
  EXPECT_EQ(event->raceCandidates, 2);
  EXPECT_EQ(event->raceOrdinal, 2);

  // raceOrdinal 2.5 reads -1 rather than 2, so a fractional ordinal is refused even though
  // raceCandidates 2.9 above was truncated. "cheap" and "timeout" are kept as given.
  const auto plain = NativeFailoverEvent::fromMap(Json{{"sequence", 1}, {"probeKind", "cheap"},
                                                       {"probeFailure", "timeout"}, {"raceOrdinal", 2.5}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->probeKind, "cheap");
  EXPECT_EQ(plain->probeFailure, "timeout");
  EXPECT_EQ(plain->raceOrdinal, -1);
}

}  // namespace
}  // namespace ostrel::ui
