/*
 * Tests the network line end to end. It checks the finding and English text for each rule, the
 * country found by public address, and the initial country choice. It also checks the ToonNetLine
 * widget's colours, pulse, font scale and text cross-fade. Reports are built from check results,
 * with the same duration and clock each time, and the expected strings are the English texts.
 */
#include "ui/onboarding_toon/onboarding_network_line.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVariantAnimation>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_initial_country.h"
#include "ui/onboarding_toon/toon_net_dot.h"
#include "ui/onboarding_toon/toon_net_line.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using F = OnboardingNetworkFinding;
using testing::findByKey;

// The English texts that the expected strings below are written in.
const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

CheckupReport reportOf(std::vector<CheckResult> results, bool vpn = false) {
  // Only the results and the VPN flag vary between reports; the duration and the time are the same
  // for all.
  return CheckupReport::summarize(std::move(results), 8s, WallClock::time_point(1'000'000s), vpn);
}

CheckResult net(CheckReason reason) { return {CheckId::network, CheckStatus::ok, reason}; }
CheckResult wifi(CheckStatus status, CheckReason reason) {
  // Every Wi-Fi result names the network "Cafe", which appears in the noThreats text.
  return {CheckId::wifi, status, reason, {{"ssid", "Cafe"}}};
}
const CheckResult dnsOk(CheckId::dns, CheckStatus::ok, CheckReason::dnsConsistent);
const CheckResult dnsRisk(CheckId::dns, CheckStatus::risk, CheckReason::dnsPrivateAnswer);
const CheckResult httpsOk(CheckId::https, CheckStatus::ok, CheckReason::httpsExpectedIssuer);
const CheckResult httpsRisk(CheckId::https, CheckStatus::risk, CheckReason::httpsUnexpectedIssuer);

// "portal at risk is no portal" and "dns ok without https" show fall-through to noThreats, and
// "running with rows keeps its finding" shows that a running checkup is classified once it has
// rows.
TEST(OnboardingNetworkLineTest, FirstRuleThatAppliesGivesTheFindingAndItsText) {
  const struct {
    const char* name;
    bool running;
    std::vector<CheckResult> results;
    F finding;
    QString text;
  } cases[] = {
      {"https before open wifi", false,
       {net(CheckReason::networkWifi), wifi(CheckStatus::risk, CheckReason::wifiOpen), httpsRisk}, F::interception,
       "This network intercepts secure connections"},
      {"dns spoofing", false, {net(CheckReason::networkWired), dnsRisk, httpsOk}, F::dnsSpoofing,
       "This network swaps website addresses"},
      {"open wifi", false, {net(CheckReason::networkWifi), wifi(CheckStatus::risk, CheckReason::wifiOpen), dnsOk},
       F::openWifi, "Wi-Fi without a password — people nearby can see your traffic"},
      {"wep", false, {net(CheckReason::networkWifi), wifi(CheckStatus::risk, CheckReason::wifiWEP)}, F::weakWifi,
       "Wi-Fi with outdated protection — its password is easy to crack"},
      {"portal notice", false,
       {net(CheckReason::networkWired),
        CheckResult(CheckId::captivePortal, CheckStatus::warning, CheckReason::captivePortalDetected), dnsOk, httpsOk},
       F::portal, "This network wants you to sign in on its page"},
      {"portal at risk is no portal", false,
       {net(CheckReason::networkWired),
        CheckResult(CheckId::captivePortal, CheckStatus::risk, CheckReason::captivePortalDetected)},
       F::noThreats, "Wired network: no threats found"},
      {"enterprise wifi", false,
       {net(CheckReason::networkWifi), wifi(CheckStatus::ok, CheckReason::wifiEnterprise), dnsOk, httpsOk},
       F::safeWifiPassword, "Wi-Fi with a password: no spoofing or interception"},
      {"wifi of unknown security", false,
       {net(CheckReason::networkWifi), wifi(CheckStatus::ok, CheckReason::wifiSecurityUnknown), dnsOk, httpsOk},
       F::safeWifi, "Wi-Fi: no spoofing or interception"},
      {"cellular", false, {net(CheckReason::networkCellular), dnsOk, httpsOk}, F::safeCellular,
       "Mobile network: no spoofing or interception"},
      {"wired", false, {net(CheckReason::networkWired), dnsOk, httpsOk}, F::safeOther,
       "Network: no spoofing or interception"},
      {"dns ok without https", false,
       {net(CheckReason::networkWifi), wifi(CheckStatus::ok, CheckReason::wifiPasswordProtected), dnsOk},
       F::noThreats, "Cafe: no threats found"},
      {"offline", false, {net(CheckReason::networkOffline), dnsRisk}, F::offline, "No internet connection"},
      {"running with rows keeps its finding", true, {net(CheckReason::networkWired), dnsRisk}, F::dnsSpoofing,
       "This network swaps website addresses"},
      {"running without rows", true, {}, F::checking, "Checking the network…"},
  };
  // Every row has a summary, so here the checking text comes only from a running checkup with no
  // rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CheckupSummary> summary = CheckupSummary(reportOf(c.results));
    const OnboardingNetworkLine line(c.running, summary);
    EXPECT_EQ(line.finding(), c.finding);
    EXPECT_EQ(netText(english(), line, summary), c.text);
  }
  // With no summary at all, the line is checking even when not running.
  const OnboardingNetworkLine none(false, std::nullopt);
  EXPECT_EQ(none.finding(), F::checking);
  EXPECT_EQ(netText(english(), none, std::nullopt), "Checking the network…");
}

TEST(OnboardingNetworkLineTest, CountryByAddressAndTheInitialCountry) {
  // Builds the public-address result whose country_code fact toonCountryByIp reads.
  const auto publicIp = [](CheckStatus status, const char* code) {
    return CheckResult(CheckId::publicIP, status, CheckReason::publicIPFound, {{"country_code", code}});
  };
  const struct {
    const char* name;
    std::optional<CheckupReport> report;
    std::optional<QString> byIp;
  } cases[] = {
      {"no report", std::nullopt, std::nullopt},
      {"ok, lower case", reportOf({publicIp(CheckStatus::ok, "fr")}), QString("FR")},
      {"taken with the VPN on", reportOf({publicIp(CheckStatus::ok, "FR")}, true), std::nullopt},
      {"check not ok", reportOf({publicIp(CheckStatus::unknown, "FR")}), std::nullopt},
      {"unknown country", reportOf({publicIp(CheckStatus::ok, "ZZ")}), std::nullopt},
      {"no public-address check", reportOf({dnsOk}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toonCountryByIp(c.report), c.byIp) << c.name;
  }
  // The account's country wins over address and region and is upper-cased ("de" gives "DE"). An
  // empty account falls to the region, and with no account the address comes before the region. An
  // unknown region with nothing else gives the empty string.
  const struct {
    std::optional<QString> byIp, region, account;
    QString expected;
  } initial[] = {
      {"FR", "ru", "de", "DE"},
      {std::nullopt, "ru", "", "RU"},
      {"FR", "ru", std::nullopt, "FR"},
      {std::nullopt, "xx", std::nullopt, ""},
  };
  for (const auto& c : initial) {
    EXPECT_EQ(toonInitialCountry(c.byIp, c.region, c.account), c.expected) << c.expected.toStdString();
  }
}

class ToonNetLineTest : public testing::QtAppTest {
 protected:
  // Refreshes the platform look so the reduced-motion setting made in a test does not carry over.
  ~ToonNetLineTest() override { PlatformLook::refresh(); }
  VirtualTime time;
};

// The dot uses the error colour for alarms, the accent and a pulse while checking, and one fixed
// colour for calm findings; the text uses the error colour only for alarms.
TEST_F(ToonNetLineTest, ColoursCarryTheVerdict) {
  const ToonPalette palette(false);
  const std::optional<CheckupSummary> alarm =
      CheckupSummary(reportOf({net(CheckReason::networkWifi), wifi(CheckStatus::risk, CheckReason::wifiOpen)}));
  // Offline is not an alarm, so it serves as the calm case.
  const std::optional<CheckupSummary> calm = CheckupSummary(reportOf({net(CheckReason::networkOffline)}));
  const struct {
    const char* name;
    std::optional<CheckupSummary> summary;
    QColor dot, text;
    bool pulsing;
  } cases[] = {
      {"alarm", alarm, palette.error(), palette.error(), false},
      {"checking", std::nullopt, palette.accent(), palette.body(), true},
      {"calm", calm, QColor::fromRgba(0xFF34C759), palette.body(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OnboardingNetworkLine line(false, c.summary);
    // The fourth argument scales the text: at 1.0 the label uses 14 points.
    ToonNetLine view(line, netText(english(), line, c.summary), palette, 1.0, time);
    EXPECT_EQ(view.dotColour(), c.dot);
    EXPECT_EQ(view.dot()->colour(), c.dot);
    EXPECT_EQ(view.textColour(), c.text);
    EXPECT_EQ(view.dot()->pulsing(), c.pulsing);
    EXPECT_EQ(view.accessibleName(), view.text()) << "read as one container with its text";
    EXPECT_EQ(findByKey<QLabel>(&view, "toon-network-text")->font().pointSizeF(), toonFont(14, QFont::DemiBold).pointSizeF());
  }
  // With reduced motion even the checking dot stays still; scale 2.0 would give 28 points, but the
  // label stops at 22.
  PlatformLook::reducedMotion().setValue(true);
  const OnboardingNetworkLine checking(false, std::nullopt);
  ToonNetLine still(checking, "Checking the network…", palette, 2.0, time);
  EXPECT_FALSE(still.dot()->pulsing()) << "no pulse with reduced motion";
  EXPECT_EQ(findByKey<QLabel>(&still, "toon-network-text")->font().pointSizeF(),
            toonFont(22, QFont::DemiBold).pointSizeF()) << "t × 14, at most 22";
}

// setLine with a new finding changes the dot's colour and pulse at once and keeps the old text in
// a second label, which the 300 ms fade hides at its end.
TEST_F(ToonNetLineTest, NewFindingCrossFadesItsText) {
  const OnboardingNetworkLine checking(false, std::nullopt);
  ToonNetLine view(checking, "Checking the network…", ToonPalette(true), 1.0, time);
  const std::optional<CheckupSummary> summary = CheckupSummary(reportOf({net(CheckReason::networkWired), dnsRisk}));
  const OnboardingNetworkLine found(false, summary);
  view.setLine(found, netText(english(), found, summary));
  EXPECT_EQ(view.finding(), F::dnsSpoofing);
  EXPECT_FALSE(view.dot()->pulsing());
  EXPECT_EQ(view.dot()->colour(), ToonPalette(true).error());
  EXPECT_EQ(view.textFade()->duration(), 300);
  auto* old = findByKey<QLabel>(&view, "toon-network-text-old");
  EXPECT_EQ(old->text(), "Checking the network…");
  EXPECT_FALSE(old->isHidden());
  // Jumping the animation to its end hides the old label without advancing the clock.
  view.textFade()->setCurrentTime(300);
  EXPECT_TRUE(old->isHidden());
  EXPECT_EQ(view.text(), "This network swaps website addresses");
}

}  // namespace
}  // namespace ostrel::ui
