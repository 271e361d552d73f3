/*
 * Tests the summary against reports built by CheckupReport::summarize. It checks how the network
 * kind, Wi-Fi name and security follow the network and wifi checks, and that rows keep only screen
 * facts. It also checks that the action follows the recommendation, and that analytics properties
 * come in order, with optional keys only when they apply.
 */
#include "ui/checkup/checkup_summary.h"

#include <gtest/gtest.h>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Only the results and the VPN flag vary between tests; the duration and finish time are always
// the same.
CheckupReport reportOf(std::vector<CheckResult> results, bool vpn = false) {
  return CheckupReport::summarize(std::move(results), 8s, WallClock::time_point(1'000'000s), vpn);
}

// The English catalogue, whose texts the networkName assertions compare against.
const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

TEST(CheckupSummaryTest, NetworkKindNameAndSecurityFollowTheChecks) {
  // A timed-out network check names no kind, so the Wi-Fi check's reason alone makes the network
  // Wi-Fi.
  const CheckResult timedOut(CheckId::network, CheckStatus::unknown, CheckReason::timeout);
  const auto wifi = [](const char* ssid) {
    return CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::wifiPasswordProtected,
                       {{"security", "personal"}, {"ssid", ssid}, {"bssid", "aa:bb:cc:dd:ee:ff"}});
  };
  // Spaces around the SSID are trimmed before it becomes the name.
  const CheckupSummary home(reportOf({timedOut, wifi("  Home  ")}));
  EXPECT_EQ(home.network(), CheckupNetwork::wifi);
  EXPECT_EQ(home.wifiSecurity(), CheckupWiFiSecurity::password);
  EXPECT_EQ(home.wifiName(), QString("Home"));
  EXPECT_EQ(CheckupText::networkName(english(), home), "Home");

  // An SSID made only of spaces leaves no name, so networkName falls back on the catalogue's Wi-Fi
  // text, which is written with a non-breaking hyphen.
  const CheckupSummary blank(reportOf({timedOut, wifi("   ")}));
  EXPECT_EQ(blank.wifiName(), std::nullopt);
  EXPECT_EQ(CheckupText::networkName(english(), blank), QString::fromUtf8("Wi\u2011Fi"));

  // Pairs each network-check reason with the kind and English name it must give.
  // networkPathUnavailable names no kind and so yields unknown with the generic text.
  const struct {
    CheckReason reason;
    CheckupNetwork network;
    const char* name;
  } kinds[] = {
      {CheckReason::networkCellular, CheckupNetwork::cellular, "Mobile network"},
      {CheckReason::networkWired, CheckupNetwork::wired, "Wired network"},
      {CheckReason::networkOffline, CheckupNetwork::offline, "No internet connection"},
      {CheckReason::networkOther, CheckupNetwork::other, "This network"},
      {CheckReason::networkPathUnavailable, CheckupNetwork::unknown, "This network"},
  };
  for (const auto& kind : kinds) {
    // Labels any failing iteration with the reason under test.
    SCOPED_TRACE(wireText(kind.reason).toStdString());
    // A Wi-Fi verdict next to a known kind names no Wi-Fi.
    const CheckupSummary summary(reportOf({CheckResult(CheckId::network, CheckStatus::ok, kind.reason),
                                           CheckResult(CheckId::wifi, CheckStatus::ok, CheckReason::notOnWifi)}));
    EXPECT_EQ(summary.network(), kind.network);
    EXPECT_EQ(summary.wifiSecurity(), std::nullopt);
    EXPECT_EQ(summary.wifiName(), std::nullopt);
    EXPECT_EQ(CheckupText::networkName(english(), summary), QString::fromUtf8(kind.name));
  }

  // Wi-Fi by the network check, but the Wi-Fi check learned nothing.
  const CheckupSummary unavailable(
      reportOf({CheckResult(CheckId::network, CheckStatus::ok, CheckReason::networkWifi),
                CheckResult(CheckId::wifi, CheckStatus::unknown, CheckReason::wifiInfoUnavailable)}));
  // The security is unavailable rather than none, because the network kind is Wi-Fi.
  EXPECT_EQ(unavailable.wifiSecurity(), CheckupWiFiSecurity::unavailable);
}

TEST(CheckupSummaryTest, RowsShowOnlyScreenFactsAndActionFollowsTheRecommendation) {
  // Neither fact key is a screen fact, so this row shows nothing. Because there is no portal_host,
  // the action below carries no host.
  const CheckResult captive(CheckId::captivePortal, CheckStatus::warning, CheckReason::captivePortalDetected,
                            {{"via", "local_network"}, {"127.0.0.1", "http_302"}});
  const CheckResult dns(CheckId::dns, CheckStatus::ok, CheckReason::dnsConsistent,
                        {{"host", "api.example.net"}, {"nx_name", "nx-abc.example.net"}, {"resolver", "network"}});
  const CheckResult https(CheckId::https, CheckStatus::ok, CheckReason::httpsExpectedIssuer,
                          {{"chain", "a <- b"}, {"matched_ca", "ISRG Root X1"}});
  const CheckResult ip(CheckId::publicIP, CheckStatus::ok, CheckReason::publicIPFound,
                       {{"via", "local_network"}, {"ip", "203.0.113.7"}, {"city", "Berlin"}, {"country_code", "DE"}});
  // The results are passed out of order. The row assertions expect captive portal, DNS, HTTPS and
  // then public IP, so the report sets its own order.
  const CheckupSummary summary(reportOf({ip, https, dns, captive}));
  EXPECT_EQ(summary.action(), CheckupAction(CheckupActionSignInToPortal{std::nullopt}));
  EXPECT_EQ(toString(summary.action()), "CheckupAction.signInToPortal(null)");
  EXPECT_EQ(summary.analyticsParameters(10, "onboarding").value("recommendation"), "sign_in_to_captive_portal");
  ASSERT_EQ(summary.rows().size(), 4u);
  EXPECT_TRUE(summary.rows()[0].shownFacts.isEmpty());
  EXPECT_EQ(summary.rows()[1].shownFacts, (TextMap{{"resolver", "network"}}));
  EXPECT_TRUE(summary.rows()[2].shownFacts.isEmpty());
  // Screen facts keep the order the result gave them, with via dropped.
  EXPECT_EQ(summary.rows()[3].shownFacts.keys(), (std::vector<QString>{"ip", "city", "country_code"}));
  EXPECT_EQ(summary.rows()[0].status, CheckupRowStatus::notice);
  EXPECT_EQ(summary.rows()[0].toString(), "CheckupRow(captive_portal: notice/captive_portal_detected)");
  EXPECT_EQ(summary.noticeCount(), 1);

  const CheckResult withHost(CheckId::captivePortal, CheckStatus::warning, CheckReason::captivePortalDetected,
                             {{"portal_host", "portal.local"}});
  const CheckupSummary hosted(reportOf({withHost}));
  EXPECT_EQ(hosted.action(), CheckupAction(CheckupActionSignInToPortal{QString("portal.local")}));
  EXPECT_EQ(hosted.rows()[0].shownFacts, (TextMap{{"portal_host", "portal.local"}}));
  // The host changes the portal action's hash.
  EXPECT_NE(actionHash(hosted.action()), actionHash(summary.action()));
  EXPECT_EQ(actionHash(CheckupActionNone{}), 0u);
  EXPECT_EQ(actionHash(CheckupActionConnect{}), 1u);
  EXPECT_EQ(toString(CheckupActionConnect{}), "CheckupAction.connect");
  // Input order does not matter: reordered results give an equal summary with an equal hash.
  EXPECT_EQ(summary, CheckupSummary(reportOf({captive, dns, https, ip})));
  EXPECT_EQ(summary.hash(), CheckupSummary(reportOf({captive, dns, https, ip})).hash());
}

TEST(CheckupSummaryTest, AnalyticsParametersInOrderWithOptionalKeysOnlyWhenTheyApply) {
  // Open Wi-Fi is the one risk and DNS is the one unknown, with no VPN. The assertion below shows
  // that the report recommends connecting a VPN.
  const std::vector<CheckResult> results{
      CheckResult(CheckId::network, CheckStatus::ok, CheckReason::networkWifi),
      CheckResult(CheckId::wifi, CheckStatus::risk, CheckReason::wifiOpen),
      CheckResult(CheckId::captivePortal, CheckStatus::ok, CheckReason::noCaptivePortal),
      CheckResult(CheckId::dns, CheckStatus::unknown, CheckReason::dnsCheckFailed),
      CheckResult(CheckId::https, CheckStatus::ok, CheckReason::httpsExpectedIssuer),
      CheckResult(CheckId::publicIP, CheckStatus::ok, CheckReason::publicIPFound),
      CheckResult(CheckId::ipv6, CheckStatus::ok, CheckReason::ipv6Unavailable),
  };
  const auto report = reportOf(results);
  ASSERT_EQ(report.recommendation(), CheckupRecommendation::connectVPN);
  const auto parameters = CheckupSummary(report).analyticsParameters(8500, "onboarding");
  // The whole list is compared, so an added, missing or reordered key fails the test.
  const std::vector<TextMap::Entry> expected{
      {"overall", "risk"},     {"risks", "1"},           {"warnings", "0"},
      {"unknown", "1"},        {"network", "wifi"},      {"vpn", "0"},
      {"source", "onboarding"}, {"duration_ms", "8500"}, {"recommendation", "connect_vpn"},
      {"wifi_security", "open"}, {"risk_checks", "wifi"},
  };
  EXPECT_EQ(parameters.entries(), expected);

  // A wired network with no risk leaves out both optional keys.
  const auto wired = CheckupSummary(reportOf({CheckResult(CheckId::network, CheckStatus::ok, CheckReason::networkWired)}))
                         .analyticsParameters(1, "auto");
  EXPECT_FALSE(wired.contains("wifi_security"));
  EXPECT_FALSE(wired.contains("risk_checks"));
  EXPECT_EQ(wired.value("recommendation"), "none");

  // The DNS result comes first here, yet risk_checks lists wifi first because it follows row
  // order.
  const auto twoRisks = CheckupSummary(reportOf({CheckResult(CheckId::dns, CheckStatus::risk, CheckReason::dnsPrivateAnswer),
                                                 CheckResult(CheckId::wifi, CheckStatus::risk, CheckReason::wifiWEP)},
                                                /*vpn=*/true))
                            .analyticsParameters(1, "auto");
  EXPECT_EQ(twoRisks.value("risk_checks"), "wifi,dns");
  EXPECT_EQ(twoRisks.value("vpn"), "1");
  // With no network check, the WEP reason alone makes the kind Wi-Fi, so wifi_security is present.
  EXPECT_EQ(twoRisks.value("wifi_security"), "wep");
}

}  // namespace
}  // namespace ostrel::ui
