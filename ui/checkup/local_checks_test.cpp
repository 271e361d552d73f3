/*
 * Tests the three local checks: the network type read from a path snapshot, the Wi-Fi verdict
 * drawn from a provider and the VPN flag, and the captive-portal probe run against two loopback
 * HTTP stubs. Each check is driven to its result through awaitTask. The captive tests share a
 * fixture whose counting fetcher runs on virtual time. The fetcher's ended counter lets a stub
 * hold a reply until another fetch has finished, and advancing the clock makes a hanging probe
 * give up, so the order of arrivals is fixed.
 */
#include "ui/checkup/local_checks.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include "ui/checkup/testing/counting_fetcher.h"
#include "ui/checkup/testing/http_stub.h"
#include "ui/checkup/testing/loopback_config.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::CountingFetcher;
using testing::HttpStub;
using testing::StubReply;

// A Wi-Fi provider that counts how often it is asked and throws when built without info, so a test
// can see whether the checker consulted it and how a provider failure is reported.
class FakeWiFi : public WiFiProvider {
 public:
  explicit FakeWiFi(std::optional<WiFiInfo> info) : _info(std::move(info)) {}
  QCoro::Task<WiFiInfo> currentWiFi() override {
    ++calls;
    // The throw stands for a failing provider; the Wi-Fi test expects it to become unknown with
    // the fact why=provider_error.
    if (!_info) throw std::runtime_error("provider down");
    co_return *_info;
  }
  int calls = 0;

 private:
  std::optional<WiFiInfo> _info;
};

// Builds a snapshot whose only interface is the primary one; with no primary the interface list
// stays empty, and the path counts as satisfied unless told otherwise.
PathSnapshot path(std::optional<InterfaceKind> primary, bool satisfied = true) {
  PathSnapshot snapshot;
  snapshot.satisfied = satisfied;
  snapshot.primary = primary;
  if (primary) snapshot.interfaces = {*primary};
  return snapshot;
}

// The VPN is off and the default config is used unless a test passes others.
CheckupContext contextWith(std::optional<PathSnapshot> snapshot, bool vpn = false, CheckupConfig config = {}) {
  return CheckupContext{vpn, std::move(config), std::move(snapshot)};
}

// A missing path gives unknown with networkPathUnavailable. The Wi-Fi case fixes the exact order
// of the facts the checker emits, and the wired case at the end shows the link fact is written
// only on Wi-Fi.
TEST(LocalChecksTest, NetworkTypeReadsThePath) {
  NetworkTypeChecker checker;
  const auto none = awaitTask(checker.run(contextWith(std::nullopt)));
  EXPECT_EQ(none, CheckResult(CheckId::network, CheckStatus::unknown, CheckReason::networkPathUnavailable));

  PathSnapshot wifi = path(InterfaceKind::wifi);
  // Two interfaces are set so the "interfaces" fact shows them comma-joined in order,
  // "wifi,cellular", while "interface" names only the primary one.
  wifi.interfaces = {InterfaceKind::wifi, InterfaceKind::cellular};
  wifi.ipv4 = wifi.dns = true;
  wifi.linkKey = "0123456789abcdef";
  const auto onWifi = awaitTask(checker.run(contextWith(wifi)));
  EXPECT_EQ(onWifi.reason(), CheckReason::networkWifi);
  EXPECT_EQ(onWifi.facts().entries(), (std::vector<TextMap::Entry>{{"interface", "wifi"},
                                                                   {"interfaces", "wifi,cellular"},
                                                                   {"expensive", "false"},
                                                                   {"constrained", "false"},
                                                                   {"ipv4", "true"},
                                                                   {"ipv6", "false"},
                                                                   {"dns", "true"},
                                                                   {"vpn_interface", "false"},
                                                                   {"link", "0123456789abcdef"}}));

  // A satisfied path with no primary still counts as ok with networkOther; only an unsatisfied
  // path gives warning with networkOffline.
  const struct {
    PathSnapshot path;
    CheckStatus status;
    CheckReason reason;
  } cases[] = {
      {path(InterfaceKind::cellular), CheckStatus::ok, CheckReason::networkCellular},
      {path(InterfaceKind::wired), CheckStatus::ok, CheckReason::networkWired},
      {path(InterfaceKind::other), CheckStatus::ok, CheckReason::networkOther},
      {path(std::nullopt), CheckStatus::ok, CheckReason::networkOther},
      {path(std::nullopt, false), CheckStatus::warning, CheckReason::networkOffline},
  };
  for (const auto& c : cases) {
    const auto result = awaitTask(checker.run(contextWith(c.path)));
    // The path's text is streamed with each failure so a broken row names its snapshot.
    EXPECT_EQ(result.status(), c.status) << c.path.toString().toStdString();
    EXPECT_EQ(result.reason(), c.reason) << c.path.toString().toStdString();
  }
  // Even with a link key set, a wired path leaves the "link" fact out.
  PathSnapshot wiredWithKey = path(InterfaceKind::wired);
  wiredWithKey.linkKey = "0123456789abcdef";
  EXPECT_FALSE(awaitTask(checker.run(contextWith(wiredWithKey))).facts().contains("link"));
}

TEST(LocalChecksTest, WiFiVerdictsFollowSecurityAndVpn) {
  // The provider would answer WiFiUnavailable, but calls stays 0: a wired primary settles
  // notOnWifi without asking the provider.
  auto wired = std::make_shared<FakeWiFi>(WiFiUnavailable{"unused"});
  const auto notOnWifi = awaitTask(WiFiChecker(wired).run(contextWith(path(InterfaceKind::wired))));
  EXPECT_EQ(notOnWifi, CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::notOnWifi, {{"interface", "wired"}}));
  EXPECT_EQ(wired->calls, 0);

  // Builds an available snapshot with SSID "Cafe", no value in the second field, source "nm" and
  // an optional detail.
  const auto snapshot = [](WiFiSecurity security, std::optional<QString> detail = std::nullopt) {
    return WiFiInfo(WiFiAvailable{WiFiSnapshot{"Cafe", std::nullopt, security, "nm", detail}});
  };
  const struct {
    WiFiInfo info;
    bool vpn;
    CheckStatus status;
    CheckReason reason;
  } cases[] = {
      {snapshot(WiFiSecurity::open), true, CheckStatus::ok, CheckReason::wifiOpenVPNActive},
      {snapshot(WiFiSecurity::open), false, CheckStatus::risk, CheckReason::wifiOpen},
      {snapshot(WiFiSecurity::wep), true, CheckStatus::ok, CheckReason::wifiWEPVPNActive},
      {snapshot(WiFiSecurity::wep), false, CheckStatus::risk, CheckReason::wifiWEP},
      {snapshot(WiFiSecurity::personal), false, CheckStatus::ok, CheckReason::wifiPasswordProtected},
      {snapshot(WiFiSecurity::enterprise), true, CheckStatus::ok, CheckReason::wifiEnterprise},
      {snapshot(WiFiSecurity::unknown, "owe"), false, CheckStatus::unknown, CheckReason::wifiSecurityUnknown},
      {WiFiUnavailable{"no_wifi_info"}, false, CheckStatus::unknown, CheckReason::wifiInfoUnavailable},
  };
  // Across the table, the VPN flag lifts open and WEP from risk to ok, while enterprise and
  // personal networks are ok either way.
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.info).toStdString());
    // No path: the check asks the provider.
    const auto result = awaitTask(WiFiChecker(std::make_shared<FakeWiFi>(c.info)).run(contextWith(std::nullopt, c.vpn)));
    EXPECT_EQ(result.status(), c.status);
    EXPECT_EQ(result.reason(), c.reason);
  }
  // With a Wi-Fi primary the provider is asked, and the facts come back sorted as security,
  // source, ssid.
  const auto open = awaitTask(WiFiChecker(std::make_shared<FakeWiFi>(snapshot(WiFiSecurity::open))).run(contextWith(path(InterfaceKind::wifi))));
  EXPECT_EQ(open.facts().entries(),
            (std::vector<TextMap::Entry>{{"security", "open"}, {"source", "nm"}, {"ssid", "Cafe"}}));
  // The detail of an unknown security mode shows up as the "why" fact.
  const auto owe = awaitTask(WiFiChecker(std::make_shared<FakeWiFi>(snapshot(WiFiSecurity::unknown, "owe"))).run(contextWith(std::nullopt)));
  EXPECT_EQ(owe.facts().value("why"), "owe");

  // A provider that throws yields unknown with only why=provider_error, not an exception out of
  // run.
  const auto failing = awaitTask(WiFiChecker(std::make_shared<FakeWiFi>(std::nullopt)).run(contextWith(std::nullopt)));
  EXPECT_EQ(failing, CheckResult(CheckId::wifi, CheckStatus::unknown, CheckReason::wifiInfoUnavailable,
                                 {{"why", "provider_error"}}));
}

// Two stubs on distinct loopback addresses let the facts, which are keyed by host, tell the two
// probes apart.
class CaptivePortalTest : public testing::QtAppTest {
 protected:
  CheckupConfig config() {
    return testing::loopbackConfig(
        testing::LoopbackEndpoints().withCaptive({first.url("/generate_204"), second.url("/generate_204")}));
  }
  // The VPN is off, so every result carries via=local_network.
  CheckResult run(std::optional<PathSnapshot> snapshot, CheckupConfig configuration) {
    return awaitTask(CaptivePortalChecker(fetcher).run(contextWith(std::move(snapshot), false, std::move(configuration))));
  }

  // Must stay declared before fetcher: members are built in declaration order, and the fetcher is
  // constructed from this clock.
  VirtualTime time;
  std::shared_ptr<CountingFetcher> fetcher = std::make_shared<CountingFetcher>(time);
  HttpStub first{"127.0.0.1"};
  HttpStub second{"127.0.0.2"};
};

TEST_F(CaptivePortalTest, InterceptedAnswersAndFreePaths) {
  ASSERT_TRUE(first.isListening() && second.isListening());
  // Both probes get the same redirect, so both count as intercepted; the facts hold http_302 for
  // each host plus portal_host taken from the Location header.
  const auto portal = StubReply::redirect(302, "http://portal.local/login");
  first.on("/generate_204", portal);
  second.on("/generate_204", portal);
  const auto detected = run(std::nullopt, config());
  EXPECT_EQ(detected.status(), CheckStatus::warning);
  EXPECT_EQ(detected.reason(), CheckReason::captivePortalDetected);
  EXPECT_EQ(detected.facts().entries(), (std::vector<TextMap::Entry>{{"via", "local_network"},
                                                                     {"127.0.0.1", "http_302"},
                                                                     {"127.0.0.2", "http_302"},
                                                                     {"portal_host", "portal.local"}}));
  // Each stub saw exactly one request, and every probe asks for no-cache.
  for (const auto* stub : {&first, &second}) {
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_EQ(stub->requests()[0].header("Cache-Control"), "no-cache");
  }

  // The 302 first, then the 204: a free path, with both facts.
  fetcher->ended = 0;
  // The counter was reset just above, so the late reply's condition counts only fetches of this
  // run.
  first.on("/generate_204", portal);
  // The 204 is held back until one fetch has ended, that is, until after the 302 arrived, so the
  // expected answer comes second yet still makes the path free.
  StubReply late{204, {}, {}, false, [this] { return fetcher->ended == 1; }};
  second.on("/generate_204", late);
  const auto free = run(std::nullopt, config());
  EXPECT_EQ(free.status(), CheckStatus::ok);
  EXPECT_EQ(free.reason(), CheckReason::noCaptivePortal);
  EXPECT_EQ(free.facts().value("127.0.0.2"), "expected");
  EXPECT_TRUE(free.facts().contains("127.0.0.1"));

  // A 200 with a body counts as intercepted (http_200), unlike the expected 204.
  first.on("/generate_204", StubReply(200, {}, "<html>welcome</html>"));
  second.on("/generate_204", StubReply::hanging());
  PathSnapshot flagged = path(InterfaceKind::wifi);
  // A sign-in hint from the platform is reported as sign_in=browser, while system_flag stays false
  // because captive is unset.
  flagged.portalSignIn = PortalSignIn::browser;
  // The run is started but not awaited, so the loop and the clock can be driven while it is
  // pending.
  auto pending = CaptivePortalChecker(fetcher).run(contextWith(flagged, false, config()));
  fetcher->ended = 0;
  // The second stub's count includes one request from each of the two earlier runs, so three means
  // this run's probe has reached it.
  ASSERT_TRUE(testing::runLoopUntil([&] { return fetcher->ended == 1 && second.requests().size() == 3; }));
  time.advance(5s);  // the hanging probe gives up
  // Only once the clock has moved does the second probe end, giving the "timeout" fact.
  const auto ok200 = awaitTask(std::move(pending));
  EXPECT_EQ(ok200.reason(), CheckReason::captivePortalDetected);
  EXPECT_EQ(ok200.facts().entries(), (std::vector<TextMap::Entry>{{"via", "local_network"},
                                                                  {"system_flag", "false"},
                                                                  {"sign_in", "browser"},
                                                                  {"127.0.0.1", "http_200"},
                                                                  {"127.0.0.2", "timeout"}}));
}

// The first 204 ends collect without waiting for the second probe, so the second host gets no
// fact.
TEST_F(CaptivePortalTest, AnExpectedAnswerEndsTheCheckWhileTheOtherProbeHangs) {
  first.on("/generate_204", StubReply(204, {}, {}));
  second.on("/generate_204", StubReply::hanging());
  auto pending = CaptivePortalChecker(fetcher).run(contextWith(std::nullopt, false, config()));
  ASSERT_TRUE(testing::runLoopUntilDone(pending));  // no time moves: the hanging probe never ends
  const auto result = awaitTask(std::move(pending));
  EXPECT_EQ(result.reason(), CheckReason::noCaptivePortal);
  EXPECT_EQ(result.facts().value("127.0.0.1"), "expected");
  EXPECT_FALSE(result.facts().contains("127.0.0.2"));
  // The hanging probe gives up before the fixture goes: left suspended, it
  // would wake after the fetcher and the clock it counts on are gone.
  time.advance(5s);
  // Both fetches have ended once the counter reads 2.
  ASSERT_TRUE(testing::runLoopUntil([&] { return fetcher->ended == 2; }));
}

TEST_F(CaptivePortalTest, FailedProbesLeanOnThePlatformsFlag) {
  QTcpServer closedA, closedB;
  // Listening on port 0 picks a free port; closing it right after leaves a known port where
  // connections are refused.
  closedA.listen(QHostAddress("127.0.0.1"), 0);
  closedB.listen(QHostAddress("127.0.0.2"), 0);
  const auto urlA = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedA.serverPort());
  const auto urlB = QStringLiteral("http://127.0.0.2:%1/generate_204").arg(closedB.serverPort());
  closedA.close();
  closedB.close();
  const auto refused = testing::loopbackConfig(testing::LoopbackEndpoints().withCaptive({urlA, urlB}));

  PathSnapshot flagged = path(InterfaceKind::wifi);
  // The platform's captive flag turns two failed probes into captivePortalDetected, reported with
  // system_flag=true.
  flagged.captive = true;
  const auto detected = run(flagged, refused);
  EXPECT_EQ(detected.reason(), CheckReason::captivePortalDetected);
  EXPECT_EQ(detected.facts().value("127.0.0.1"), "socket_111");
  EXPECT_EQ(detected.facts().value("system_flag"), "true");

  // Without the flag the same failures give unknown with captiveCheckFailed, still keeping each
  // host's failure fact.
  const auto failed = run(std::nullopt, refused);
  EXPECT_EQ(failed.status(), CheckStatus::unknown);
  EXPECT_EQ(failed.reason(), CheckReason::captiveCheckFailed);
  EXPECT_EQ(failed.facts().value("127.0.0.2"), "socket_111");

  // With no endpoints nothing is probed: the result is captiveCheckFailed with only the via fact.
  const auto noEndpoints = run(std::nullopt, testing::loopbackConfig({}));
  EXPECT_EQ(noEndpoints.reason(), CheckReason::captiveCheckFailed);
  EXPECT_EQ(noEndpoints.facts().entries(), (std::vector<TextMap::Entry>{{"via", "local_network"}}));
}

}  // namespace
}  // namespace ostrel::ui
