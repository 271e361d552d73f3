/*
 * Tests the three remote checks end to end against local fakes: a plugin channel serving the TLS
 * chain, a loopback backend for the public address and a stub HTTP server for the IPv6 trace. Each
 * fixture builds a loopback config pointing at its fake and runs the checker through awaitTask.
 * Contexts are built as VPN flag, config, then optional path. The cases pin down the verdict
 * tables and the exact facts, including their order.
 */
#include "ui/checkup/remote_checks.h"

#include <gtest/gtest.h>

#include "ui/checkup/testing/http_stub.h"
#include "ui/checkup/testing/loopback_config.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/api/testing/loopback_backend.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using platform::engine::PluginChannel;
using platform::engine::PluginResult;
using testing::awaitTask;
using testing::HttpStub;
using testing::StubReply;

// SPKI pin that the loopback config maps to a pinned root name, as the "matched_ca" expectation
// below shows.
constexpr char kIsrgX1[] = "C5+lpZ7tcVwmwQIMcRtPbsQtWLABXhQzejna0wHFr8M=";

// Builds one chain entry; spkiSha256 is added only when a pin is given.
QVariantMap certificate(const char* summary, std::optional<QString> pin = std::nullopt) {
  QVariantMap entry{{"summary", summary}};
  if (pin) entry.insert("spkiSha256", *pin);
  return entry;
}

class HttpsCheckTest : public testing::QtAppTest {
 protected:
  void TearDown() override { installPluginChannel(kNetworkFactsChannel, nullptr); }

  // With no answer the channel is not installed, so the inspector finds no native side. Otherwise
  // every "tlsChain" call returns the given answer.
  CheckResult run(std::optional<QVariantMap> answer) {
    if (answer) {
      _channel.SetMethod("tlsChain", [answer](const QVariant&) { return PluginResult::Value(*answer); });
      installPluginChannel(kNetworkFactsChannel, &_channel);
    }
    const auto config = testing::loopbackConfig(testing::LoopbackEndpoints().withApiBase("https://127.0.0.1:8443"));
    return awaitTask(HttpsChecker(std::make_shared<PlatformTlsInspector>()).run(CheckupContext{false, config, {}}));
  }

 private:
  PluginChannel _channel;
};

TEST_F(HttpsCheckTest, PinsAfterTheLeafDecideWithTheTrust) {
  // With no channel the check is unknown, carrying the inspector's error code as its error fact.
  const auto unavailable = run(std::nullopt);
  EXPECT_EQ(unavailable, CheckResult(CheckId::https, CheckStatus::unknown, CheckReason::httpsCheckFailed,
                                     {{"host", "127.0.0.1"}, {"via", "local_network"}, {"error", "tls_chain_unavailable"}}));

  const auto chain = [](bool trusted, QVariantList certificates) {
    return QVariantMap{{"trusted", trusted}, {"chain", certificates}};
  };
  const struct {
    const char* name;
    QVariantMap answer;
    CheckStatus status;
    CheckReason reason;
  } cases[] = {
      {"one certificate never matches", chain(true, {certificate("leaf", QString(kIsrgX1))}), CheckStatus::risk,
       CheckReason::httpsUnexpectedIssuer},
      {"intermediate pinned", chain(true, {certificate("leaf"), certificate("R3", QString(kIsrgX1)), certificate("root")}),
       CheckStatus::ok, CheckReason::httpsExpectedIssuer},
      {"untrusted with a match", chain(false, {certificate("leaf"), certificate("root", QString(kIsrgX1))}),
       CheckStatus::warning, CheckReason::httpsUntrusted},
      {"untrusted without a match", chain(false, {certificate("leaf"), certificate("root", QString("other"))}),
       CheckStatus::risk, CheckReason::httpsUntrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(c.answer);
    EXPECT_EQ(result.status(), c.status);
    EXPECT_EQ(result.reason(), c.reason);
  }

  // With a single certificate neither anchor nor matched_ca appears.
  const auto single = run(chain(true, {certificate("leaf", QString(kIsrgX1))}));
  EXPECT_FALSE(single.facts().contains("anchor"));
  EXPECT_FALSE(single.facts().contains("matched_ca"));

  // The pin sits on the intermediate. The last certificate carries none, so no
  // "anchor_spki_sha256" fact follows "anchor".
  auto answer = chain(true, {certificate("CN=api"), certificate("CN=R3", QString(kIsrgX1)), certificate("CN=X1")});
  answer.insert("trustError", "none really");
  const auto pinned = run(answer);
  EXPECT_EQ(pinned.facts().entries(), (std::vector<TextMap::Entry>{{"host", "127.0.0.1"},
                                                                   {"via", "local_network"},
                                                                   {"chain", "CN=api <- CN=R3 <- CN=X1"},
                                                                   {"trusted", "true"},
                                                                   {"trust_error", "none really"},
                                                                   {"matched_ca", "ISRG Root X1"},
                                                                   {"anchor", "CN=X1"}}));
}

class PublicAddressTest : public testing::QtAppTest {
 protected:
  CheckResult run() {
    const auto config = testing::loopbackConfig(testing::LoopbackEndpoints().withApiBase(backend.base()));
    return awaitTask(PublicIPChecker(fetcher).run(CheckupContext{false, config, {}}));
  }

  // Declared before fetcher because members are built in declaration order and the fetcher is
  // built from this clock. They are also destroyed in reverse, so the fetcher goes first.
  VirtualTime time;
  std::shared_ptr<IoHttpFetcher> fetcher = std::make_shared<IoHttpFetcher>(time);
  testing::LoopbackBackend backend;
};

TEST_F(PublicAddressTest, StatusesAndBodies) {
  // always makes every GET on that path return this reply until it is replaced.
  backend.always("GET", "/api/tools/ip",
                 testing::LoopbackReply::json(
                     200, R"({"ip":"203.0.113.7","city":"Berlin","country":"Germany","country_code":"DE"})"));
  const auto found = run();
  EXPECT_EQ(found, CheckResult(CheckId::publicIP, CheckStatus::ok, CheckReason::publicIPFound,
                               {{"via", "local_network"},
                                {"http_status", "200"},
                                {"ip", "203.0.113.7"},
                                {"ip_version", "4"},
                                {"city", "Berlin"},
                                {"country", "Germany"},
                                {"country_code", "DE"}}));
  // The request must ask for JSON.
  const auto request = backend.requests().last();
  EXPECT_EQ(request.header("Accept"), "application/json");

  // The "error" fact appears only for 200 answers with bad bodies, while "http_status" is recorded
  // for every answer.
  const struct {
    int status;
    QByteArray body;
    CheckReason reason;
    std::optional<QString> error;
  } cases[] = {
      {200, R"({"ip":"not an address"})", CheckReason::publicIPCheckFailed, "bad_body"},
      {200, "not json", CheckReason::publicIPCheckFailed, "bad_body"},
      {503, R"({"error":"busy"})", CheckReason::publicIPCheckFailed, std::nullopt},
      {404, R"({"error":"not_found"})", CheckReason::publicIPToolDisabled, std::nullopt},
      {429, R"({"error":"slow_down"})", CheckReason::publicIPRateLimited, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    backend.always("GET", "/api/tools/ip", testing::LoopbackReply::json(c.status, c.body));
    const auto result = run();
    EXPECT_EQ(result.status(), CheckStatus::unknown);
    EXPECT_EQ(result.reason(), c.reason);
    EXPECT_EQ(result.facts().value("http_status"), QString::number(c.status));
    EXPECT_EQ(result.facts().value("error"), c.error);
  }

  // Valid JSON 40 levels deep is an answer like any other.
  const QByteArray deep = R"({"ip":"203.0.113.9","nested":)" + QByteArray(39, '[') + QByteArray(39, ']') + "}";
  backend.always("GET", "/api/tools/ip", testing::LoopbackReply::json(200, deep));
  const auto deepFound = run();
  EXPECT_EQ(deepFound.reason(), CheckReason::publicIPFound);
  EXPECT_EQ(deepFound.facts().value("ip"), "203.0.113.9");

  // The empty city and the numeric country are both dropped, and an IPv6 address gives ip_version
  // "6".
  const auto v6 = PublicIPChecker::parseBody(R"({"ip":"2001:db8::5","city":"","country":7})");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->entries(), (std::vector<TextMap::Entry>{{"ip", "2001:db8::5"}, {"ip_version", "6"}}));
}

// Interface list that always yields the fixed addresses it was given.
class FakeInterfaces : public InterfaceList {
 public:
  explicit FakeInterfaces(QStringList addresses) : _addresses(std::move(addresses)) {}
  QCoro::Task<QStringList> globalIPv6Addresses() override { co_return _addresses; }

 private:
  QStringList _addresses;
};

class IPv6CheckTest : public testing::QtAppTest {
 protected:
  CheckResult run(bool vpn, QStringList local, std::optional<PathSnapshot> path = std::nullopt) {
    // Points the IPv6 trace URL at the stub server's trace path.
    const auto config = testing::loopbackConfig(testing::LoopbackEndpoints().withIPv6Trace(trace.url("/cdn-cgi/trace")));
    return awaitTask(IPv6Checker(fetcher, std::make_shared<FakeInterfaces>(local)).run(CheckupContext{vpn, config, path}));
  }

  VirtualTime time;
  std::shared_ptr<IoHttpFetcher> fetcher = std::make_shared<IoHttpFetcher>(time);
  HttpStub trace;
};

TEST_F(IPv6CheckTest, EgressAndLeakVerdicts) {
  // The trace names an IPv4 address and no local IPv6 exists, so the result is unavailable with
  // probe "http_200".
  trace.on("/cdn-cgi/trace", StubReply(200, {}, "fl=1\nip=203.0.113.7\nts=1"));
  const auto v4 = run(false, {});
  EXPECT_EQ(v4, CheckResult(CheckId::ipv6, CheckStatus::ok, CheckReason::ipv6Unavailable,
                            {{"local_global_ipv6_count", "0"},
                             {"path_supports_ipv6", "false"},
                             {"via", "local_network"},
                             {"probe", "http_200"}}));

  // CRLF line ends parse too, and here the egress and the local address share the 2001:db8:1:2
  // prefix.
  trace.on("/cdn-cgi/trace", StubReply(200, {}, "fl=1\r\nip=2001:db8:1:2::5\r\nts=1"));
  const auto available = run(false, {"2001:db8:1:2::9"});
  EXPECT_EQ(available.reason(), CheckReason::ipv6Available);
  EXPECT_EQ(available.facts().value("probe"), "ok");
  EXPECT_EQ(available.facts().value("egress_ipv6"), "2001:db8:1:2::5");
  EXPECT_EQ(available.facts().value("local_global_ipv6_count"), "1");

  // Under a VPN that shared /64 is a leak, while the local address 2001:db8:7:7::9 gives via
  // tunnel.
  const auto leak = run(true, {"2001:db8:1:2::9"});
  EXPECT_EQ(leak.status(), CheckStatus::risk);
  EXPECT_EQ(leak.reason(), CheckReason::ipv6Leak);
  EXPECT_EQ(run(true, {"2001:db8:7:7::9"}).reason(), CheckReason::ipv6ViaTunnel);

  // With the probe failing there is no egress. Path IPv6 under a VPN reads as blocked, with no
  // signal at all it is unavailable, and without a VPN it is available.
  trace.on("/cdn-cgi/trace", StubReply(503, {}, "down"));
  PathSnapshot ipv6Path;
  ipv6Path.ipv6 = true;
  EXPECT_EQ(run(true, {}, ipv6Path).reason(), CheckReason::ipv6BlockedByTunnel);
  EXPECT_EQ(run(true, {}).reason(), CheckReason::ipv6Unavailable);
  EXPECT_EQ(run(false, {}, ipv6Path).reason(), CheckReason::ipv6Available);
  EXPECT_EQ(run(false, {}).facts().value("probe"), "http_503");

  const struct {
    const char* text;
    std::optional<QString> address;
  } traces[] = {
      {"ip=2001:db8::5", "2001:db8::5"},
      {"a=b\rip= 10.0.0.1 \rip=2001:db8::1", "10.0.0.1"},
      {"ip=nonsense\nip=2001:db8::1", std::nullopt},
      {"xip=2001:db8::1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& t : traces) EXPECT_EQ(IPv6Checker::parseTraceIP(t.text), t.address) << t.text;
}

}  // namespace
}  // namespace ostrel::ui
